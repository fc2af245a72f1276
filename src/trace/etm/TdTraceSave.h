#pragma once
// The trace providers' own trace save: the listing of a range of stored items, written to a
// text file in the fixed-width or the tab-separated form after the trace save dialog.
#include "driver/DlgDataRecords.h"
#include "trace/DbuTraceDataProvider2.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

// What a save proposes and keeps between saves: the instruction-trace providers share one set,
// the SWO provider keeps its own.
struct TdTraceSaveOptions
{
    static constexpr size_t kMaxFileName = 500;
    TdTraceSaveOptions() = default;
    explicit TdTraceSaveOptions(bool anyNewTrace) : newTrace(anyNewTrace) {}

    bool tabSeparated = false;
    bool append = false;
    // Set by every decoded buffer, cleared by a save.
    std::atomic<bool> newTrace{true};
    uint32_t first = 0;
    uint32_t last = 0x8000;
    std::string fileName = "Tracelog.txt";
};
// The instruction-trace providers' options.
TdTraceSaveOptions& TraceSaveOptions();

// The front end's trace save dialog: shows the record, fills it from the user's choice and
// answers false when cancelled. None is installed until the front end is there.
using TdTraceSaveDialog = std::function<bool(DlgDataTraceSave& record, const std::string& helpTag)>;
void SetTraceSaveDialog(TdTraceSaveDialog dialog);

// How an engine lists its stored items.
struct TdTraceSaveListing
{
    // The fragment is one of the engine's.
    std::function<bool(const DbuTraceDataProviderFragment&)> ownsFragment;
    // The header in mode 4 (fixed) or 5 (tab-separated).
    std::function<std::string(int mode)> header;
    // The line of one item of a fragment in mode 3 (fixed) or 6 (tab-separated).
    std::function<std::string(const DbuTraceDataProviderFragment&, int32_t index, uint32_t itemNumber,
                              int mode)>
        line;
};

// The listing of an engine whose fragments are of type `Fragment`: `format(entry, itemNumber,
// mode)` gives the text of one of its entries in a mode (a default entry for the header).
template <class Fragment, class Format> TdTraceSaveListing TdFragmentSaveListing(Format format)
{
    using Entry = std::decay_t<decltype(std::declval<const Fragment&>().Entries()[0])>;
    return {
        [](const DbuTraceDataProviderFragment& fragment)
        { return dynamic_cast<const Fragment*>(&fragment) != nullptr; },
        [format](int mode) { return format(Entry{}, 0, mode); },
        [format](const DbuTraceDataProviderFragment& fragment, int32_t index, uint32_t itemNumber, int mode)
        {
            const auto& own = static_cast<const Fragment&>(fragment);
            return format(own.Entries()[static_cast<size_t>(index)], itemNumber, mode);
        }};
}

// Saves the provider's stored trace after the dialog, which shows `options` and the help tag of
// the user command `helpCommand`; the choice becomes the options. True when the save was handled
// here (written, cancelled, or nothing to save); false when there is no dialog to ask, so that
// the caller saves in its own way.
bool TdSaveTrace(DbuTraceDataProvider2& provider, const TdTraceSaveListing& listing,
                 TdTraceSaveOptions& options, const char* helpCommand);
