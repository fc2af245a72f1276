#pragma once
// An item of a graph window's context menu: a text that begins with ">" opens a submenu titled
// by the rest, "<" closes it, and an empty text is a separator.
#include <string>

struct DbuGraphMenuItem
{
    std::wstring text;
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool operator==(const DbuGraphMenuItem&) const = default;
};
