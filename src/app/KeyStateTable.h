#pragma once

#include <cstdint>

// Which keys are held down, by virtual-key code. Codes come from window messages, which any
// program can post, so codes outside the table are ignored rather than trusted.
class KeyStateTable
{
  public:
    static constexpr uintptr_t keyCount = 256;

    void Clear();
    void Press(uintptr_t key);
    void Release(uintptr_t key);
    bool IsDown(uintptr_t key) const;

    bool keys[keyCount];
};
