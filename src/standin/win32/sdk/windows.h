// Stand-in: <windows.h>, the base types with the user32 and kernel32 subsets the system calls.
// Not reproduced: everything else that the real header brings in.
#pragma once

#include "windef.h"
#include "winbase.h"
#include "winuser.h"
