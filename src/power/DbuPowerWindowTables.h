#pragma once
// What the power, data-sampling and memory-usage windows are set up from before any session: the
// window types with their host window ids, and the context menus of their list windows. The
// windows' owners make their factories and descriptions from these rows.
#include "norfra/UxListModel2.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// A window type of the subsystem: its type name, the host's window id, the view class the host
// makes for it (none: the framework's own list view) and its list-model factory's class.
struct DbuPowerWindowType
{
    std::string_view typeName;
    int32_t windowId;
    std::string_view viewClass;
    std::string_view factory;
};

// Every window description of the subsystem prefers this position.
inline constexpr int32_t kDbuPowerWindowPosition = 3;

inline constexpr DbuPowerWindowType kDbuPowerWindowTypes[] = {
    {"DRIVER_POWER_LOG", 37443, "", "DbuPowerLogFactory"},
    {"DRIVER_POWER_SAMPLE", 37459, "", "DbuPowerSampleFactory"},
    {"DRIVER_POWER_LOG_SETUP", 37452, "DbuPowerSetupMfcWindow", "DbuPowerSetupFactory"},
    {"DRIVER_POWER_SAMPLE_SETUP", 37461, "DbuPowerSetupMfcWindow", "DbuPowerSetupFactory"},
    {"DRIVER_DATA_SAMPLE", 37456, "", "DbuDataSampleFactory"},
    {"DRIVER_DATA_SAMPLE_SETUP", 37458, "", "DbuSataSampleSetupFactory"},
    {"MEMORY_USAGE_SAMPLE", 37470, "", "DbuMemUsageWindowFactory"},
};

// The row of a window type, or null.
constexpr const DbuPowerWindowType* DbuFindPowerWindowType(std::string_view typeName)
{
    for (const DbuPowerWindowType& type : kDbuPowerWindowTypes)
        if (type.typeName == typeName)
            return &type;
    return nullptr;
}

// The host's window id of a window type; 0 for a type the table lacks.
constexpr int32_t DbuPowerWindowId(std::string_view typeName)
{
    const DbuPowerWindowType* type = DbuFindPowerWindowType(typeName);
    return type ? type->windowId : 0;
}

// A context-menu entry as the table holds it: its text (empty for a separator) and command. The
// window enables and checks the entries when it hands the menu out.
struct DbuPowerMenuRow
{
    const wchar_t* text;
    int32_t command;
};

// The power set-up window's: the three unit entries take the selected channel's unit texts and the
// five actions their language texts when the window builds the menu.
inline constexpr DbuPowerMenuRow kDbuPowerSetupMenu[] = {
    {L"Unit1", 0},
    {L"Unit2", 1},
    {L"Unit3", 2},
    {L"", 0},
    {L"Log All", 4},
    {L"Log Above Threshold", 5},
    {L"Log Below Threshold", 6},
    {L"Log All and Halt CPU Above Threshold", 7},
    {L"Log All and Halt CPU Below Threshold", 8},
};

inline constexpr DbuPowerMenuRow kDbuPowerListMenu[] = {
    {L"Enable", 0},
    {L"Clear", 1},
    {L"Save to File...", 2},
    {L"", 0},
    {L"Choose Live Log File...", 4},
    {L"Enable live logging to 'fileName'", 5},
    {L"Clear 'fileName'", 6},
    {L"", 0},
    {L"Show Time", 8},
    {L"Show Cycles", 9},
    {L"", 0},
    {L"Open Setup Window", 11},
};

inline constexpr DbuPowerMenuRow kDbuMemUsageMenu[] = {
    {L"Enable", 0},
    {L"Clear", 1},
    {L"Save to File...", 2},
    {L"", 0},
};

inline constexpr DbuPowerMenuRow kDbuDataSampleMenu[] = {
    {L"Enable", 0},
    {L"Clear", 1},
    {L"Save to File...", 2},
    {L"Open Setup Window", 3},
};

inline constexpr DbuPowerMenuRow kDbuDataSampleSetupMenu[] = {
    {L"Remove", 0},
    {L"Remove All", 1},
};

// The host's menu built from a table: every entry neither enabled nor checked yet.
template <size_t N> std::vector<UxListModel2::MenuItem> DbuPowerMenuItems(const DbuPowerMenuRow (&rows)[N])
{
    std::vector<UxListModel2::MenuItem> items;
    items.reserve(N);
    for (const DbuPowerMenuRow& row : rows)
        items.push_back({row.text, row.command, false, false});
    return items;
}

// How many column-style records each list window keeps, and whether they take the power-log
// family's colours.
struct DbuPowerColumnStyles
{
    std::string_view typeName;
    int32_t records;
    bool powerLogColours;
};

inline constexpr DbuPowerColumnStyles kDbuPowerColumnStyles[] = {
    {"DRIVER_POWER_LOG_SETUP", 4, true},    {"DRIVER_POWER_LOG", 5, true},
    {"MEMORY_USAGE_SAMPLE", 5, true},       {"DRIVER_DATA_SAMPLE", 2, false},
    {"DRIVER_DATA_SAMPLE_SETUP", 3, false},
};
