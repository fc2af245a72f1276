#pragma once
// How a host shows a menu entry's state after its label in the text forms of menus.
#include <string>

// " (disabled)" when the entry is disabled, then " (checked)" when it is checked.
std::string UxMenuEntryStateText(bool enabled, bool checked);
