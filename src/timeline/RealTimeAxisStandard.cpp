/*
 * Specialises the standard axis for windows measured only in seconds. A Kind row fixes each
 * window's initial zoom, the length of its own zoom table, the unit its labels start from and its
 * storage keys. The zoom menu offers every third seconds level, and the unit menu offers a single
 * ticked entry. Unit menu ids are swallowed before the base class sees them.
 */
#include "timeline/RealTimeAxisStandard.h"

#include "norfra/UxText.h"
#include "runtime/ResString.h"

namespace
{

constexpr uint32_t kSecondsAxisZoomInText = 25788;
constexpr uint32_t kSecondsAxisZoomOutText = 25789;
constexpr uint32_t kSecondsAxisSecondsText = 25871;
constexpr int kSecondsAxisFirstZoomId = 5;
constexpr uint64_t kSecondsAxisMicrosInSecond = 1'000'000;
constexpr uint64_t kSecondsAxisMicrosInMilli = 1'000;

} // namespace

SecondsOnlyTimeAxis::SecondsOnlyTimeAxis(DbuGraphWindow& window, const Kind& kind)
    : TimeAxisStandard(window, kind.initialZoom), kind_(kind)
{
}

std::string SecondsOnlyTimeAxis::OwnLevelLabel(int level) const
{
    static constexpr const char* kUnits[] = {" us", " ms", " s", "k s", "M s"};
    static constexpr int kDigits[] = {1, 2, 5};
    static constexpr int kDecades[] = {1, 10, 100};
    // Nine levels make one unit. With firstOwnUnit 0, level 4 gives index 4, unit " us" and value
    // 2*10, so "20 us". With firstOwnUnit 1, level 0 gives index 9, so "1 ms".
    const int index = level + 9 * kind_.firstOwnUnit;
    const int unit = std::min(index / 9, 4);
    const int value = kDigits[index % 3] * kDecades[(index % 9) / 3];
    return std::to_string(value) + kUnits[unit];
}

void SecondsOnlyTimeAxis::AddZoomMenuItems(std::vector<DbuGraphMenuItem>& items) const
{
    const int level = GetZoomLevel();
    items.push_back({LoadStrW(kSecondsAxisZoomInText), 3, level != 0, false});
    items.push_back({LoadStrW(kSecondsAxisZoomOutText), 4, level < kind_.ownLevels - 1, false});
    items.push_back({L"", 0, true, false});
    // Entry k selects level 3k and carries id 5+k, which the base OnMenuCommand maps back through
    // 3*(id-5). For the sampled kind (42 own levels), entry 13 would select level 39, past the 37
    // seconds levels, so it is disabled.
    for (int k = 0; 3 * k < kind_.ownLevels; ++k)
    {
        const int selected = 3 * k;
        const bool exists = selected < kSecondsLevels;
        const std::string label = exists ? SecondsLevelLabel(selected) : OwnLevelLabel(selected);
        items.push_back({UxM2U(label), kSecondsAxisFirstZoomId + k, exists, exists && selected == level});
    }
}

void SecondsOnlyTimeAxis::AddUnitMenuItems(std::vector<DbuGraphMenuItem>& items) const
{
    items.push_back({LoadStrW(kSecondsAxisSecondsText), 1, true, true});
}

void SecondsOnlyTimeAxis::OnMenuCommand(int id)
{
    // The unit is always seconds: choosing it changes nothing, and there is no cycles entry.
    if (id == 1 || id == 2)
        return;
    TimeAxisStandard::OnMenuCommand(id);
}

void SecondsOnlyTimeAxis::SaveState(UxContentStorage& storage) const
{
    storage.Save(2, kind_.zoomKey, GetZoomLevel());
    storage.Save(1, kind_.scrollKey, GetOrigin());
}

void SecondsOnlyTimeAxis::RestoreState(const UxContentStorage& storage)
{
    int zoom = kind_.initialZoom;
    storage.Restore(kind_.zoomKey, zoom, kind_.initialZoom);
    SetZoomLevel(zoom);
    uint64_t origin = 0;
    storage.Restore(kind_.scrollKey, origin, 0);
    SetOrigin(origin);
    // Setting the current level again passes the restored origin through SetZoomLevel's alignment
    // to the step.
    SetZoomLevel(GetZoomLevel());
}

std::string SecondsOnlyTimeAxis::CyclesLabel(uint64_t step) const
{
    const uint64_t micros = CycleCountAt(step);
    // 2,000,000 gives "2s", 1,500,000 gives "1500ms" and 999 gives "999us"; zero falls through to
    // "0us".
    if (micros >= kSecondsAxisMicrosInSecond && micros % kSecondsAxisMicrosInSecond == 0)
        return std::to_string(micros / kSecondsAxisMicrosInSecond) + "s";
    if (micros >= kSecondsAxisMicrosInMilli && micros % kSecondsAxisMicrosInMilli == 0)
        return std::to_string(micros / kSecondsAxisMicrosInMilli) + "ms";
    return std::to_string(micros) + "us";
}
