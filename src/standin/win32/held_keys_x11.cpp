// On an X display, the keys down when the window takes the keyboard come in a KeymapNotify right
// after its FocusIn; each SDL key-down comes right after the KeyPress it is made from.
#include "held_keys.h"

#include "sdl_functions.h"

#include <SDL_syswm.h>

namespace standin
{
void HeldKeys::Start()
{
    sdl::EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void HeldKeys::See(const SDL_Event& event)
{
    if (event.type == SDL_KEYDOWN)
    {
        return;
    }
    lastPressFromBefore = false;
    if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11)
    {
        return;
    }
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type)
    {
    case KeymapNotify:
        for (size_t code = 0; code < fromBefore.size(); ++code)
        {
            const bool down = ((x.xkeymap.key_vector[code / 8] >> (code % 8)) & 1) != 0;
            fromBefore[code] = down && !pressedHere[code];
            pressedHere[code] = down && pressedHere[code];
        }
        break;
    case FocusOut:
        pressedHere.reset();
        break;
    case KeyPress:
        lastPressFromBefore = fromBefore[x.xkey.keycode & 0xFF];
        pressedHere[x.xkey.keycode & 0xFF] = !lastPressFromBefore;
        break;
    case KeyRelease:
        fromBefore[x.xkey.keycode & 0xFF] = false;
        pressedHere[x.xkey.keycode & 0xFF] = false;
        break;
    default:
        break;
    }
}

bool HeldKeys::FromBefore() const
{
    return lastPressFromBefore;
}
} // namespace standin
