#pragma once
// The places in a sliding trace that match a find request. The search is the source's; the
// window keeps, per core and window index, a result set that it grows on demand as the
// framework scrolls (forward or backward), running search steps under a cancellable progress
// bar until the asked number of results is found or the trace ends. The result sets outlive
// the windows. A double click shows the sliding trace window at the result.
//
// User-interface thread only.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxSlidingListWindowProvider.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "tracewindows/DbuSlidingTraceColumns.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TraceSearchRequest;

struct DbuSlidingFindResult
{
    std::unique_ptr<DbuSlidingTracePosition> position;
    std::vector<std::string> cells;
    bool hasPc = false;
    uint32_t pc = 0;
};

struct DbuSlidingFindResultSet
{
    SlidingWindowState state;
    std::unique_ptr<DbuSlidingTracePosition> cursor;
    std::unique_ptr<DbuSlidingSearch> search;
    std::unique_ptr<DbuSlidingTracePosition> forwardCursor;
    std::vector<DbuSlidingFindResult> results;

    // Deletes the results; the state becomes that of an empty set.
    void Reset();
};

class DbuSlidingTraceFindWindow : public UxSlidingListWindowProvider, public DkNotifySubscriber
{
public:
    explicit DbuSlidingTraceFindWindow(int32_t windowIndex);
    ~DbuSlidingTraceFindWindow() override;

    static DbuSlidingTraceFindWindow* Window(int32_t windowIndex);
    static const std::string& WindowName(int32_t windowIndex);
    static void SetWindowName(int32_t windowIndex, const std::string& name);
    // The result set of a core (0-7) and window index (0, 1); null outside them.
    static DbuSlidingFindResultSet* ResultSet(int32_t core, int32_t windowIndex);
    static void ResetAllResultSets();

    static void StartSlidingFind(const TraceSearchRequest& request, int32_t windowIndex);
    static void ResetSlidingFindResults(DbuSlidingTraceProvider* provider);
    static void RefreshSlidingFindWindow(int32_t windowIndex);

    DbuSlidingTraceProvider* Provider() const { return provider_; }
    DbuSlidingFindResultSet* Results() const { return set_; }

    // UxListModel2
    void Detach() override;
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    // UxFlatListModel
    int64_t NumberOfRows() override { return set_ ? set_->state.rows : 0; }
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void DoubleClick(int64_t row, int32_t column) override;
    // UxSlidingListModel
    void GetState(SlidingWindowState& state) override;
    int32_t GetCurrentRow(int64_t& ordinal) override;
    int32_t SetCurrentRow(int32_t row, int64_t& ordinal) override;
    int32_t FetchForward(int32_t count, int32_t unused, SlidingWindowState& state) override;
    int32_t FetchBackward(int32_t count, int32_t unused, SlidingWindowState& state) override;
    void NavigateToOrdinal(int64_t ordinal, int32_t count, int32_t& anchor,
                           SlidingWindowState& state) override;
    void NavigateToFraction(double fraction, int32_t count, int32_t& anchor,
                            SlidingWindowState& state) override;
    // DkNotifySubscriber
    void Notify(uint8_t code) override;

private:
    void Start(const TraceSearchRequest& request);
    void Bind(DbuSlidingTraceProvider* provider);
    bool Rebind();
    // Search steps from the set's cursor; answers the result records added.
    int32_t SearchForward(int32_t count);
    int32_t SearchBackward(int32_t count);
    void UpdateSetState();
    SlidingWindowState CurrentState() const;

    const int32_t windowIndex_;
    DbuSlidingTraceProvider* provider_ = nullptr;
    DbuSlidingTraceColumns columns_;
    std::unique_ptr<DbuSlidingTracePosition> current_;
    DbuSlidingFindResultSet* set_ = nullptr;
    UxColorRef base_ = 0;
    UxColorRef alternate_ = 0;
};
