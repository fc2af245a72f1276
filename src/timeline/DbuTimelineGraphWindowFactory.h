#pragma once
// The docking factory of the timeline window, registered with the host under
// "DRIVER_TIMELINE_GRAPH" and opened by the host's menu command 37444. It is made by the first
// session start that offers a timeline stripe kind and lives until the library is unloaded.
#include "timeline/DbuGraphWindowFactory.h"

class DbuTimelineGraphWindowFactory final : public DbuGraphWindowFactory
{
public:
    static constexpr const char* kName = "DRIVER_TIMELINE_GRAPH";
    static constexpr uint32_t kCommandId = 37444;
    static constexpr int kPreferredPosition = 3;
    static constexpr int kTitleText = 25823;

    DbuTimelineGraphWindowFactory(uint32_t commandId, int preferredPosition,
                                  std::vector<std::string> neighbours)
        : DbuGraphWindowFactory(kName, kTitleText, commandId, preferredPosition, std::move(neighbours))
    {
    }

protected:
    std::unique_ptr<DbuGraphWindow> MakeWindow() override;
    bool IsOwnWindow(const DbuGraphWindow& window) const override;
};

// The three graph windows' factories, each made once on its kind's first registration
// (idempotent); the deliverable removes them all when it is unloaded.
void DbuEnsureTimelineWindowFactory();
void DbuEnsureSampledWindowFactory();
void DbuEnsureRealTimeWindowFactory();
// What a graph window joins or reaches while it goes is made when the library loads, before any
// factory, so that it outlives the windows the factories close while the library unloads.
void DbuInstallGraphWindows();
void DbuRemoveGraphWindows();
