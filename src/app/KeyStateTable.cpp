/*
 * Keeps one flag per key code below 256; Press and Release ignore higher codes, and IsDown reports
 * them as up.
 */
#include "KeyStateTable.h"

void KeyStateTable::Clear()
{
    for (bool& key : keys)
    {
        key = false;
    }
}

void KeyStateTable::Press(uintptr_t key)
{
    if (key < keyCount)
    {
        keys[key] = true;
    }
}

void KeyStateTable::Release(uintptr_t key)
{
    if (key < keyCount)
    {
        keys[key] = false;
    }
}

bool KeyStateTable::IsDown(uintptr_t key) const
{
    return key < keyCount && keys[key];
}
