// The power keeper's files: the saved file of what it holds and the live file of every sample
// as it arrives.
#include "logs/DbuLogLayout.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuPowerKeeper.h"
#include "power/DbuPowerManager.h"
#include "power/DbuPowerTexts.h"
#include "runtime/DbuFeatureClient.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/GeReplacingOfstream.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace
{

// Entries copied under the keeper lock at a time while saving.
constexpr size_t kPowerSaveChunk = 256;
// The testing path is this variable after UxExpandSingleArgVars expands it; an expansion that
// fails or comes out empty stops the save with a warning.
constexpr const char* kPowerSaveVariable = "$POWER_LOG_SAVE_NAME$";
constexpr const char* kPowerTestLiveFile = "/ide/Test/powerlog_temp_live_log.log";

// "0x" and the pc's low `bytes` bytes in lowercase hexadecimal, "0x0" for zero.
void AppendPowerPcText(std::string& out, uint32_t pc, uint32_t bytes)
{
    char text[16];
    // A byte count outside 1 to 4 falls back to 4, so the whole pc shows. For example, pc
    // 0x1234ABCD with 2 bytes gives "0xabcd". The 16-byte buffer holds "0x", eight digits and the
    // terminator.
    std::snprintf(text, sizeof text, "0x%x", pc & DbuLogValueMask(bytes >= 1 && bytes <= 4 ? bytes : 4));
    out += text;
}

// The file name of a path: what follows its last separator.
std::string PowerFileNameOf(const std::string& path)
{
    // Both '/' and '\\' count as separators. A path with neither comes back whole, and a path
    // ending in a separator gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string DbuPowerSampleTimeText(Dbu::Trace::Timestamp time)
{
    // A time whose clock tells no seconds stays a tick count.
    if (!time.IsConvertible())
        return time.ToString(0, 0);
    // Times under 0.005 s take the " us" form and longer ones the " ms" form. For example, 0.002 s
    // falls on the " us" side and 0.01 s on the " ms" side.
    return time.ToSeconds() < 0.005 ? time.ToString(5, 0) + " us" : time.ToString(4, 1) + " ms";
}

uint32_t DbuPowerKeeper::FilePcSize() const
{
    // With no manager, or a manager that reports no pc size, the size is 0 and the clamp below
    // makes it 4. A reported 8 also becomes 4.
    const uint32_t size = manager_ ? manager_->PcSize() : 0;
    return size >= 1 && size <= 4 ? size : 4;
}

std::string DbuPowerKeeper::GetHeader(bool live) const
{
    std::wstring channels;
    // GetSourceName returns whether a channel was ever defined, so a channel removed since keeps
    // its column with an empty name, while a never-defined one gets no column.
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        std::string name;
        if (!manager_ || !manager_->GetSourceName(channel, name))
            continue;
        channels += UxM2U(name);
        // Only the saved file names each channel's unit. Live rows carry raw numbers, so the live
        // header leaves the units out.
        if (!live)
            channels += L" [" + manager_->GetChannelUnitText(channel) + L"]";
        channels += L"\t";
    }
    std::string header;
    if (sampling_)
    {
        header = LoadStr(DbuPowerText::kTimeTitle);
        // Saved sampling files have a separate overflow column after the time. The live header
        // puts a " [us]" tag on the time title instead.
        header += live ? " [us] \t" : "\t" + LoadStr(DbuPowerText::kSampleOverflow) + "\t";
        return header + UxU2M(channels) + "\n";
    }
    // The clock is known from the first entry on; before it the line stays empty.
    const int clock = GetClockIndex();
    if (clock != kNoClock)
        header = Dbu::Trace::TimepieceRegistry::Instance().TimepieceName(clock);
    header += "\n";
    // The live header always titles the first column with cycles, because FormatLiveRow writes the
    // raw tick count whatever the show-time setting.
    header += LoadStr(!live && GetShowTime() ? DbuPowerText::kTimeTitle : DbuPowerText::kCyclesTitle);
    header += "\t" + LoadStr(DbuPowerText::kStatusTitle) + "\t" + LoadStr(DbuPowerText::kFilePcTitle) + "\t";
    return header + UxU2M(channels) + "\n";
}

std::string DbuPowerKeeper::FormatEntry(const DbuPowerEntry& entry, uint32_t pcSize) const
{
    std::string row;
    AppendEntry(row, entry, pcSize);
    return row;
}

// Appends one tab-separated row to `row`. It ends every row with a newline, so callers can join
// many rows into one buffer, as WritePowerFile does for each chunk.
void DbuPowerKeeper::AppendEntry(std::string& row, const DbuPowerEntry& entry, uint32_t pcSize) const
{
    if (sampling_)
    {
        row += DbuPowerSampleTimeText(entry.time);
        row += "\t";
        // An overflow entry ends its row at the overflow text, with no value columns. The same
        // holds in the log branch below.
        if (entry.overflow)
        {
            row += LoadStr(DbuPowerText::kSampleOverflow);
            row += "\n";
            return;
        }
        // This second tab leaves the overflow column empty for a normal sample.
        row += "\t";
    }
    else
    {
        row += manager_ ? manager_->GetTimeText(entry.time, GetShowTime()) : entry.time.ToString(0, 0);
        row += "\t";
        if (entry.overflow)
        {
            row += LoadStr(DbuPowerText::kLogOverflow);
            row += "\n";
            return;
        }
        // Log rows carry a status column ("X" for a marked entry), then the pc column. The pc
        // column holds the no-pc text, the masked pc, or "----" when the pc is neither absent nor
        // valid.
        row += entry.mark ? "X\t" : " \t";
        if (entry.noPc)
            row += LoadStr(DbuPowerText::kNoPc) + "\t";
        else if (entry.pcValid)
        {
            AppendPowerPcText(row, entry.pc, pcSize);
            row += "\t";
        }
        else
            row += "----\t";
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        const uint32_t bit = 1u << channel;
        // A cell stays empty, but still ends with its tab, when the entry has no value for the
        // channel or the channel was removed. The columns therefore stay aligned with the header.
        if ((entry.valueMask & bit) && !(entry.removedMask & bit) && manager_)
            row += manager_->FormatChannelValue(channel, entry.value[channel]);
        row += "\t";
    }
    row += "\n";
}

std::string DbuPowerKeeper::FormatLiveRow(const DbuPowerSample& sample, uint32_t pcSize) const
{
    // Live rows always start with the raw tick count, whatever the show-time setting.
    std::string row = sample.time.ToString(0, 0) + "\t";
    if (sample.flags[0] & DbuPowerSample::kOverflow)
        return row + LoadStr(sampling_ ? DbuPowerText::kSampleOverflow : DbuPowerText::kLogOverflow) + "\n";
    std::string values;
    // Over the channels with a value; each true when there is none.
    bool noneMarked = true;
    bool allWithoutPc = true;
    bool allPcKnownOrNone = true;
    for (uint32_t channel = 0; channel < kChannels; ++channel)
    {
        const uint8_t flags = sample.flags[channel];
        if ((flags & DbuPowerSample::kNoValue) || removed_[channel].load())
        {
            values += "\t";
            continue;
        }
        // Values are written raw with std::to_string, not through FormatChannelValue, so the live
        // file carries no units.
        values += std::to_string(sample.value[channel]) + "\t";
        noneMarked = noneMarked && !(flags & DbuPowerSample::kHighSpeed);
        allWithoutPc = allWithoutPc && (flags & DbuPowerSample::kPcUnknown);
        allPcKnownOrNone =
            allPcKnownOrNone && (flags & (DbuPowerSample::kPcUnknown | DbuPowerSample::kPcKnown));
    }
    // The status and pc columns come before the value columns, but they can only be decided once
    // every channel has been seen. That is why the values are collected in `values` first.
    if (HasPcColumn())
    {
        row += noneMarked ? "X\t" : " \t";
        if (allWithoutPc)
            row += LoadStr(DbuPowerText::kNoPc) + "\t";
        else if (allPcKnownOrNone)
        {
            AppendPowerPcText(row, sample.pc, pcSize);
            row += "\t";
        }
        else
            row += "----\t";
    }
    return row + values + "\n";
}

// For the live file, a false result with `cancelled` false means the dialog succeeded but the file
// could not be created.
bool DbuPowerKeeper::AskFileName(bool live, std::string& path, bool& cancelled)
{
    cancelled = false;
    DfFileSaveRequest request;
    request.title = LoadStr(live ? DbuPowerText::kLiveDialogTitle : DbuPowerText::kSaveTitle);
    request.defaultName = live ? LivePath() : DbuPowerDefaultFileName(sampling_);
    request.extension = "log";
    request.filter = LoadStr(DbuPowerText::kLogFileFilter);
    if (!DfFileSaveDialog(request, path))
    {
        cancelled = true;
        return false;
    }
    if (!live)
        // The saved file is written beside the chosen one and takes its place when whole: an
        // earlier file is not emptied before that.
        return true;
    // The chosen live file is truncated now, both to prove it can be written and to start it
    // empty.
    std::ofstream probe(path, std::ios::out | std::ios::trunc);
    return probe.is_open();
}

bool DbuPowerKeeper::WritePowerFile(const std::string& path)
{
    const uint32_t pcSize = FilePcSize();
    bool written = false;
    {
        // The stream is closed at the end of this block, before any warning is reported.
        GeReplacingOfstream file(path, std::ios::out);
        if (file.is_open())
        {
            file << GetHeader(false);
            // Copied under the lock a chunk at a time, written outside it: the updater stores
            // the samples that keep arriving meanwhile. What was held when the save began is
            // written, less what the log dropped (or a clear took) since.
            uint64_t next = 0;
            uint64_t end = 0;
            {
                DbuLogKeeperLock lock(*this);
                next = GetFirstSequence();
                end = next + GetEntryCount();
            }
            std::vector<DbuPowerEntry> chunk;
            chunk.reserve(kPowerSaveChunk);
            std::string rows;
            while (next < end && file.good())
            {
                chunk.clear();
                {
                    DbuLogKeeperLock lock(*this);
                    const uint64_t first = GetFirstSequence();
                    // After a clear, the new first sequence plus the count can fall below `next`,
                    // and the loop stops. A log that only dropped old entries instead moves `next`
                    // up to its new first entry.
                    if (first + GetEntryCount() < next)
                        break; // cleared since: the numbering began again
                    next = std::max(next, first);
                    for (; next < end && chunk.size() < kPowerSaveChunk; ++next)
                    {
                        DbuPowerEntry entry;
                        // An entry that GetEntry can no longer return is skipped rather than
                        // written as a blank row.
                        if (GetEntry(next, entry))
                            chunk.push_back(entry);
                    }
                }
                rows.clear();
                for (const DbuPowerEntry& entry : chunk)
                    // An entry whose every value belongs to removed channels is left out.
                    if (entry.valueMask == 0 || (entry.valueMask & ~entry.removedMask) != 0)
                        AppendEntry(rows, entry, pcSize);
                file << rows;
            }
            // Finish gives the result of the whole write, which decides whether the cannot-write
            // warning below is reported.
            written = file.Finish();
        }
    }
    if (!written)
        ReportWarning((ResFormat(DbuPowerText::kCannotWrite) % path).Str());
    return written;
}

void DbuPowerKeeper::SaveToFile()
{
    std::string path;
    if (UxUsingModeIsTesting())
    {
        path = kPowerSaveVariable;
        std::string error;
        // UxExpandSingleArgVars replaces the variable in `path`. An empty result counts as a
        // failure.
        if (!UxExpandSingleArgVars(path, false, error) || path.empty())
        {
            ReportWarningF("Failed to expand %s variable", kPowerSaveVariable);
            return;
        }
        WritePowerFile(path);
        return;
    }
    SaveWithDialog();
}

bool DbuPowerKeeper::SaveWithDialog()
{
    std::string path;
    bool cancelled = false;
    // For a save, AskFileName returns false only on cancel, so any other outcome goes on to write.
    if (!AskFileName(false, path, cancelled) && cancelled)
        return false;
    return WritePowerFile(path);
}

void DbuPowerKeeper::SetLiveFile(const std::string& path)
{
    // Both fields change under liveMutex_, so LivePath and LiveFileName never see a path and a
    // name from different calls.
    std::lock_guard lock(liveMutex_);
    livePath_ = path;
    liveFileName_ = PowerFileNameOf(path);
}

std::string DbuPowerKeeper::LivePath() const
{
    std::lock_guard lock(liveMutex_);
    return livePath_;
}

std::string DbuPowerKeeper::LiveFileName() const
{
    std::lock_guard lock(liveMutex_);
    return liveFileName_;
}

// `create` truncates the file instead of appending to it. `headerWritten` clears the
// pending-header flag, but only when the file opened, so after a failure the header is still owed.
void DbuPowerKeeper::WriteLive(const std::string& text, bool create, bool headerWritten)
{
    std::string path;
    {
        std::lock_guard lock(liveMutex_);
        // The mutex is held from the open through the write, so text from concurrent callers is
        // not interleaved and the path cannot change midway.
        std::ofstream stream(livePath_,
                             create ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
        if (stream.is_open())
        {
            stream << text;
            if (headerWritten)
                liveHeaderPending_.store(false);
            return;
        }
        // The path is copied while the lock is held; LiveFailed then runs after the lock is
        // released.
        path = livePath_;
    }
    LiveFailed(path);
}

void DbuPowerKeeper::LiveFailed(const std::string& path)
{
    // Disabling live first stops BeforeConvert and OnAfterClear from writing again.
    liveEnabled_.store(false);
    // The live client held the capture on for the file: nothing writes it now.
    if (liveClient_)
        liveClient_->Request(false);
    ReportWarning((ResFormat(DbuPowerText::kLiveCannotWrite) % path).Str());
}

void DbuPowerKeeper::ChooseLiveFile()
{
    std::string path;
    if (UxUsingModeIsTesting())
    {
        // In testing mode the live file is a fixed name under the TEST_CORE_DIR folder, and no
        // dialog is shown.
        const char* folder = std::getenv("TEST_CORE_DIR");
        if (!folder)
        {
            ReportWarningF("Failed to find TEST_CORE_DIR environment variable");
            return;
        }
        path = std::string(folder) + kPowerTestLiveFile;
    }
    else
    {
        bool cancelled = false;
        const bool created = AskFileName(true, path, cancelled);
        if (cancelled)
            return;
        if (!created)
        {
            LiveFailed(path);
            return;
        }
    }
    // The header is built before liveMutex_ is taken.
    const std::string header = GetHeader(true);
    {
        std::lock_guard lock(liveMutex_);
        std::ofstream stream(path, std::ios::out | std::ios::trunc);
        if (stream.is_open())
        {
            // The stored path only changes once the new file has opened. A file that fails to open
            // leaves the earlier live path in place before LiveFailed runs.
            livePath_ = path;
            liveFileName_ = PowerFileNameOf(path);
            stream << header << LoadStr(DbuPowerText::kLiveChosen);
            liveHeaderPending_.store(false);
            return;
        }
    }
    LiveFailed(path);
}

void DbuPowerKeeper::SetLiveEnabled(bool on)
{
    liveEnabled_.store(on);
    // Stores the current show-time setting, which NoteShowTimeChange later compares against.
    rememberedShowTime_ = GetShowTime();
    if (liveClient_)
        liveClient_->Request(on);
    // The on or off note is appended to the current live file, even when the file has just been
    // turned off.
    WriteLive(LoadStr(on ? DbuPowerText::kLiveOn : DbuPowerText::kLiveOff), false, false);
}

void DbuPowerKeeper::ClearLiveFile()
{
    // Truncates the live file and writes a fresh header and the current on or off note. Passing
    // true for `headerWritten` clears any pending header.
    WriteLive(GetHeader(true) + LoadStr(liveEnabled_.load() ? DbuPowerText::kLiveOn : DbuPowerText::kLiveOff),
              true, true);
}

void DbuPowerKeeper::NoteShowTimeChange()
{
    if (liveEnabled_.load() && GetShowTime() != rememberedShowTime_)
    {
        rememberedShowTime_ = GetShowTime();
        // The next batch of live samples starts with a repeated header.
        liveHeaderPending_.store(true);
    }
}

void DbuPowerKeeper::AppendLiveSamples(const DbuPowerSample* samples, uint32_t count)
{
    const uint32_t pcSize = FilePcSize();
    std::string rows;
    // exchange takes the pending flag atomically, so only one batch writes the header.
    if (liveHeaderPending_.exchange(false))
        rows = GetHeader(true);
    for (uint32_t index = 0; index < count; ++index)
        rows += FormatLiveRow(samples[index], pcSize);
    WriteLive(rows, false, false);
}

void DbuPowerKeeper::BeforeConvert(const DbuPowerSample* samples, uint32_t count)
{
    // Batches arrive here raw, before they are converted into entries, so the live file receives
    // even samples the keeper later drops.
    if (liveEnabled_.load() && count != 0)
        AppendLiveSamples(samples, count);
}

void DbuPowerKeeper::OnAfterClear()
{
    if (!liveEnabled_.load())
        return;
    // A clear only appends a reset note; rows written earlier stay in the live file.
    WriteLive(LoadStr(DbuPowerText::kLiveReset), false, false);
}
