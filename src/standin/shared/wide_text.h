// Wide texts of the Win32 interface (wchar_t, UTF-32 here) to the UTF-8 that Linux libraries take.
#pragma once

#include <windef.h>

#include <string>

namespace standin
{
std::string ToUtf8(LPCWSTR text);
}
