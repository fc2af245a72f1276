#include "trace/DbuProfilingLink.h"

#include <atomic>

namespace
{

class IdleCoverage : public DbuCodeCoverage
{
public:
    bool IsCollecting() const override { return false; }
    void AddRange(uint64_t, uint64_t) override {}
};

DbuProfilingLink& DefaultLink()
{
    static DbuProfilingLink link;
    return link;
}

std::atomic<DbuProfilingLink*> installedProfilingLink{nullptr};

} // namespace

std::unique_ptr<DbuCodeCoverage> DbuProfilingLink::CreateCodeCoverage()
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
