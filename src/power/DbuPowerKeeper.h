#pragma once
// The keeper of a power flavour: the log framework's entry store holding the probe's samples.
// An entry is a head word and up to 9 extra words (the pc when known, then one raw value per
// channel whose sample was read, in channel order):
//
//   bits 31 overflow (no channel data), 30 no pc known, 29 pc stored, 28 producer marker,
//   20-27 channels with a stored value, 12-19 channels removed since, 0-11 the word position.
//
// Bits 28 and 30 come from the flags of the sample's first channel that has a sample. Each
// channel has its own time index. The keeper is the feature manager of its flavour's category:
// while any client holds it on, the probe captures and the keeper stores.
#include "logs/DbuLogKeeperContainer.h"
#include "runtime/DbuFeatureManager.h"
#include "trace/power/DbuPowerProbeApi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DbuFeatureClient;
class DbuPowerManager;

// One decoded entry.
struct DbuPowerEntry
{
    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    bool overflow = false;
    // The sample lacked the producer's marker.
    bool mark = false;
    bool pcValid = false;
    bool noPc = false;
    uint32_t valueMask = 0;
    uint32_t removedMask = 0;
    uint32_t value[DbuPowerSample::kChannels] = {};
};

class DbuPowerKeeper : public DbuLogKeeperContainer<DbuPowerSample>, public DbuFeatureManager
{
public:
    static constexpr uint32_t kChannels = DbuPowerSample::kChannels;
    // The most entries a power keeper holds, and the timeline's points per channel.
    static constexpr uint32_t kPowerLogLimit = 1000000;
    static constexpr uint32_t kOverflowHead = 0x80000000;
    static constexpr uint32_t kNoPcBit = 1u << 30;
    static constexpr uint32_t kPcBit = 1u << 29;
    static constexpr uint32_t kMarkerBit = 1u << 28;
    static constexpr uint32_t kValueShift = 20;
    static constexpr uint32_t kRemovedShift = 12;

    DbuPowerKeeper(bool sampling, DbuPowerManager* manager);
    ~DbuPowerKeeper() override;

    // False when the entry is not (or no longer) held.
    bool GetEntry(uint64_t sequence, DbuPowerEntry& entry) const;
    // The entry `row` places after the oldest one held.
    bool GetEntryAtRow(uint64_t row, DbuPowerEntry& entry) const;
    // The channel's entries from the last one before `from` through the first one after `to`,
    // overflows left out; nothing when `to` is before `from`.
    void CollectChannelEntries(uint32_t channel, Dbu::Trace::Timestamp from, Dbu::Trace::Timestamp to,
                               std::vector<DbuPowerEntry>& entries) const;
    // The time of the oldest entry less the longest measuring time of the channels (as ticks),
    // when it is longer than that; false when the keeper holds nothing.
    bool GetDataStartTime(Dbu::Trace::Timestamp& time) const;
    // Marks every held entry with a value of the channel as removed and empties its index.
    void RemoveSource(uint32_t channel) override;
    void RestoreChannel(uint32_t channel);
    bool IsChannelRemoved(uint32_t channel) const;
    bool HasPcColumn() const { return !sampling_; }
    // Clients of the keeper's category that are on.
    int GetFeatureUseCount() const { return Count(); }
    // The next live append starts with a header (a channel's unit changed).
    void SetLiveHeaderPending() { liveHeaderPending_.store(true); }
    bool IsLiveHeaderPending() const { return liveHeaderPending_.load(); }

    // The feature switch: the probe's capture and the keeper's recording follow it.
    bool SetActive(bool on) override;

    // --- files (DbuPowerKeeperFiles.cpp)
    //
    // The saved file holds what the keeper holds; the live file gets every sample as it arrives
    // while live logging is on, whatever the keeper holds, and stays when the session ends.
    // Saving copies the entries under the keeper lock a chunk at a time and writes outside it,
    // under a temporary name beside the chosen file that takes its place once written whole.
    // The live file is opened, written and closed by each live operation, one at a time (the
    // updater's appends and the window's commands share it).

