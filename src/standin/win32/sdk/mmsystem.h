// Stand-in: the multimedia timer's millisecond clock.
// Not reproduced: timer resolution requests (timeBeginPeriod), timer events.
#pragma once

#include "windef.h"

DWORD WINAPI timeGetTime(void);
