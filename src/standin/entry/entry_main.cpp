// The process entry of a Windows GUI program: main hands over to WinMain and returns its code. The
// one place that knows every family: it starts and ends them in the order the process needs.
#include <windows.h>

#include "d3dx10_effect_compiler.h"
#include "window_system.h"

#include <string>

int main(int argc, char** argv)
{
    // While the process has one thread, before the display and GL bring theirs. The program
    // compiles one effect, at start-up: the helper ends after it.
    standin::StartShaderCompiler(standin::ShaderHelperLife::OneEffect);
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
    standin::window_system::Stop();
    return code;
}