    // The window's save: in an automated test run to $POWER_LOG_SAVE_NAME$, else where the
    // save dialog says.
    void SaveToFile() override;
    // The save through the save dialog in any host mode; false when nothing was written.
    bool SaveWithDialog();
    // False, reported with the path, when the file cannot be written; an earlier file of that
    // name is then left as it was.
    bool WritePowerFile(const std::string& path);
    // The saved (or, `live`, the live) file's header lines.
    std::string GetHeader(bool live) const;
    // One saved row, its line end included; `pcSize` bytes of the pc are shown.
    std::string FormatEntry(const DbuPowerEntry& entry, uint32_t pcSize) const;
    void AppendEntry(std::string& out, const DbuPowerEntry& entry, uint32_t pcSize) const;
    // One live row of a sample: raw values, the time as the raw tick count.
    std::string FormatLiveRow(const DbuPowerSample& sample, uint32_t pcSize) const;
    // The save dialog (the live file's with `live`): false and `cancelled` when the user
    // cancelled; for the live file false when it cannot be created.
    bool AskFileName(bool live, std::string& path, bool& cancelled);
    // The list window's live commands: choose the file, switch live logging, start the file
    // again. Every live file that cannot be opened switches live logging off, its feature
    // client too, and is reported with its path.
    void ChooseLiveFile();
    void SetLiveEnabled(bool on);
    void ClearLiveFile();
    bool IsLiveEnabled() const { return liveEnabled_.load(); }
    void SetLiveFile(const std::string& path);
    std::string LivePath() const;
    std::string LiveFileName() const;
    // The time or cycles choice changed: a live file gets a new header before its next rows.
    void NoteShowTimeChange();

    void StoreSettings() override;
    void LoadSettings() override;
    void Initialise() override;
    std::string Name() const override { return sampling_ ? "Power Sample" : "Power Log"; }

protected:
    void BeforeConvert(const DbuPowerSample* samples, uint32_t count) override;
    void ConvertRecords(const DbuPowerSample* samples, uint32_t count) override;
    // The log's reset (kernel notification 2): a live file notes it.
    void OnAfterClear() override;
    // Per channel with a stored value its index, and the global index (the newest entry of a
    // tick takes it).
    // An entry belongs to every channel it carries a value of.
    bool IsOfSource(uint32_t head, uint32_t channel) const override;
    void OnEntryAdded(uint32_t head, uint64_t ticks, uint64_t sequence) override;

private:
    // Appends `text` to the live file (or, `create`, writes it anew), under liveMutex_; a header
    // written clears the pending one. A file that cannot be opened fails live logging (LiveFailed).
    void WriteLive(const std::string& text, bool create, bool headerWritten);
    // A live file that cannot be opened: live logging and its client off, the path reported.
    // Outside liveMutex_.
    void LiveFailed(const std::string& path);
    void AppendLiveSamples(const DbuPowerSample* samples, uint32_t count);
    // The pc's width in files: the power manager's, 4 bytes before a channel gave one.
    uint32_t FilePcSize() const;

    const bool sampling_;
    DbuPowerManager* manager_;
    std::array<std::atomic<bool>, kChannels> removed_{};
    std::atomic<bool> liveHeaderPending_{false};
    std::atomic<bool> liveEnabled_{false};
    std::unique_ptr<DbuFeatureClient> liveClient_;
    mutable std::mutex liveMutex_;
    std::string livePath_;
    std::string liveFileName_;
    bool rememberedShowTime_ = true;
};

// The head word and the extra words of a sample's entry; answers the extra-word count (at most
// 9). The keeper's updater stores it; exposed for the store's readers and tests.
uint32_t DbuPowerEncode(const DbuPowerSample& sample, uint32_t& head, uint32_t (&extra)[9]);
// Decodes an entry read with up to 10 words (the delta word first); the time is left alone.
void DbuPowerDecode(uint32_t head, const uint32_t* words, uint32_t wordCount, DbuPowerEntry& entry);
// The flavour's feature names: its category, its log and graph clients.
const char* DbuPowerCategory(bool sampling);
const char* DbuPowerLogClientName(bool sampling);
const char* DbuPowerGraphClientName(bool sampling);
// A power sample's time: microseconds below 5 ms, milliseconds with one decimal from there.
std::string DbuPowerSampleTimeText(Dbu::Trace::Timestamp time);
// The flavour's default name of a saved file: "PowerLog.log" or "PowerSample.log".
const char* DbuPowerDefaultFileName(bool sampling);
