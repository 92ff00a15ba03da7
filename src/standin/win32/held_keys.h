// Key presses made for the program's window, told from the repeats of a key that was already down
// when the window took the keyboard: one pressed for another window, or one the display still
// holds because its release went to a window that had closed. SDL reports the first such repeat as
// a press.
#pragma once

#include <SDL_events.h>

#include <bitset>

namespace standin
{
class HeldKeys
{
  public:
    // Asks SDL for the display's own events, which carry the keys down at each change of focus.
    static void Start();

    // Every event SDL gives, in order.
    void See(const SDL_Event& event);
    // For the key-down just seen: whether it repeats a key held since before the window had the
    // keyboard.
    bool FromBefore() const;

  private:
    // By the display's key codes.
    std::bitset<256> fromBefore;
    std::bitset<256> pressedHere;
    bool lastPressFromBefore = false;
};
} // namespace standin
