// The process entry of a Windows GUI program: main hands over to WinMain and returns its code.
#include <windows.h>

#include "d3dx10_effect_compiler.h"
#include "sdl_functions.h"

#include <string>

int main(int argc, char** argv)
{
    // While the process has one thread, before the display and GL bring theirs.
    standin::StartShaderCompiler();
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
