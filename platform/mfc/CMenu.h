#pragma once
// Popup menus as the driver's windows build them: an ordered list of item records, shown at a
// screen point, answering the command id the user chose (0: none). A text that begins with ">"
// opens a submenu titled by the rest, "<" closes it, and an empty text is a separator.
// Headless, the choice comes from a chooser the host or a test installs; without one every
// popup is dismissed.
#include "gdi/GdiTypes.h"

#include <functional>
#include <string>
#include <vector>

struct CMenuItemRecord
{
    std::wstring text;
    int id = 0;
    bool enabled = true;
    bool checked = false;
    bool operator==(const CMenuItemRecord&) const = default;
};

using CMenuChooser = std::function<int(const std::vector<CMenuItemRecord>& items, GdiPoint point)>;

// Shows the popup and answers the chosen command (TPM_RETURNCMD); a disabled, separator or
// submenu entry cannot be chosen and answers 0.
int TrackPopupMenuEx(const std::vector<CMenuItemRecord>& items, GdiPoint point);
// Installs the chooser (null: every popup is dismissed); answers the one it replaces.
CMenuChooser SetMenuChooser(CMenuChooser chooser);
// The menu as text, one entry a line: the id, a tab, the label (a submenu's title with ">",
// its end "<", a separator "-"), then " (disabled)" and " (checked)" where they hold.
std::string MenuItemsText(const std::vector<CMenuItemRecord>& items);
// The enabled, ordinary entry with that id, or null.
const CMenuItemRecord* FindMenuCommand(const std::vector<CMenuItemRecord>& items, int id);
