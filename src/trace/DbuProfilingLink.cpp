#include "trace/DbuProfilingLink.h"

#include <atomic>

namespace
{

// Without profiling there is nothing to keep: enabling changes nothing and files are refused.
class IdleCoverage : public DbuCodeCoverageApi
{
public:
    void Enable() override {}
    void Disable() override {}
    bool IsEnabled() const override { return false; }
    int16_t AddRange(uint64_t, uint64_t) override { return 0; }
    bool IsCovered(uint64_t) const override { return false; }
    int16_t Clear() override { return 0; }
    int16_t Save() override { return -1; }
    int16_t Load() override { return -1; }
};

DbuProfilingLink& DefaultLink()
{
    static DbuProfilingLink link;
    return link;
}

std::atomic<DbuProfilingLink*> installedProfilingLink{nullptr};

} // namespace

std::unique_ptr<DbuCodeCoverageApi> DbuProfilingLink::CreateCodeCoverage()
{
    return std::make_unique<IdleCoverage>();
}

void SetProfilingLink(DbuProfilingLink* link)
{
    installedProfilingLink = link;
}

DbuProfilingLink& ProfilingLink()
{
    DbuProfilingLink* link = installedProfilingLink;
    return link ? *link : DefaultLink();
}
