#pragma once
// The instruction-trace list of a sliding trace source. The trace is unbounded, so the window
// holds one batch of items (a contiguous stretch the source keeps for it), expands it into rows
// and slides it as the framework scrolls by the source's ordinals. On top: the trace commands,
// a context menu, and four keys that scan the trace for the exit ('>') or entry ('<') of the
// loop the current item is in and for the next (']') or previous ('[') discontinuity.
//
// User-interface thread only. The static operations act on the window constructed last and do
// nothing while there is none. A discontinuity scan reads the trace on the framework's thread
// pool, a bounded step at a time; between the steps the user-interface thread moves its
// progress bar (which can cancel it) and, once it is over, reports it and shows where it ended.
#include "trace/DbuSlidingTraceProvider.h"
#include "tracewindows/DbuSlidingTraceColumns.h"
#include "tracewindows/DbuSlidingWindowBase.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class DbuSlidingTraceWindow : public DbuSlidingWindowBase
{
public:
    // Row kinds: source lines 0-99, further instruction lines 100-199, the instruction's own
    // row 254, a row of an item that is no executed instruction 255.
    static constexpr uint8_t kInstructionRow = 254;
    static constexpr uint8_t kMarkerRow = 255;
    // How far loop detection looks, and how many items one step of a discontinuity scan reads.
    static constexpr int32_t kLoopSearchLimit = 1000;
    static constexpr int64_t kScanStepItems = 200'000;

    DbuSlidingTraceWindow();
    ~DbuSlidingTraceWindow() override;

    static DbuSlidingTraceWindow* Window();
    static void ShowSlidingTraceAt(int32_t windowIndex, const DbuSlidingTracePosition* position, bool open);
    static void RefreshSlidingTraceWindow();
    static void UpdateSlidingTraceWindow();

    // A discontinuity scan was started and has not been reported yet.
    bool IsScanning() const { return scan_ != nullptr; }
    // Ends a running discontinuity scan without a report; its step on the pool is waited for.
    void StopScan();
    static void StopSlidingScans();

    const std::vector<Dbu::Trace::TraceItem>& Batch() const { return batch_; }
    const std::vector<uint8_t>& RowKinds() const { return kinds_; }
    const std::vector<int32_t>& RowItems() const { return rowItems_; }
    // The last row of a batch item (the last row of the list when no row has it).
    int32_t RowOfItem(int32_t item) const;

    // DbuTraceCommands
    void ToggleEnable() override;
    bool CanClear() override;
    void Clear() override;
    bool HasMixedMode() override { return true; }
    bool IsMixedMode() override;
    bool CanMixedMode() override { return !IsFrozen(); }
    void ToggleMixedMode() override;
    bool CanFind() override { return state_.rows > 0; }
    void Find() override;
    bool CanBrowse() override;
    void ToggleBrowse() override;
    bool CanSave() override;
    void Save() override;
    bool CanSettings() override;
    void Settings() override;
    bool CanExpressions() override;
    void Expressions() override;
    void GetProgress(int32_t& position, int32_t& maximum) override;

    // UxListWindowProvider / UxListModel2
    bool GetHelpTag(std::string& tag) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool HandleChar(uint32_t character) override;
    // UxFlatListModel
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    // UxSlidingListModel
    int32_t GetCurrentRow(int64_t& ordinal) override;
    int32_t SetCurrentRow(int32_t row, int64_t& ordinal) override;
    int32_t KeyNav(int32_t operation, int32_t unused, int32_t n) override;
    int32_t FetchForward(int32_t count, int32_t keepRow, SlidingWindowState& state) override;
    int32_t FetchBackward(int32_t count, int32_t droppableRows, SlidingWindowState& state) override;
    void NavigateToOrdinal(int64_t ordinal, int32_t count, int32_t& row, SlidingWindowState& state) override;
    void NavigateToFraction(double fraction, int32_t count, int32_t& row, SlidingWindowState& state) override;
    // DkNotifySubscriber
    void Notify(uint8_t code) override;

private:
    class DiscontinuityScan;

    std::span<const DbuTraceMenuEntry> Menu() const override;

    void RebuildColumns();
    // Rows of batch items [from, to), appended to the two vectors; answers how many were made.
    int32_t BuildRows(int32_t from, int32_t to, std::vector<uint8_t>& kinds,
                      std::vector<int32_t>& items) const;
    void RebuildAllRows();
    int32_t ItemOfRowForFetch(int32_t row) const;
    void UpdateState();
    void BrowseSync();
    void GoToOrdinal(int64_t ordinal);

    // Where the searches from the current item start; null when there is no current item.
    std::unique_ptr<DbuSlidingTracePosition> CurrentPosition();
    void LeaveLoop(bool forward);
    void FindDiscontinuity(bool forward);
    // The discontinuity scan's next step on the pool, and what the user-interface thread does
    // after each.
    void SubmitScanStep();
    void ScanStepDone();

    DbuSlidingBatchInfo info_;
    DbuSlidingTraceColumns columns_;
    std::vector<Dbu::Trace::TraceItem> batch_;
    std::vector<uint8_t> kinds_;
    std::vector<int32_t> rowItems_;
    std::shared_ptr<DiscontinuityScan> scan_;
};
