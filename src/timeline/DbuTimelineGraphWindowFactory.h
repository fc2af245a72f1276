#pragma once
// The docking factory of the timeline window, registered with the host under
// "DRIVER_TIMELINE_GRAPH": it makes the window, saves and restores its view with the layout,
// and answers where the host should put it when the layout has no place for it.
#include "norfra/UxDockWindows.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuTimelineGraphWindowFactory final : public UxPersistentDockWndFactory
{
public:
    static constexpr const char* kName = "DRIVER_TIMELINE_GRAPH";
    static constexpr uint32_t kCommandId = 37444;
    static constexpr int kPreferredPosition = 3;
    static constexpr int kTitleText = 25823;

    DbuTimelineGraphWindowFactory(uint32_t commandId, int preferredPosition,
                                  std::vector<std::string> neighbours);

    std::unique_ptr<UxDockedWindow> CreateDockedWindow() override;
    bool SaveContent(UxContentStorage& storage, UxDockedWindow& window) override;
    bool RestoreContent(const UxContentStorage& storage, UxDockedWindow& window) override;
    // The position, neighbour names and point for a window the layout has no place for.
    bool GetPreferedPosition(int& position, std::vector<std::string>& windows, int& x, int& y) const;
    uint32_t CommandId() const { return commandId_; }

private:
    uint32_t commandId_;
    int preferredPosition_;
    std::vector<std::string> neighbours_;
};

// The deliverable's timeline window: its factory registered from load to unload.
void DbuInstallTimelineWindow();
void DbuRemoveTimelineWindow();
