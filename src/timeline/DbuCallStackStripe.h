#pragma once
// The call-stack stripe: the call-stack log drawn as nested calls over time, one lane per call
// depth (lane 0, the outermost frame, at the bottom), each call a box from its entry to its
// return labelled with the function's name, discontinuities as red lines. The boxes of the
// visible range are computed off the user-interface thread: part 1 asks the log on a two-part
// executor's work side, part 2 applies the result on its completion side (the user-interface
// thread's idle chores), and a newer range cancels the computation it supersedes. The stripe
// also gives the call under the mouse as a tool tip, goes to a call's source, shows each call's
// duration on request and saves the log as "CallGraph.log".
#include "timeline/DbuGraphWindowStripe.h"

#include <cstddef>
#include <memory>
#include <string>

class DbuCallStackLog;

namespace Ed::AsyncWorker
{
class TwoPartExecutor;
}

// Makes the host's wait for a library's background work (after what was installed before) also
// wait for the call-stack stripes' computations; once per process, after every other
// installation of such a wait.
void DbuWatchCallStackStripeWork();

class DbuCallStackStripe final : public DbuGraphWindow::Stripe
{
public:
    // Over the process-wide log, computing on the framework's thread pool and idle chores.
    explicit DbuCallStackStripe(DbuGraphWindow& window);
    // Over a log the caller keeps alive longer than the stripe and any computation it started,
    // computing on the given executor (the process's helper when null).
    DbuCallStackStripe(DbuGraphWindow& window, DbuCallStackLog& log,
                       std::shared_ptr<Ed::AsyncWorker::TwoPartExecutor> executor);
    // Cancels a pending computation: a result that arrives later is never applied.
    ~DbuCallStackStripe() override;

    static std::string Key() { return "CallStack"; }
    static std::wstring Description();

    bool HasData() override;
    DbuTimeRange GetDataTimeRange() override;
    bool Initialize() override { return true; }
    std::wstring GetDescription() const override { return Description(); }
    std::string GetKey() const override { return Key(); }
    int GetHeight() override;
    int GetLabelWidth() override;
    int GetClock() const override;
    bool Poll() override;
    bool HasToolTipAt(int x, int y, GdiRect& rect) override;
    std::string GetTooltip(int x, int y) override;
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip) override;
    void OnFontsChanged() override;
    void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) override;
    void OnContextCommand(int x, int y, int id) override;
    void OnDoubleClick(int x, int y) override;
    uint64_t PixelToTime(int x) const override;
    bool FindNext(uint64_t from, uint64_t& out) override;
    bool FindPrevious(uint64_t from, uint64_t& out) override;

    // Whether a computation was started and has neither been applied nor cancelled.
    bool IsComputing() const;
    // The lanes of the last applied computation.
    int LaneCount() const;
    int LaneHeight() const;

    class Impl;

private:
    DbuCallStackStripe(DbuGraphWindow& window, std::nullptr_t);

    std::unique_ptr<Impl> impl_;
};
