// The message boxes' test hook: boxes recorded instead of shown. Part of the test-hook library that
// test binaries link, in place of the shipped program's hook (win32_hooks_off.cpp).
#include "msgbox_test_hooks.h"
#include "win32_hooks.h"

#include <mutex>

namespace
{
std::mutex recordLock;
bool recording = false;
std::vector<standin::RecordedMessageBox> recorded;
} // namespace

namespace standin
{
namespace win32
{
bool MessageBoxRecorded(HWND owner, const std::string& caption, const std::string& text, UINT type)
{
    std::lock_guard<std::mutex> guard(recordLock);
    if (recording)
    {
        recorded.push_back({owner, caption, text, type});
    }
    return recording;
}
} // namespace win32

void RecordMessageBoxes(bool record)
{
    std::lock_guard<std::mutex> guard(recordLock);
    recording = record;
}

std::vector<RecordedMessageBox> RecordedMessageBoxes()
{
    std::lock_guard<std::mutex> guard(recordLock);
    return recorded;
}

void ClearRecordedMessageBoxes()
{
    std::lock_guard<std::mutex> guard(recordLock);
    recorded.clear();
}
} // namespace standin
