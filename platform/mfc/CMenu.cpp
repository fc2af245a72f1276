/*
 * Holds one process-wide menu chooser behind a mutex, lets TrackPopupMenuEx ask it for a choice
 * and keeps only answers that name an enabled command entry; also lists a menu as text.
 */
#include "mfc/CMenu.h"

#include "norfra/UxMenuEntryText.h"
#include "norfra/UxText.h"

#include <mutex>

namespace
{

struct MenuChooserSlot
{
    std::mutex mutex;
    CMenuChooser chooser;
};

MenuChooserSlot& MenuChooserInstance()
{
    static MenuChooserSlot slot;
    return slot;
}

// Entries with empty text, a leading '>' or exactly '<' are separators and submenu markers, never
// commands.
bool MenuItemIsCommand(const CMenuItemRecord& item)
{
    return !item.text.empty() && item.text[0] != L'>' && item.text != L"<";
}

} // namespace

const CMenuItemRecord* FindMenuCommand(const std::vector<CMenuItemRecord>& items, int id)
{
    for (const CMenuItemRecord& item : items)
        if (MenuItemIsCommand(item) && item.id == id && item.enabled)
            return &item;
    return nullptr;
}

int TrackPopupMenuEx(const std::vector<CMenuItemRecord>& items, GdiPoint point)
{
    CMenuChooser chooser;
    {
        // Copied under the lock and called outside it, so a chooser may itself call SetMenuChooser
        // without deadlocking.
        std::lock_guard lock(MenuChooserInstance().mutex);
        chooser = MenuChooserInstance().chooser;
    }
    if (!chooser)
        return 0;
    const int id = chooser(items, point);
    return FindMenuCommand(items, id) ? id : 0;
}

CMenuChooser SetMenuChooser(CMenuChooser chooser)
{
    std::lock_guard lock(MenuChooserInstance().mutex);
    std::swap(MenuChooserInstance().chooser, chooser);
    return chooser;
}

std::string MenuItemsText(const std::vector<CMenuItemRecord>& items)
{
    std::string text;
    for (const CMenuItemRecord& item : items)
    {
        if (item.text.empty())
        {
            text += "-\n";
            continue;
        }
        if (MenuItemIsCommand(item))
            text += std::to_string(item.id) + "\t";
        // A tab inside a label separates its accelerator key; shown as blanks.
        std::string label = UxU2M(item.text);
        // Example: label Open\tCtrl+O with id 5 becomes 5, a tab, Open Ctrl+O, then the state
        // text.
        for (char& c : label)
            if (c == '\t')
                c = ' ';
        text += label + UxMenuEntryStateText(item.enabled, item.checked) + "\n";
    }
    return text;
}
