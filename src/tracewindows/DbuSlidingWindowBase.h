#pragma once
// What the sliding trace and sliding function-trace windows share: the source they read (the
// current core's primary sliding source) and its code zone, the state they report to the
// framework, their stripes and browse colours, the enable and browse commands, the context
// menu drawn from a command table, and how they follow the target: frozen while it runs, back
// at the end of the trace once it stops.
//
// User-interface thread only; kernel notifications come from other threads, so the base is made
// unsubscribed and each window subscribes once it is whole and unsubscribes first as it goes.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxColor.h"
#include "norfra/UxSlidingListWindowProvider.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "tracewindows/DbuTraceCommandSupport.h"
#include "tracewindows/DbuTraceCommands.h"

#include <cstdint>
#include <span>
#include <vector>

class DbuSlidingWindowBase : public UxSlidingListWindowProvider,
                             public DkNotifySubscriber,
                             public DbuTraceCommands
{
public:
    DbuSlidingTraceProvider* Provider() const { return provider_; }

    // DbuTraceCommands
    bool CanEnable() override;
    bool IsEnabled() override;
    bool IsBrowsing() override;
    int32_t GetCore() override;

    // UxListWindowProvider / UxListModel2
    void ShowWindow(bool show) override;
    bool GetListSpec(ListSpec& spec) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    // UxFlatListModel
    int64_t NumberOfRows() override { return state_.rows; }
    void DoubleClick(int64_t row, int32_t column) override;
    // UxSlidingListModel
    void GetState(SlidingWindowState& state) override { state = state_; }

protected:
    DbuSlidingWindowBase();

    virtual std::span<const DbuTraceMenuEntry> Menu() const = 0;
    // The background of the row or item at `index`: the stripe colour when its evenness equals
    // the stripe flag; browse mode has colours of its own.
    UxColorRef StripeBackground(int64_t index);
    // False, with the empty state copied out, when a navigation has nothing to read.
    bool CanNavigate(SlidingWindowState& state);
    // Notice codes 1 (the target runs: freeze) and 0 (it stopped: thaw and go to the end), run on
    // the user-interface thread for the window `current` names by then (kernel notices may come
    // on the kernel's threads, and the window may be gone meanwhile).
    static void FollowTarget(uint8_t code, DbuSlidingWindowBase* (*current)());

    DbuSlidingTraceProvider* provider_;
    DkZoneId codeZone_ = 0;
    // Flips as rows leave the front so that every row keeps its stripe colour.
    bool stripe_ = false;
    SlidingWindowState state_;
};
