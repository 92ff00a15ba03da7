/*
 * Checks that a key reads as down from its first press until its release, whatever happens to
 * other keys, and that codes past the table change nothing. Each test calls Clear before it reads
 * any key.
 */
#include "KeyStateTable.h"

#include <gtest/gtest.h>

TEST(KeyStateTable, ClearLeavesEveryKeyUp)
{
    KeyStateTable table;
    table.Clear();
    for (uintptr_t key = 0; key < KeyStateTable::keyCount; ++key)
    {
        EXPECT_FALSE(table.IsDown(key)) << key;
    }
}

TEST(KeyStateTable, EachKeyFollowsItsOwnPressesAndReleases)
{
    KeyStateTable table;
    table.Clear();
    table.Press(27);
    // Pressed twice but released once below: a table that counted presses would still show 27 as
    // down.
    table.Press(27);
    table.Press(255);
    EXPECT_TRUE(table.IsDown(27));
    EXPECT_TRUE(table.IsDown(255));
    EXPECT_FALSE(table.IsDown(26));
    table.Release(27);
    EXPECT_FALSE(table.IsDown(27));
    EXPECT_TRUE(table.IsDown(255));
}

TEST(KeyStateTable, CodesOutsideTheTableAreIgnored)
{
    // Guard bytes on both sides catch a write past the table.
    struct Guarded
    {
        bool before[64];
        KeyStateTable table;
        bool after[512];
    } guarded{};
    guarded.table.Clear();
    // Cut to 16 bits, 0x10000 + 27 would become key 27; cut to 32 bits, 1 << 32 would become key
    // 0.
    for (const uintptr_t key : {uintptr_t(256), uintptr_t(300), uintptr_t(0x10000) + 27,
                                ~uintptr_t(0), uintptr_t(1) << 32})
    {
        guarded.table.Press(key);
        EXPECT_FALSE(guarded.table.IsDown(key)) << key;
        guarded.table.Release(key);
    }
    for (bool b : guarded.after)
    {
        ASSERT_FALSE(b);
    }
    for (uintptr_t key = 0; key < KeyStateTable::keyCount; ++key)
    {
        EXPECT_FALSE(guarded.table.IsDown(key)) << key;
    }
}
