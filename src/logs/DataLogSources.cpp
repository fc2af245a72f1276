#include "logs/DataLogSources.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace
{

constexpr int kCores = 8;

struct CoreSources
{
    std::vector<DataLogSource> sources;
    int nextId = 1;
};

struct Sources
{
    std::mutex mutex;
    std::array<CoreSources, kCores> cores;
};

Sources& TheSources()
{
    static Sources sources;
    return sources;
}

bool ValidCore(int core)
{
    return core >= 0 && core < kCores;
}

class DriverFace : public TdDataLogSources
{
public:
    int AddSource(const TdDataLogSourceRecord& source, int core) override
    {
        return DataLogAddSource(source, core);
    }
    void RemoveSource(int id, int core) override { DataLogRemoveSource(id, core); }
};

DriverFace driverFace;

} // namespace

int DataLogAddSource(const TdDataLogSourceRecord& source, int core)
{
    if (!ValidCore(core))
        return -1;
    Sources& all = TheSources();
    std::lock_guard<std::mutex> lock(all.mutex);
    CoreSources& sources = all.cores[static_cast<size_t>(core)];
    const int id = sources.nextId++;
    sources.sources.push_back({id, source});
    return id;
}

void DataLogRemoveSource(int id, int core)
{
    if (!ValidCore(core))
        return;
    Sources& all = TheSources();
    std::lock_guard<std::mutex> lock(all.mutex);
    std::erase_if(all.cores[static_cast<size_t>(core)].sources,
                  [id](const DataLogSource& source) { return source.id == id; });
}

std::vector<DataLogSource> DataLogSourcesOf(int core)
{
    if (!ValidCore(core))
        return {};
    Sources& all = TheSources();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.cores[static_cast<size_t>(core)].sources;
}

void InstallDataLogSources()
{
    SetDataLogSources(&driverFace);
}
