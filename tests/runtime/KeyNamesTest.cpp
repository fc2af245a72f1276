/*
 * Checks that AcceleratorKeyText names the set modifiers in the fixed order Ctrl, Shift, Alt, each
 * followed by '+', then the key, and that KeyName writes a key's name into a caller's string.
 */
#include "runtime/KeyNames.h"

#include <gtest/gtest.h>

TEST(KeyNames, AcceleratorTextNamesModifiersInOrderThenTheKey)
{
    const struct
    {
        unsigned modifiers;
        uint16_t key;
        std::string text;
    } cases[] = {
        {kAccelControl, 0x23, "Ctrl+End"},
        {0, 0x23, "End"},
        {kAccelControl | kAccelShift | kAccelAlt, 0x41, "Ctrl+Shift+Alt+A"},
        {kAccelAlt | kAccelShift, 0x70, "Shift+Alt+F1"},
        {0x01 | 0x80, 0x0D, "Enter"}, // bits other than the three modifiers are ignored
    };
    // The Shift+Alt row shows that the order comes from the function, not from how the bits were
    // combined.
    for (const auto& c : cases)
        EXPECT_EQ(AcceleratorKeyText(c.modifiers, c.key), c.text);
}

TEST(KeyNames, NavigationKeysAreNamedAsExtendedKeys)
{
    const struct
    {
        uint16_t key;
        std::string name;
    } cases[] = {
        {0x25, "Left"},         {0x26, "Up"},          {0x27, "Right"},  {0x28, "Down"},
        {0x24, "Home"},         {0x23, "End"},         {0x2D, "Insert"}, {0x2E, "Delete"},
        {0x21, "Page Up"},      {0x22, "Page Down"},   {0x6F, "Num /"},  {0x90, "Num Lock"},
        {0x5B, "Left Windows"}, {0x5D, "Application"}, {0x61, "Num 1"},  {0x6E, "Num ."},
        {0x0C, "Clear"},        {0x03, "Break"},       {0x13, "Pause"},  {0x0D, "Enter"},
    };
    for (const auto& c : cases)
    {
        // Starts non-empty, so the check shows that KeyName replaces the string rather than
        // appending to it.
        std::string name = "stale";
        KeyName(c.key, name);
        EXPECT_EQ(name, c.name) << std::hex << c.key;
    }
}

TEST(KeyNames, UnknownKeyHasAnEmptyName)
{
    std::string name = "stale";
    // A code with no name still clears the old contents.
    KeyName(0xFF, name);
    EXPECT_EQ(name, "");
}
