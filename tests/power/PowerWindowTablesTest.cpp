// The window types and menus the power, data-sampling and memory-usage windows start from.
#include "power/DbuPowerWindowTables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// The size check against kDbuPowerWindowTypes and the set of ids together prove the table holds
// exactly these seven types, each found by its name and with an id of its own.
TEST(PowerWindowTables, EachWindowTypeHasItsOwnNameAndWindowId)
{
    struct Expected
    {
        const char* name;
        int32_t id;
    };
    const Expected expected[] = {
        {"DRIVER_POWER_LOG", 37443},       {"DRIVER_POWER_SAMPLE", 37459},
        {"DRIVER_POWER_LOG_SETUP", 37452}, {"DRIVER_POWER_SAMPLE_SETUP", 37461},
        {"DRIVER_DATA_SAMPLE", 37456},     {"DRIVER_DATA_SAMPLE_SETUP", 37458},
        {"MEMORY_USAGE_SAMPLE", 37470},
    };
    // Comparing the counts first means a type added to the table without a row here fails the
    // test.
    ASSERT_EQ(std::size(kDbuPowerWindowTypes), std::size(expected));
    std::set<int32_t> ids;
    for (const Expected& row : expected)
    {
        const DbuPowerWindowType* type = DbuFindPowerWindowType(row.name);
        ASSERT_NE(type, nullptr) << row.name;
        EXPECT_EQ(type->windowId, row.id) << row.name;
        ids.insert(type->windowId);
    }
    EXPECT_EQ(ids.size(), std::size(expected)) << "no two types share an id";
    // "DRIVER_POWER" begins several of the names yet finds nothing, so a name must match in full.
    EXPECT_EQ(DbuFindPowerWindowType("DRIVER_POWER"), nullptr);
    // Only the two set-up types name a view class; the log type's is an empty string.
    EXPECT_EQ(DbuFindPowerWindowType("DRIVER_POWER_LOG_SETUP")->viewClass, "DbuPowerSetupMfcWindow");
    EXPECT_EQ(DbuFindPowerWindowType("DRIVER_POWER_SAMPLE_SETUP")->viewClass, "DbuPowerSetupMfcWindow");
    EXPECT_EQ(DbuFindPowerWindowType("DRIVER_POWER_LOG")->viewClass, "");
}

TEST(PowerWindowTables, MenusStartUncheckedAndDisabledWithSeparatorsWhereTheyBelong)
{
    // The list menu has 12 items, ids 0 to 11, with separators at 3, 7 and 10.
    const auto list = DbuPowerMenuItems(kDbuPowerListMenu);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[4].text, L"Choose Live Log File...");
    EXPECT_EQ(list[11].text, L"Open Setup Window");
    EXPECT_EQ(list[11].id, 11);
    // A separator is an item whose text is empty.
    for (const size_t separator : {3u, 7u, 10u})
        EXPECT_TRUE(list[separator].text.empty()) << separator;
    for (const auto& item : list)
    {
        // Each item starts unchecked and disabled.
        EXPECT_FALSE(item.enabled);
        EXPECT_FALSE(item.checked);
    }

    struct Menu
    {
        std::vector<UxListModel2::MenuItem> items;
        size_t size;
        const wchar_t* last;
        int32_t lastCommand;
    };
    // Each row gives the item count and the last item's text and id; the memory-usage menu ends in
    // an item with empty text and id 0.
    const Menu menus[] = {
        {DbuPowerMenuItems(kDbuPowerSetupMenu), 9, L"Log All and Halt CPU Below Threshold", 8},
        {DbuPowerMenuItems(kDbuMemUsageMenu), 4, L"", 0},
        {DbuPowerMenuItems(kDbuDataSampleMenu), 4, L"Open Setup Window", 3},
        {DbuPowerMenuItems(kDbuDataSampleSetupMenu), 2, L"Remove All", 1},
    };
    for (const Menu& menu : menus)
    {
        ASSERT_EQ(menu.items.size(), menu.size);
        EXPECT_EQ(menu.items.back().text, menu.last);
        EXPECT_EQ(menu.items.back().id, menu.lastCommand);
    }
}

TEST(PowerWindowTables, ColumnStylesAreKeptForEveryListWindowOfAKnownType)
{
    // Every style entry must name a type the lookup finds and keep at least one record.
    for (const DbuPowerColumnStyles& styles : kDbuPowerColumnStyles)
    {
        EXPECT_NE(DbuFindPowerWindowType(styles.typeName), nullptr) << styles.typeName;
        EXPECT_GT(styles.records, 0);
    }
}
