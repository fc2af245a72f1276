/*
 * Builds a trace window's context menu from a table of entries and runs the chosen entry's
 * command. Each entry pairs a command id with member pointers that are called on the window's
 * DbuTraceCommands object. TraceMenuItems and RunTraceMenuCommand walk the same table, so an
 * item's id is the id the command lookup searches for. AskTraceFind seeds the find dialog from the
 * shared last-used settings and stores them back only when the dialog returns 0.
 */
#include "tracewindows/DbuTraceCommandSupport.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "tracewindows/DbuTraceFind.h"
#include "tracewindows/DbuTraceWindowTexts.h"

namespace
{

// Ids run from 200 to 205 in table order; the function-trace window numbers its own shorter table
// the same way, starting at 200.
constexpr DbuTraceMenuEntry kCommandMenu[] = {
    TraceMenu::Numbered(TraceMenu::kEnable, 200),      TraceMenu::Numbered(TraceMenu::kClear, 201),
    TraceMenu::Numbered(TraceMenu::kEmbedSource, 202), TraceMenu::Numbered(TraceMenu::kBrowse, 203),
    TraceMenu::Numbered(TraceMenu::kFind, 204),        TraceMenu::Numbered(TraceMenu::kSave, 205)};

} // namespace

std::span<const DbuTraceMenuEntry> InstructionTraceMenu()
{
    return kCommandMenu;
}

void TraceMenuItems(std::span<const DbuTraceMenuEntry> menu, DbuTraceCommands& commands,
                    std::vector<UxListModel2::MenuItem>& items)
{
    items.clear();
    for (const DbuTraceMenuEntry& entry : menu)
    {
        UxListModel2::MenuItem item;
        std::string text;
        // The resource text is used when it loads; otherwise the entry's built-in wide label is
        // used.
        item.text = LoadResString(entry.textId, text) ? UxM2U(text) : std::wstring(entry.label);
        item.id = entry.id;
        item.enabled = (commands.*entry.enabled)();
        // The null test comes first, so an entry without a ticked pointer is never checked and
        // that pointer is never called.
        item.checked = entry.ticked && (commands.*entry.ticked)();
        items.push_back(item);
    }
}

void RunTraceMenuCommand(std::span<const DbuTraceMenuEntry> menu, DbuTraceCommands& commands, int32_t id)
{
    // The walk stops at the first match, so if an id appeared twice only the earlier entry would
    // ever run.
    for (const DbuTraceMenuEntry& entry : menu)
        if (entry.id == id)
        {
            (commands.*entry.action)();
            return;
        }
}

bool AskTraceFind(const std::vector<std::string>& columnTitles, TraceSearchRequest& request)
{
    DbuTraceFindDialogData data = TraceFindLastUsed();
    // Columns are supplied fresh for each call and cleared again before the data is stored back,
    // so the last-used settings never carry a window's column list.
    data.columns = columnTitles;
    // Any nonzero result from DfInvokeDialog counts as not confirmed and leaves both the last-used
    // settings and the request untouched.
    if (DfInvokeDialog(TraceWindowText::kFindDialogName, &data) != 0)
        return false;
    data.columns.clear();
    TraceFindLastUsed() = data;
    request = TraceSearchRequest::From(data);
    return true;
}
