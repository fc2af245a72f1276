#pragma once
// An item of a graph window's context menu: the window layer's popup-menu record. A text that
// begins with ">" opens a submenu titled by the rest, "<" closes it, and an empty text is a
// separator.
#include "mfc/CMenu.h"

using DbuGraphMenuItem = CMenuItemRecord;
