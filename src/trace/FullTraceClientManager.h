#pragma once
// The feature managers of full trace, one per core for the primary and one for the extra
// trace: the trace tool bar, instruction counts, profiling and the call-stack log each hold
// the feature on through a client of its own, and capture stays on while any of them does.
#include "runtime/DbuFeatureManager.h"

#include <cstdint>

class FullTraceClientManager : public DbuFeatureManager
{
public:
    // The manager of core `core`'s primary (or extra) full-trace category.
    FullTraceClientManager(int32_t core, bool extra);

    // Switches the capture of the core's provider; false when there is none.
    bool SetActive(bool on) override;

    int32_t Core() const { return core_; }
    bool Extra() const { return extra_; }

private:
    int32_t core_;
    bool extra_;
};

// The extra trace's manager.
class FullTraceExtraClientManager : public FullTraceClientManager
{
public:
    explicit FullTraceExtraClientManager(int32_t core) : FullTraceClientManager(core, true) {}
};
