#pragma once
// What every user breakpoint has in common, whatever its descriptor: it is a kernel user
// breakpoint and an owner of physical requests, it keeps its enabled and live states, and it
// turns enabling and disabling into applying and withdrawing its requests. Only a live
// breakpoint touches the probe; the session goes live once the debug file is loaded.
#include "breakpoints/DbpBreakHandler.h"
#include "kernelapi/DkUserBreakpointBase.h"
#include "norfra/UxPersistentStream.h"

#include <cstdint>
#include <string>

namespace Dbp
{

// The session-wide live flag: false until the breakpoints are first made live, never cleared.
bool IsBreakpointSystemLive();
void SetBreakpointSystemLive();

// The descriptor-independent face of a user breakpoint, for whoever handles breakpoints of
// every category alike (loading, refreshing, deleting).
class UserBreakpoint : public virtual DkUserBreakpointBase, public virtual BreakHandler
{
public:
    virtual bool IsLive() const = 0;
    // The flags the kernel passed when it created the breakpoint at a location.
    virtual void OnCreated(uint16_t flags) = 0;
    virtual bool Apply() = 0;
    virtual bool Withdraw() = 0;
    virtual void ReportHit(int32_t core) = 0;
    virtual bool SetEnabled(bool enable) = 0;
    virtual bool SetLive(bool live) = 0;
    virtual bool WriteDescriptor(UxPerOStream& stream) = 0;

    bool Enable(bool enable) override { return SetEnabled(enable); }
};

// The shared state machine; defined in DbpBreakpointBase.cpp.
class BreakpointState : public virtual UserBreakpoint
{
public:
    BreakpointState();
    bool IsLive() const override { return live_; }
    void OnCreated(uint16_t) override {}
    bool IsEnabled() override { return enabled_; }
    bool SetEnabled(bool enable) override;
    bool SetLive(bool live) override;
    void ReportHit(int32_t core) override;
    // The display name of the breakpoint's category; the kinds describe themselves in full.
    std::string GetText(int32_t flag) override;
    int32_t OnHit(int32_t core) override;

private:
    bool enabled_ = false;
    bool live_ = false;
};

template <typename D> class BreakpointBase : public BreakpointState
{
public:
    using Descriptor = D;
    virtual void SetDescriptor(const D& descriptor) = 0;
    virtual void GetDescriptor(D& descriptor) = 0;

    bool WriteDescriptor(UxPerOStream& stream) override
    {
        D descriptor;
        GetDescriptor(descriptor);
        return descriptor.Write(stream);
    }
};

} // namespace Dbp
