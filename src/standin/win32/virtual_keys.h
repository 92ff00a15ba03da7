// Keys as Win32 names them: an SDL key event as the key message Windows forms, with its
// virtual-key code, and the character that TranslateMessage makes of a virtual key.
#pragma once

#include <windows.h>

struct SDL_KeyboardEvent;

namespace standin
{
struct KeyMessage
{
    UINT message; // WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP
    WPARAM virtualKey;
    LPARAM data; // repeat count, scan code, context, previous state and transition
};

// False for a key that has no virtual-key code here.
bool ToKeyMessage(const SDL_KeyboardEvent& key, KeyMessage& message);
// 0 for a virtual key that makes no character.
WCHAR CharacterOf(WPARAM virtualKey);
} // namespace standin
