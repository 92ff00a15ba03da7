// MessageBoxW on SDL2's simple message box: caption, text and one OK button, modal to its owner.
// Each box is also written to standard error, for a person without a display, or reading a log.
// A termination signal answers the box as its OK button does, and every box after it at once.
#include <windows.h>

#include "box_ends_on_signal.h"
#include "out_of_memory.h"
#include "report.h"
#include "sdl_functions.h"
#include "wide_text.h"
#include "win32_handles.h"
#include "win32_hooks.h"

#include <cstdio>

namespace
{
const char* const family = "user32";
const char* const call = "MessageBoxW";

// One line, in one write: message box "CAPTION": TEXT
void WriteToStandardError(const std::string& caption, std::string text)
{
    for (char& c : text)
    {
        if (c == '\n' || c == '\r')
        {
            c = ' ';
        }
    }
    std::fprintf(stderr, "message box \"%s\": %s\n", caption.c_str(), text.c_str());
}
} // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return standin::FailOnBadAlloc(
        0,
        [=]
        {
            const std::string captionUtf8 = standin::ToUtf8(caption);
            const std::string textUtf8 = standin::ToUtf8(text);
            if (standin::win32::MessageBoxRecorded(owner, captionUtf8, textUtf8, type))
            {
                return IDOK;
            }
            WriteToStandardError(captionUtf8, textUtf8);
            if (type != MB_OK)
            {
                standin::Report(family, call, "only MB_OK boxes are supported");
                return 0;
            }
            if (!standin::sdl::Load(family, call))
            {
                return 0;
            }
            if (standin::BoxEndsOnSignal::Told())
            {
                return IDOK;
            }
            int shown = 0;
            {
                const standin::BoxEndsOnSignal endsOnSignal;
                shown = standin::sdl::ShowSimpleMessageBox(0, captionUtf8.c_str(), textUtf8.c_str(),
                                                           standin::ToSdlWindow(owner));
            }
            if (shown != 0 && !standin::BoxEndsOnSignal::Told())
            {
                standin::Report(family, call, standin::sdl::GetError());
                return 0;
            }
            return IDOK;
        });
}
