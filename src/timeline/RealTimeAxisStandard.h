#pragma once
// The axes of the real-time and sampled-time windows: the standard axis held in seconds, with
// the window's own zoom menu, a single (ticked) seconds entry in the unit menu, its own keys for
// the saved position, and cycle labels written as durations in microseconds.
//
// A zoom entry selects every third seconds level of the standard axis, and is labelled with
// the step it selects; an entry past the last seconds level keeps the window's own label and is
// disabled, as choosing it would change nothing.
#include "timeline/TimeAxisStandard.h"

#include <string>

class SecondsOnlyTimeAxis : public TimeAxisStandard
{
public:
    struct Kind
    {
        int initialZoom;
        int ownLevels;         // the levels of the window's own zoom table
        int firstOwnUnit;      // 0: the table starts at 1 us, 1: at 1 ms
        const char* zoomKey;   // the saved zoom level
        const char* scrollKey; // the saved origin
    };

    SecondsOnlyTimeAxis(DbuGraphWindow& window, const Kind& kind);

    bool IsSeconds() const override { return true; }
    void AddZoomMenuItems(std::vector<DbuGraphMenuItem>& items) const override;
    void AddUnitMenuItems(std::vector<DbuGraphMenuItem>& items) const override;
    void OnMenuCommand(int id) override;
    void SaveState(UxContentStorage& storage) const override;
    void RestoreState(const UxContentStorage& storage) override;
    // "%us" of whole seconds, "%ums" of whole milliseconds, else "%uus": the count the standard
    // axis would write, read as microseconds.
    std::string CyclesLabel(uint64_t step) const override;

    // The label of level `level` of the window's own zoom table (a 1-2-5 sequence).
    std::string OwnLevelLabel(int level) const;
    int OwnLevels() const { return kind_.ownLevels; }

private:
    const Kind& kind_;
};

class RealTimeAxisStandard final : public SecondsOnlyTimeAxis
{
public:
    static constexpr Kind kKind{23, 33, 1, "RealTimelineZoom", "RealTimelineHScroll"};
    explicit RealTimeAxisStandard(DbuGraphWindow& window) : SecondsOnlyTimeAxis(window, kKind) {}
};

class WallTimeAxisStandard final : public SecondsOnlyTimeAxis
{
public:
    static constexpr Kind kKind{15, 42, 0, "SampledTimelineZoom", "SampledTimelineHScroll"};
    explicit WallTimeAxisStandard(DbuGraphWindow& window) : SecondsOnlyTimeAxis(window, kKind) {}
};
