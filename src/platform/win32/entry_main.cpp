// The process entry of a Windows GUI program: main hands over to WinMain and returns its code.
#include <windows.h>

#include "sdl_functions.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
        {
            commandLine += ' ';
        }
        commandLine += argv[i];
    }
    const int code =
        WinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    if (standin::sdl::Loaded())
    {
        standin::sdl::Quit();
    }
    return code;
}
