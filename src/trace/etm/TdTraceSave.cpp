/*
 * Writes a provider's stored trace to a text file. The collected fragments fix the range of items
 * still held, and the installed front-end dialog chooses the file, the form and the range. Output
 * goes to a file replacer's temporary file and is committed at the end, with each item's line
 * coming from the engine's listing callbacks. The options keep the user's last choice, and the
 * new-trace flag is cleared once a save has run.
 */
#include "trace/etm/TdTraceSave.h"

#include "driver/TdEmuTargetInfo.h"
#include "driver/TdUserCommand.h"
#include "norfra/UxMessageBox.h"
#include "runtime/DbuProgressBars.h"
#include "runtime/GeFileReplacer.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"

#include <algorithm>
#include <fstream>
#include <mutex>

namespace
{

constexpr uint32_t kTextNothingToSave = 32409;
constexpr uint32_t kTextCannotOpen = 31919;
constexpr uint32_t kTextSaving = 31920;

std::mutex dialogMutex;
TdTraceSaveDialog installedDialog;

TdTraceSaveDialog Dialog()
{
    // The dialog is copied under the lock and then called without it, so a replacement installed
    // during a save does not touch the running call.
    std::lock_guard<std::mutex> lock(dialogMutex);
    return installedDialog;
}

void ShowMessage(uint32_t id)
{
    UxMessageBox(LoadStr(id).c_str(), MB_OK | MB_ICONWARNING, nullptr);
}

// The file to write: a copy of the old contents first when appending, so that the old file
// stays whole until the new one replaces it.
bool OpenOutput(GeFileReplacer& replacer, std::ofstream& file, const std::string& name, bool append)
{
    // On a failed open the temporary file is discarded and the caller sees false.
    if (!replacer.Create())
        return false;
    file.open(replacer.TempName(), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file)
    {
        replacer.Discard();
        return false;
    }
    if (append)
    {
        std::ifstream old(name, std::ios::binary);
        if (old)
            file << old.rdbuf();
    }
    return true;
}

} // namespace

TdTraceSaveOptions& TraceSaveOptions()
{
    static TdTraceSaveOptions options;
    return options;
}

void SetTraceSaveDialog(TdTraceSaveDialog dialog)
{
    std::lock_guard<std::mutex> lock(dialogMutex);
    installedDialog = std::move(dialog);
}

bool TdSaveTrace(DbuTraceDataProvider2& provider, const TdTraceSaveListing& listing,
                 TdTraceSaveOptions& options, const char* helpCommand)
{
    std::vector<std::shared_ptr<const DbuTraceDataProviderFragment>> fragments;
    provider.CollectFragments(fragments);
    // With nothing collected, the user is told so and the save counts as handled. With no dialog
    // installed, the caller is left to save in its own way.
    if (fragments.empty())
    {
        ShowMessage(kTextNothingToSave);
        return true;
    }
    const TdTraceSaveDialog dialog = Dialog();
    if (!dialog)
        return false;

    // The held range runs from the first collected fragment's first item to the last fragment's
    // last item.
    const auto firstHeld = static_cast<uint32_t>(fragments.front()->FirstItem());
    const auto lastHeld =
        static_cast<uint32_t>(fragments.back()->FirstItem() + fragments.back()->GetItemCount() - 1);
    std::string helpTag;
    if (TdUserCommand* command = TdFindUserCommand(helpCommand))
        helpTag = command->GetHelpTag();

    GeFileReplacer* replacer = nullptr;
    std::unique_ptr<GeFileReplacer> owned;
    std::ofstream file;
    DlgDataTraceSave record;
    for (;;)
    {
        // Each pass rebuilds the record from the stored options. A cancelled dialog ends the save
        // as handled, and a file that cannot be opened shows a warning and asks again.
        record = {options.newTrace.load(), firstHeld,     lastHeld,     options.append,
                  options.tabSeparated,    options.first, options.last, options.fileName};
        if (!dialog(record, helpTag))
            return true;
        owned = std::make_unique<GeFileReplacer>(record.fileName);
        if (OpenOutput(*owned, file, record.fileName, record.append))
        {
            replacer = owned.get();
            break;
        }
        ShowMessage(kTextCannotOpen);
    }
    // The options take the user's choice only once a file is open, and the stored name is cut to
    // kMaxFileName characters.
    options.append = record.append;
    options.tabSeparated = record.tabSeparated;
    options.first = record.rangeFrom;
    options.last = record.rangeTo;
    options.fileName = record.fileName.substr(0, TdTraceSaveOptions::kMaxFileName);

    const TdEmuTargetInfo* info = TargetInfo();
    OpenTraceProgress(nullptr, info ? info->GetDriverTitle() : std::string(), LoadStr(kTextSaving));
    const bool tab = record.tabSeparated;
    // Header mode 5 and line mode 6 are the tab-separated forms; 4 and 3 are the fixed-width ones.
    file << listing.header(tab ? 5 : 4) << "\n";

    // A range that starts before the oldest item still held (the store has dropped older
    // fragments) would save nothing: it is moved to start at that item, keeping its length.
    uint64_t item = record.rangeFrom;
    uint64_t last = record.rangeTo;
    // Example: a range of 100 to 199 with the first held item at 150 becomes 150 to 249, capped at
    // UINT32_MAX.
    if (item < firstHeld)
    {
        last = std::min<uint64_t>(last + (firstHeld - item), UINT32_MAX);
        item = firstHeld;
    }
    const uint64_t first = item;
    bool cancelled = false;
    for (const auto& fragment : fragments)
    {
        if (item > last || cancelled)
            break;
        // The first fragment that is not the engine's own ends the save rather than being skipped.
        if (!listing.ownsFragment(*fragment))
            break;
        const uint64_t begin = fragment->FirstItem();
        const uint64_t end = begin + static_cast<uint64_t>(fragment->GetItemCount());
        // Fragments that end before the next wanted item are skipped.
        if (end <= item)
            continue;
        // A gap in the stored items ends the save.
        if (begin > item)
            break;
        for (; item < end && item <= last && !cancelled; ++item)
        {
            file << listing.line(*fragment, static_cast<int32_t>(item - begin), static_cast<uint32_t>(item),
                                 tab ? 6 : 3)
                 << "\n";
            // Progress values are clamped to INT32_MAX. A cancel stops after the current line and
            // keeps what was already written.
            SetTraceProgress(static_cast<int32_t>(std::min<uint64_t>(item - first + 1, INT32_MAX)),
                             static_cast<int32_t>(std::min<uint64_t>(last - first + 1, INT32_MAX)));
            cancelled = TraceProgressCancelled();
        }
    }
    // Only the fixed-width form ends with an extra blank line.
    if (!tab)
        file << "\n";
    file.close();
    // The replacer commits only after the file has closed without error. A write or commit failure
    // shows the cannot-open warning.
    if (!file || !replacer->Commit())
        ShowMessage(kTextCannotOpen);
    CloseTraceProgress();
    // The new-trace flag is cleared even when the save was cancelled midway.
    options.newTrace = false;
    return true;
}
