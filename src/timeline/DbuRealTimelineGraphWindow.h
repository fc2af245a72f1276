#pragma once
// The real-time window (the host's memory usage over wall-clock time) and the sampled-time
// window (data and power sampling over the sampling clock): graph windows that count time in
// seconds only, refresh when the host is idle instead of on a timer, keep nothing of their view
// with the layout (they open at their axis's initial zoom, at time 0, with every kind shown),
// and are opened through their own docking factories and menu commands.
#include "norfra/UxFontDb.h"
#include "timeline/DbuGraphWindowFactory.h"

#include <string>

class DbuSecondsGraphWindow : public DbuGraphWindow, public UxFontDbEvent::Handler
{
public:
    DbuSecondsGraphWindow(bool sampledTime, bool realTime, const char* helpTag);
    ~DbuSecondsGraphWindow() override;

    // The host's idle turn: a refresh (itself throttled by the repaint interval).
    bool OnIdle();
    void OnInitialUpdate();
    // WM_HELP: the window's help tag.
    void OnHelp();
    bool SaveContent(UxContentStorage& storage) override;
    bool RestoreContent(const UxContentStorage& storage) override;
    void OnFontDbEvent(const UxFontDbEvent& event) override;

private:
    const char* helpTag_;
};

class DbuRealTimelineGraphWindow final : public DbuSecondsGraphWindow
{
public:
    DbuRealTimelineGraphWindow();
    ~DbuRealTimelineGraphWindow() override;
};

class DbuWallTimelineGraphWindow final : public DbuSecondsGraphWindow
{
public:
    DbuWallTimelineGraphWindow();
    ~DbuWallTimelineGraphWindow() override;
};

class DbuRealTimelineGraphWindowFactory final : public DbuGraphWindowFactory
{
public:
    static constexpr const char* kName = "DRIVER_REALTIMELINE_GRAPH";
    static constexpr uint32_t kCommandId = 37469;
    static constexpr int kTitleText = 25983;

    DbuRealTimelineGraphWindowFactory() : DbuGraphWindowFactory(kName, kTitleText, kCommandId, 3, {}) {}

protected:
    std::unique_ptr<DbuGraphWindow> MakeWindow() override;
    bool IsOwnWindow(const DbuGraphWindow& window) const override;
};

class DbuWallTimelineGraphWindowFactory final : public DbuGraphWindowFactory
{
public:
    static constexpr const char* kName = "DRIVER_WALLTIMELINE_GRAPH";
    static constexpr uint32_t kCommandId = 37457;
    static constexpr int kTitleText = 25984;

    DbuWallTimelineGraphWindowFactory() : DbuGraphWindowFactory(kName, kTitleText, kCommandId, 3, {}) {}

protected:
    std::unique_ptr<DbuGraphWindow> MakeWindow() override;
    bool IsOwnWindow(const DbuGraphWindow& window) const override;
};
