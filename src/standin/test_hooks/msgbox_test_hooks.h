// Test hook: message boxes recorded instead of shown; MessageBoxW then returns IDOK at once.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin
{
struct RecordedMessageBox
{
    HWND owner;
    std::string caption; // UTF-8
    std::string text;    // UTF-8
    UINT type;
};

void RecordMessageBoxes(bool record);
std::vector<RecordedMessageBox> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();
} // namespace standin
