// SDL's key events as Win32's key messages, and the characters that TranslateMessage makes of
// virtual keys.
#include "virtual_keys.h"

#include "sdl_functions.h"

#include <cstdint>

namespace
{
// SDL key codes as virtual-key codes, a run of consecutive codes at a time; a single key is a run
// of one.
struct KeyRun
{
    SDL_Keycode first;
    SDL_Keycode last;
    UINT firstVirtualKey;
};

constexpr KeyRun keyRuns[] = {
    {SDLK_a, SDLK_z, 'A'},
    {SDLK_0, SDLK_9, '0'},
    {SDLK_F1, SDLK_F12, VK_F1},
    {SDLK_KP_1, SDLK_KP_9, VK_NUMPAD1},
    {SDLK_KP_0, SDLK_KP_0, VK_NUMPAD0},
    {SDLK_ESCAPE, SDLK_ESCAPE, VK_ESCAPE},
    {SDLK_RETURN, SDLK_RETURN, VK_RETURN},
    {SDLK_KP_ENTER, SDLK_KP_ENTER, VK_RETURN},
    {SDLK_SPACE, SDLK_SPACE, VK_SPACE},
    {SDLK_TAB, SDLK_TAB, VK_TAB},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, VK_BACK},
    {SDLK_LEFT, SDLK_LEFT, VK_LEFT},
    {SDLK_UP, SDLK_UP, VK_UP},
    {SDLK_RIGHT, SDLK_RIGHT, VK_RIGHT},
    {SDLK_DOWN, SDLK_DOWN, VK_DOWN},
    {SDLK_LSHIFT, SDLK_LSHIFT, VK_SHIFT},
    {SDLK_RSHIFT, SDLK_RSHIFT, VK_SHIFT},
    {SDLK_LCTRL, SDLK_LCTRL, VK_CONTROL},
    {SDLK_RCTRL, SDLK_RCTRL, VK_CONTROL},
    {SDLK_LALT, SDLK_LALT, VK_MENU},
    {SDLK_RALT, SDLK_RALT, VK_MENU},
    {SDLK_PAGEUP, SDLK_PAGEUP, VK_PRIOR},
    {SDLK_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_END, SDLK_END, VK_END},
    {SDLK_HOME, SDLK_HOME, VK_HOME},
    {SDLK_INSERT, SDLK_INSERT, VK_INSERT},
    {SDLK_DELETE, SDLK_DELETE, VK_DELETE},
    {SDLK_SEMICOLON, SDLK_SEMICOLON, VK_OEM_1},
    {SDLK_EQUALS, SDLK_EQUALS, VK_OEM_PLUS},
    {SDLK_COMMA, SDLK_COMMA, VK_OEM_COMMA},
    {SDLK_MINUS, SDLK_MINUS, VK_OEM_MINUS},
    {SDLK_PERIOD, SDLK_PERIOD, VK_OEM_PERIOD},
    {SDLK_SLASH, SDLK_SLASH, VK_OEM_2},
    {SDLK_BACKQUOTE, SDLK_BACKQUOTE, VK_OEM_3},
    {SDLK_LEFTBRACKET, SDLK_LEFTBRACKET, VK_OEM_4},
    {SDLK_BACKSLASH, SDLK_BACKSLASH, VK_OEM_5},
    {SDLK_RIGHTBRACKET, SDLK_RIGHTBRACKET, VK_OEM_6},
    {SDLK_QUOTE, SDLK_QUOTE, VK_OEM_7},
};

// 0 for a key that has no virtual-key code here.
UINT VirtualKey(SDL_Keycode key)
{
    for (const KeyRun& run : keyRuns)
    {
        if (key >= run.first && key <= run.last)
        {
            return run.firstVirtualKey + UINT(key - run.first);
        }
    }
    return 0;
}
} // namespace

namespace standin
{
// Key messages as Windows forms them: Alt held (or F10, or Alt itself) makes a system key message;
// the key data in LPARAM carries the repeat count, scan code, context, previous state and
// transition.
bool ToKeyMessage(const SDL_KeyboardEvent& key, KeyMessage& message)
{
    const UINT vk = VirtualKey(key.keysym.sym);
    if (vk == 0)
    {
        return false;
    }
    const bool down = key.type == SDL_KEYDOWN;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    const bool system = alt || vk == VK_F10;
    if (down)
    {
        message.message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
    }
    else
    {
        message.message = system ? WM_SYSKEYUP : WM_KEYUP;
    }
    uint32_t data = 1u | ((uint32_t(key.keysym.scancode) & 0xFFu) << 16);
    if (alt)
    {
        data |= 1u << 29;
    }
    if (!down || key.repeat != 0)
    {
        data |= 1u << 30;
    }
    if (!down)
    {
        data |= 1u << 31;
    }
    message.virtualKey = vk;
    message.data = LPARAM(data);
    return true;
}

WCHAR CharacterOf(WPARAM vk)
{
    if (vk >= 'A' && vk <= 'Z')
    {
        const bool shift = (sdl::GetModState() & (KMOD_SHIFT | KMOD_CAPS)) != 0;
        return WCHAR(shift ? vk : vk - 'A' + 'a');
    }
    if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE ||
        vk == VK_BACK || vk == VK_TAB)
    {
        return WCHAR(vk);
    }
    return 0;
}
} // namespace standin
