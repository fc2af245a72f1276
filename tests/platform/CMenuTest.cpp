// Popup menus of the window layer: only an enabled, ordinary entry can be chosen, a popup with no
// chooser is dismissed, and the text form shows ids, submenus, separators and states.
#include "mfc/CMenu.h"

#include <gtest/gtest.h>

namespace
{

const std::vector<CMenuItemRecord> kPopupMenuItems = {
    {L">Zoom", 0, true, false}, {L"In\tCtrl++", 3, true, false}, {L"Out", 4, false, false},
    {L"<", 0, true, false},     {L"", 0, true, false},           {L"Follow", 2, true, true},
};

TEST(PopupMenu, OnlyAnEnabledOrdinaryEntryCanBeChosen)
{
    int answer = 0;
    SetMenuChooser([&](const std::vector<CMenuItemRecord>&, GdiPoint) { return answer; });
    struct Case
    {
        int chosen;
        int result;
    };
    for (const Case& row : {Case{3, 3}, Case{2, 2}, Case{4, 0}, Case{0, 0}, Case{99, 0}})
    {
        answer = row.chosen;
        EXPECT_EQ(TrackPopupMenuEx(kPopupMenuItems, {5, 5}), row.result) << row.chosen;
    }
    SetMenuChooser(nullptr);
    EXPECT_EQ(TrackPopupMenuEx(kPopupMenuItems, {5, 5}), 0) << "no chooser: dismissed";
}

TEST(PopupMenu, TheTextShowsIdsSubmenusSeparatorsAndStates)
{
    EXPECT_EQ(MenuItemsText(kPopupMenuItems),
              ">Zoom\n3\tIn Ctrl++\n4\tOut (disabled)\n<\n-\n2\tFollow (checked)\n");
    EXPECT_EQ(FindMenuCommand(kPopupMenuItems, 4), nullptr);
    EXPECT_EQ(FindMenuCommand(kPopupMenuItems, 0), nullptr);
    ASSERT_NE(FindMenuCommand(kPopupMenuItems, 2), nullptr);
}

} // namespace
