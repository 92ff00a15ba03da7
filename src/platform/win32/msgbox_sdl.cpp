// MessageBoxW on SDL2's simple message box: caption, text and one OK button, modal to its owner.
#include <windows.h>

#include "handles.h"
#include "msgbox_seam.h"
#include "report.h"
#include "wide_text.h"

#include <SDL.h>

#include <mutex>

namespace
{
// Guards recording and recorded.
std::mutex recordLock;
bool recording = false;
std::vector<standin::RecordedMessageBox> recorded;
} // namespace

int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    const std::string captionUtf8 = standin::ToUtf8(caption);
    const std::string textUtf8 = standin::ToUtf8(text);
    {
        std::lock_guard<std::mutex> guard(recordLock);
        // While recording, a box of whatever type is stored and answered with IDOK at once, so the
        // MB_OK check below applies only to boxes that would be shown.
        if (recording)
        {
            recorded.push_back({owner, captionUtf8, textUtf8, type});
            return IDOK;
        }
    }
    if (type != MB_OK)
    {
        standin::Report("user32", "MessageBoxW", "only MB_OK boxes are supported");
        return 0;
    }
    // Blocks until the user closes the box, which is why recordLock is released by now; otherwise
    // the recording functions would wait with it.
    if (SDL_ShowSimpleMessageBox(0, captionUtf8.c_str(), textUtf8.c_str(),
                                 standin::ToSdlWindow(owner)) != 0)
    {
        standin::Report("user32", "MessageBoxW", SDL_GetError());
        return 0;
    }
    return IDOK;
}

namespace standin
{
void RecordMessageBoxes(bool record)
{
    std::lock_guard<std::mutex> guard(recordLock);
    // Switching recording off keeps the boxes stored so far; ClearRecordedMessageBoxes drops them.
    recording = record;
}

std::vector<RecordedMessageBox> RecordedMessageBoxes()
{
    std::lock_guard<std::mutex> guard(recordLock);
    // Returns a copy, so the caller can read it without the lock.
    return recorded;
}

void ClearRecordedMessageBoxes()
{
    std::lock_guard<std::mutex> guard(recordLock);
    recorded.clear();
}
} // namespace standin
