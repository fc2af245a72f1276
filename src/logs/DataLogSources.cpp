#include "logs/DataLogSources.h"

#include "logs/DbuDataLogManager.h"
#include "logs/DbuLogCatchUp.h"
#include "trace/swo/TdJTagTraceSWO.h"

#include <chrono>
#include <mutex>
#include <optional>

namespace
{

// How long a change of the sources waits for what was captured before it; only a decoder that
// has stopped taking buffers makes it wait that long.
constexpr std::chrono::seconds kCapturedReportsLimit{30};

// The reports a halt fetched were sent under the comparators as they were then. They are converted
// before a source goes, or their rows would stay unmarked under its freed number (and pass to the
// next source of that number), and before a comparator serves another source, or their rows would
// be credited to that one.
void ConvertCapturedReports()
{
    DbuCatchUpWithCapture(kCapturedReportsLimit);
}

class DataLogDriverFace : public TdDataLogSources
{
public:
    int AddSource(const TdDataLogSourceRecord& source, int core) override
    {
        return DataLogAddSource(source, core);
    }
    void RemoveSource(int id, int core) override
    {
        ConvertCapturedReports();
        DataLogRemoveSource(id, core);
    }
    void MapComparators(const std::array<int, 4>& sources, int core) override
    {
        // The SWO decoder serves core 0. A comparator that serves no source keeps its own
        // number.
        if (core != 0)
            return;
        std::array<uint8_t, 4> ids{};
        for (size_t comparator = 0; comparator < ids.size(); ++comparator)
            ids[comparator] =
                static_cast<uint8_t>(sources[comparator] >= 0 ? sources[comparator] : comparator);
        std::lock_guard lock(mapMutex_);
        if (ids == mapped_)
            return;
        ConvertCapturedReports();
        TheSwoEngine().SetDataLogIds(ids);
        mapped_ = ids;
    }

private:
    std::mutex mapMutex_;
    // The map last handed to the decoder; every run programs the comparators again, mostly to
    // the same map.
    std::optional<std::array<uint8_t, 4>> mapped_;
};

DataLogDriverFace dataLogDriverFace;

} // namespace

int DataLogAddSource(const TdDataLogSourceRecord& source, int core)
{
    DataLogSourceInfo info;
    info.mode = source.mode;
    info.pcSizeInBytes = source.pcSize;
    info.baseAddress = source.baseAddress;
    info.baseAddressMask = source.mask;
    info.desc = source.name;
    const uint32_t id = DbuDataLogAddSource(info, core);
    return id == DbuDataLogManager::kNoSource ? -1 : static_cast<int>(id);
}

void DataLogRemoveSource(int id, int core)
{
    if (id >= 0)
        DbuDataLogRemoveSource(static_cast<uint32_t>(id), core);
}

std::vector<DataLogSource> DataLogSourcesOf(int core)
{
    std::vector<DataLogSource> sources;
    const DbuDataLogManager* manager = DbuDataLogManagerForCore(core);
    if (!manager)
        return sources;
    for (uint32_t id = 0; id < manager->SlotCount(); ++id)
    {
        DataLogSourceInfo info;
        if (!manager->GetSourceInfo(id, info))
            continue;
        TdDataLogSourceRecord record;
        record.mode = info.mode;
        record.pcSize = info.pcSizeInBytes;
        record.baseAddress = info.baseAddress;
        record.mask = info.baseAddressMask;
        record.name = info.desc;
        sources.push_back({static_cast<int>(id), record});
    }
    return sources;
}

void InstallDataLogSources()
{
    SetDataLogSources(&dataLogDriverFace);
}
