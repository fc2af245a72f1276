#pragma once
// What every trace window with commands shares, the classic and the sliding ones alike: the
// context menu drawn from a table of commands, and the find dialog that turns into a request.
#include "norfra/UxListModel2.h"
#include "tracewindows/DbuTraceCommands.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct TraceSearchRequest;

// One context-menu entry of a trace window: built-in label, its text id, command id, and the
// commands that enable, tick and carry it out.
struct DbuTraceMenuEntry
{
    const wchar_t* label;
    uint32_t textId;
    int32_t id;
    bool (DbuTraceCommands::*enabled)();
    bool (DbuTraceCommands::*ticked)(); // null: never ticked
    void (DbuTraceCommands::*action)();
};

// The entries the trace windows' menus are made of; each window numbers its own (Numbered).
namespace TraceMenu
{
using C = DbuTraceCommands;
constexpr DbuTraceMenuEntry kEnable{
    L"Enable", TraceWindowText::kMenuEnable, 0, &C::CanEnable, &C::IsEnabled, &C::ToggleEnable};
constexpr DbuTraceMenuEntry kClear{L"Clear", TraceWindowText::kMenuClear, 0, &C::CanClear, nullptr,
                                   &C::Clear};
constexpr DbuTraceMenuEntry kEmbedSource{
    L"Embed Source",    TraceWindowText::kMenuEmbedSource, 0, &C::CanMixedMode, &C::IsMixedMode,
    &C::ToggleMixedMode};
constexpr DbuTraceMenuEntry kBrowse{
    L"Browse", TraceWindowText::kMenuBrowse, 0, &C::CanBrowse, &C::IsBrowsing, &C::ToggleBrowse};
constexpr DbuTraceMenuEntry kFind{L"Find...", TraceWindowText::kMenuFind, 0, &C::CanFind, nullptr, &C::Find};
constexpr DbuTraceMenuEntry kSave{L"Save...", TraceWindowText::kMenuSave, 0, &C::CanSave, nullptr, &C::Save};

constexpr DbuTraceMenuEntry Numbered(DbuTraceMenuEntry entry, int32_t id)
{
    entry.id = id;
    return entry;
}
} // namespace TraceMenu

// The menu of the instruction-trace windows, the classic list and the sliding one alike.
std::span<const DbuTraceMenuEntry> InstructionTraceMenu();

void TraceMenuItems(std::span<const DbuTraceMenuEntry> menu, DbuTraceCommands& commands,
                    std::vector<UxListModel2::MenuItem>& items);
// Runs the command of the entry with that id; other ids do nothing.
void RunTraceMenuCommand(std::span<const DbuTraceMenuEntry> menu, DbuTraceCommands& commands, int32_t id);

// Runs the find dialog over the window's column titles, starting from the last-used settings;
// after OK keeps them as the last used and answers the request.
bool AskTraceFind(const std::vector<std::string>& columnTitles, TraceSearchRequest& request);
