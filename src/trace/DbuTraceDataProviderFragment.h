#pragma once
// One decoded piece of trace: at most 65535 items in a compact item table, and whether it goes
// on from the fragment before it without a gap. Each engine derives its fragment and fills the
// columns of its items. Once stored, a fragment does not change.
#include "abi/DkLocation.h"
#include "trace/DbuTraceItemTable.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuTraceDataProviderFragment
{
public:
    // The most items one fragment may hold: a line of the store names its item in 16 bits.
    static constexpr int32_t kMaxItems = 65535;

    explicit DbuTraceDataProviderFragment(bool continuesPrevious) : continuesPrevious_(continuesPrevious) {}
    virtual ~DbuTraceDataProviderFragment() = default;
    DbuTraceDataProviderFragment(const DbuTraceDataProviderFragment&) = delete;
    DbuTraceDataProviderFragment& operator=(const DbuTraceDataProviderFragment&) = delete;

    virtual int32_t GetItemCount() const = 0;
    // Fills the engine's columns of one item (every column but the instruction text) and
    // its location; `notCode` comes in true and is cleared for a code item.
    virtual bool GetItemCells(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                              bool* notCode) const = 0;
    // Call (0), return (1) or other (2) for the instruction at the location; the kernel's status.
    virtual int16_t ClassifyItem(int32_t index, const DkLocation& location, int32_t* kind,
                                 int32_t ignored) const;
    // A code item whose instruction failed its condition: the core went through it (it counts
    // where executed code counts) but it did none of its work, so it is no call or return.
    virtual bool FailedCondition(int32_t /*index*/) const { return false; }
    // Bytes the engine's own part of the fragment takes.
    virtual int32_t GetBackendMemory() const { return 0; }

    bool ContinuesPrevious() const { return continuesPrevious_; }
    // Number of the first item since the store was last cleared (set when stored).
    uint64_t FirstItem() const { return firstItem_; }
    void SetFirstItem(uint64_t first) { firstItem_ = first; }
    uint64_t StartTime() const { return startTime_; }
    void SetStartTime(uint64_t time) { startTime_ = time; }
    DbuTraceItemTable& Items() { return items_; }
    const DbuTraceItemTable& Items() const { return items_; }

private:
    bool continuesPrevious_;
    uint64_t firstItem_ = 0;
    DbuTraceItemTable items_;
    uint64_t startTime_ = 0;
};
