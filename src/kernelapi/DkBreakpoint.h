#pragma once
// A kernel breakpoint the driver owns: one kernel breakpoint, or a pair for kind 4. While it
// is set the kernel calls BreakCallback whenever it triggers. Every DkBreakpoint is listed in
// a process-wide registry in construction order (used on the host's thread only).
//
// The kernel is handed a small receiver of the breakpoint's callbacks rather than the
// breakpoint itself: when the kernel refuses to clear a breakpoint that is being destroyed,
// the receiver stays behind, detached, and answers as the base executor does, so the kernel
// never calls into freed memory.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkExecutor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DkBreakpoint : public DkExecutor
{
public:
    DkBreakpoint();
    DkBreakpoint(const DkLocation& location, int32_t kind);
    ~DkBreakpoint() override;
    DkBreakpoint(const DkBreakpoint&) = delete;
    DkBreakpoint& operator=(const DkBreakpoint&) = delete;

    const DkLocation& GetLocation() const;
    // -1 while set or when the kernel does not take the location as valid.
    DkStatus SetLocation(const DkLocation& location);
    int32_t GetKind() const;
    // -1 while set.
    DkStatus SetKind(int32_t kind);
    // The name given, or the driver's name text.
    std::string GetName() const;
    void SetName(const std::string& name);
    uint8_t GetRequestFlag() const;
    void SetRequestFlag(uint8_t flag);
    bool IsSet() const;

    DkStatus Set();
    DkStatus Clear();

    static void GetAllBreakpoints(std::vector<DkBreakpoint*>& breakpoints);

private:
    struct State;
    class Receiver;
    DkStatus SetOne(uint32_t kernelKind, uint32_t& id);
    std::unique_ptr<State> state_;
};
