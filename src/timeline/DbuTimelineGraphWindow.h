#pragma once
// The timeline window: the graph window of the target's logs and call stack over CPU time, with
// the standard time axis at 10k cycles or 100 us per step, refreshed by its timer and told of
// font changes by the host's font database.
#include "norfra/UxFontDb.h"
#include "timeline/DbuGraphWindow.h"

class DbuTimelineGraphWindow : public DbuGraphWindow, public UxFontDbEvent::Handler
{
public:
    static constexpr int kInitialZoom = 12;
    static constexpr int kTimerId = 1;
    static constexpr unsigned kTimerPeriodMs = 100;

    DbuTimelineGraphWindow();
    ~DbuTimelineGraphWindow() override;

    virtual void OnTimer(int id);
    virtual void OnDestroy();
    // What the docking frame does once the view exists: fonts, scroll bars and the first
    // refresh, then the timer.
    void OnInitialUpdate();
    bool IsTimerRunning() const { return timerRunning_; }

    // WM_HELP: the window's help tag.
    void OnHelp();

    void OnFontDbEvent(const UxFontDbEvent& event) override;

private:
    bool timerRunning_ = false;
};
