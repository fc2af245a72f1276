#pragma once
// The data-sample list window "DRIVER_DATA_SAMPLE": one row per stored entry, oldest first, a time
// column and a column per sampled expression; a halt mark shows the halt text in the first
// expression column, a failed read "-". Its menu switches the log, clears it, switches each
// expression's hexadecimal display, saves DataSample.log and opens the set-up window; a double
// click marks the entry's time in the sampled-time window.
//
// The columns follow the sampled expressions: they are rebuilt whenever the set of sampled slots
// or their expressions change (not only their number). User-interface thread only; the one live
// window is the most recently made one.
#include "logs/DbuLogWindowSupport.h"
#include "norfra/UxFlatListWindowProvider.h"
#include "power/DbuDataSampleManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class DbuDataSampleWindowProvider final : public UxFlatListWindowProvider
{
public:
    static constexpr const char* kTypeName = "DRIVER_DATA_SAMPLE";

    DbuDataSampleWindowProvider();
    ~DbuDataSampleWindowProvider() override;

    // The live window, or null.
    static DbuDataSampleWindowProvider* Live();

    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    void AcknowledgeUpdate(uint64_t sequence) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    int64_t GetSelection() override;
    void SetSelection(int64_t row) override;
    void DoubleClick(int64_t row, int32_t column) override;

    // The manager's update: all rows, or the tail-following refresh.
    void OnManagerUpdate(bool full);
    bool IsLogOn() const { return logOn_; }

private:
    struct Column
    {
        uint32_t slot;
        DbuDataSampleSetupEntry entry;
    };

    // Rebuilds the columns when the sampled expressions changed; true when they did.
    bool SyncColumns();
    DbuDataSampleKeeper* Keeper() const;
    int64_t EntryCount() const;

    bool logOn_ = false;
    DbuLogRowSelection selection_;
    std::vector<Column> columns_;
    std::array<bool, DbuDataSample::kSlots> slotHasColumn_{};
    size_t columnCount_ = 1;
};

// The manager's requests, on the user-interface thread: nothing while no window is open.
void DbuDataSampleWindowUpdate(bool full);
bool DbuDataSampleWindowIsOpen();
