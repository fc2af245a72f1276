#pragma once
// The SWO trace provider: core 0's extra trace provider. Raw SWO bytes reach its queue in
// buffers; its worker has the SWO engine decode them into fragments of packet records, which
// the extra trace window lists in six columns.
#include "trace/DbuAnonymousTraceBuffer.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/etm/TdTraceSave.h"
#include "trace/swo/SwoPacketRecord.h"
#include "trace/swo/TdTraceSWODataProvider.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Raw SWO bytes as the probe delivered them, or the end-of-run marker (`inserted`).
class TdAnonymousTraceSWOBuffer : public DbuAnonymousTraceBuffer
{
public:
    static constexpr int32_t kKind = 0x53574F; // the engine's own word

    TdAnonymousTraceSWOBuffer(const uint8_t* bytes, uint32_t count, bool continuesPrevious, bool inserted)
        : DbuAnonymousTraceBuffer(kKind), data_(bytes, bytes + count), continuesPrevious_(continuesPrevious),
          inserted_(inserted)
    {
    }
    // Half the byte count: the provider's statistics weigh SWO bytes that way.
    int32_t GetLength() const override { return static_cast<int32_t>(data_.size() / 2); }
    const std::vector<uint8_t>& Data() const { return data_; }
    bool ContinuesPrevious() const { return continuesPrevious_; }
    bool Inserted() const { return inserted_; }

private:
    std::vector<uint8_t> data_;
    bool continuesPrevious_;
    bool inserted_;
};

// The records of one decoded buffer.
class TdTraceSWODataProviderFragment : public DbuTraceDataProviderFragment
{
public:
    TdTraceSWODataProviderFragment(bool continuesPrevious, std::vector<SwoPacketRecord> records);

    int32_t GetItemCount() const override { return static_cast<int32_t>(records_.size()); }
    // The record's six cells; a PC sample or data PC has its PC as location.
    bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                      bool* notCode) const override;
    int32_t GetBackendMemory() const override
    {
        return static_cast<int32_t>(records_.size() * sizeof(SwoPacketRecord));
    }
    const std::vector<SwoPacketRecord>& Records() const { return records_; }

private:
    std::vector<SwoPacketRecord> records_;
};

// The text form of a record (`FormatSwoRecord` modes):
//   1 no text, only the PC outputs; 2 and 6 the six cells joined by tabs; 3 fixed columns;
//   4 the text header; 5 the tab-separated header.
// `index` is the item number shown in the first cell.
std::string FormatSwoRecord(const SwoPacketRecord* record, uint64_t index, int mode, uint32_t* pc,
                            bool* hasPc);
// The n-th tab-terminated field of a text, or an empty text.
std::string GetTabField(const std::string& text, int field);

// The SWO trace window's settings: which SWO features the window asks for.
struct TdSwoTraceWindowSettings
{
    bool PcSampling = false;
    bool InterruptLogs = false;
    bool ForcedTimeStamps = false;
    bool EventCPI = false;
    bool EventEXC = false;
    bool EventSLEEP = false;
    bool EventLSU = false;
    bool EventFOLD = false;
};

class TdJTagTraceSWODataProvider : public TdTraceSWODataProvider
{
public:
    TdJTagTraceSWODataProvider();
    ~TdJTagTraceSWODataProvider() override;

    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    bool IsAvailable() override;
    bool IsCaptureOn() override { return collecting_.load(); }
    bool SetCaptureOn(bool on) override;
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override;
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string* scratch,
                         int32_t* scratchValue) override;
    bool HasFunctionTrace() override { return false; }
    // The SWO trace window settings, through the user command that opens them.
    bool OpenSettingsDialog() override;
    bool IsFindSuppressed() override { return false; }
    void StoreSettings(UxPersistentStorage& storage) override;
    void LoadSettings(UxPersistentStorage& storage) override;
    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override;

    TdSwoTraceWindowSettings GetWindowSettings() const;
    // Also hands the five event counter enables to the SWO engine.
    void SetWindowSettings(const TdSwoTraceWindowSettings& settings);
    bool HasUnsavedTrace() const { return save_.newTrace.load(); }
    void MarkUnsavedTrace() { save_.newTrace.store(true); }

    // With nothing stored, says so. Otherwise the trace save dialog chooses the range of items,
    // the form and the file, proposing what the last save chose, and the records are written
    // there; without a dialog to ask (no user interface) answers false, and the trace window
    // saves its rows itself.
    bool SaveTrace() override;
    const TdTraceSaveOptions& GetSaveSettings() const { return save_; }

private:
    void RequestClients(bool on);

    std::atomic<bool> collecting_{false};
    TdSwoTraceWindowSettings window_;
    // Kept for the session; no trace is new before the first decoded buffer.
    TdTraceSaveOptions save_{false};
};

// Session start: makes the provider and installs it as core 0's extra trace provider.
void CreateSwoTraceProvider();
// The installed SWO provider, or null.
TdJTagTraceSWODataProvider* SwoTraceProvider();
