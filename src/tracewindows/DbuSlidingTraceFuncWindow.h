#pragma once
// The function-level view of a sliding trace: one row per call, interrupt, return point and
// discontinuity, with its time, address and the function name indented by call depth. The
// window keeps the rows between two source positions, made by reading items and running them
// through a call-sequence decoder. The framework scrolls it by time: its navigation value is a
// row's tick count, not a source ordinal.
//
// User-interface thread only. The static operations act on the window constructed last and do
// nothing while there is none.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxSlidingListWindowProvider.h"
#include "trace/DbuCallSequenceDecoder.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/Raw.h"
#include "tracewindows/DbuTraceCommands.h"

#include <cstdint>
#include <memory>
#include <vector>

class DbuSlidingTraceFuncWindow : public UxSlidingListWindowProvider,
                                  public DkNotifySubscriber,
                                  public DbuTraceCommands
{
public:
    // Items per read, and per step back.
    static constexpr int32_t kReadItems = 100;

    DbuSlidingTraceFuncWindow();
    ~DbuSlidingTraceFuncWindow() override;

    static DbuSlidingTraceFuncWindow* Window();
    // Selects the row of a time (none for an invalid one), opening the window first when asked.
    static void SelectSlidingFunctionTraceTime(Dbu::Trace::Timestamp time, bool open);
    static void RestartSlidingFunctionTrace();

    const std::vector<Dbu::Trace::Raw>& Rows() const { return rows_; }
    // The last row whose tick count is not above `ticks`; -1 for -1 or when none is.
    int32_t RowOfTime(int64_t ticks) const;

    // DbuTraceCommands: the commands of its context menu and double click; it has no mixed
    // display, find, settings or expressions.
    bool CanEnable() override;
    bool IsEnabled() override;
    void ToggleEnable() override;
    bool CanClear() override { return false; }
    void Clear() override;
    bool HasMixedMode() override { return false; }
    bool IsMixedMode() override { return false; }
    bool CanMixedMode() override { return false; }
    void ToggleMixedMode() override {}
    bool CanFind() override { return false; }
    void Find() override {}
    bool CanBrowse() override;
    bool IsBrowsing() override;
    void ToggleBrowse() override;
    bool CanSave() override { return false; }
    void Save() override {}
    bool CanSettings() override { return false; }
    void Settings() override {}
    bool CanExpressions() override { return false; }
    void Expressions() override {}
    void GetProgress(int32_t& position, int32_t& maximum) override { position = maximum = 0; }
    int32_t GetCore() override { return provider_ ? provider_->GetCoreIndex() : 0; }

    // UxListWindowProvider / UxListModel2
    void ShowWindow(bool show) override;
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool HandleChar(uint32_t character) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    // UxFlatListModel
    int64_t NumberOfRows() override { return state_.rows; }
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void DoubleClick(int64_t row, int32_t column) override;
    // UxSlidingListModel
    void GetState(SlidingWindowState& state) override { state = state_; }
    int32_t GetCurrentRow(int64_t& ticks) override;
    int32_t SetCurrentRow(int32_t row, int64_t& ticks) override;
    int32_t FetchForward(int32_t count, int32_t unused, SlidingWindowState& state) override;
    int32_t FetchBackward(int32_t count, int32_t dropRows, SlidingWindowState& state) override;
    void NavigateToOrdinal(int64_t value, int32_t count, int32_t& anchor, SlidingWindowState& state) override;
    void NavigateToFraction(double fraction, int32_t count, int32_t& anchor,
                            SlidingWindowState& state) override;
    // DkNotifySubscriber
    void Notify(uint8_t code) override;

private:
    int32_t ReadRowsForward(DbuSlidingTracePosition& position, int32_t wanted,
                            std::vector<Dbu::Trace::Raw>& rows);
    int32_t ReadRowsBackward(std::unique_ptr<DbuSlidingTracePosition>& position, int32_t wanted, int32_t keep,
                             std::unique_ptr<DbuSlidingTracePosition>& newFirst,
                             std::vector<Dbu::Trace::Raw>& rows);
    void NormaliseDepth();
    void UpdateState();
    void Reload(std::unique_ptr<DbuSlidingTracePosition> position, int32_t count, int32_t& anchor);
    void BrowseSync();
    std::string FunctionName(uint32_t pc);

    DbuSlidingTraceProvider* provider_;
    DbuCallSequenceDecoder decoder_;
    std::unique_ptr<DbuSlidingTracePosition> first_;
    std::unique_ptr<DbuSlidingTracePosition> next_;
    int32_t selectedRow_ = -1;
    int64_t selectedTime_ = -1;
    std::vector<Dbu::Trace::Raw> rows_;
    DkZoneId codeZone_ = 0;
    bool stripe_ = false;
    bool atStart_ = true;
    bool atEnd_ = true;
    SlidingWindowState state_;
};
