/*
 * Calls the driver's callback table, which is registered in the session model, and checks how the
 * driver uses the memory it is handed. Text entries get a buffer pre-filled with a marker byte and
 * followed by guard bytes. Afterwards the guard is checked for overruns, the buffer is checked for
 * whether anything was written at all, and the text is taken up to the first NUL. Services and
 * task-context items use the same guard-slot idea. Without a registered table, each entry reports
 * a problem and returns a fallback: -1, 0, an empty record or an empty answer.
 */
#include "kernel/KsDriverCallbacks.h"

#include "kernel/KernelSim.h"
#include "kernel/KsProblems.h"

#include <algorithm>
#include <cstring>

namespace
{

// Marker byte for unwritten memory. A byte the driver writes with this same value counts as
// unwritten.
constexpr uint8_t kFill = 0xA5;
// Overruns are noticed only inside these bytes after the buffer.
constexpr size_t kGuardBytes = 64;

} // namespace

const PluginCallbackTable* KsDriverCallbacks::Table() const
{
    // Null until the driver has registered its table. Each caller turns null into its own
    // fallback.
    const PluginCallbackTable* table = sim_.Model().Callbacks();
    if (!table)
        KsProblems::Report("the host called the driver back before it registered its callback table");
    return table;
}

void KsDriverCallbacks::CheckGuard(const char* entry, const std::vector<uint8_t>& block, size_t used)
{
    // Only the bytes from `used` to the end of the block (the guard) are examined.
    if (std::any_of(block.begin() + static_cast<ptrdiff_t>(used), block.end(),
                    [](uint8_t b) { return b != kFill; }))
        KsProblems::Report(std::string("callback entry ") + entry + " wrote past its buffer of " +
                           std::to_string(used) + " bytes");
}

template <typename Call>
KsTextAnswer KsDriverCallbacks::WithBuffer(const char* entry, uint32_t bufferSize, Call&& call)
{
    // The driver is told bufferSize, and the extra guard bytes after it catch writes past the end.
    std::vector<uint8_t> block(bufferSize + kGuardBytes, kFill);
    KsTextAnswer answer;
    answer.result = call(reinterpret_cast<char*>(block.data()));
    CheckGuard(entry, block, bufferSize);
    // True when the driver left the whole buffer unwritten. A bufferSize of 0 always gives true.
    answer.untouched =
        std::all_of(block.begin(), block.begin() + bufferSize, [](uint8_t b) { return b == kFill; });
    // The text runs to the first NUL, or fills the whole buffer when there is none. With
    // bufferSize 8 and "abc\0" written, the text is "abc" and untouched is false.
    const auto end = std::find(block.begin(), block.begin() + bufferSize, uint8_t{0});
    answer.text.assign(block.begin(), end);
    return answer;
}

int32_t KsDriverCallbacks::VersionMajor()
{
    const PluginCallbackTable* table = Table();
    return table ? table->VersionMajor() : -1;
}

int32_t KsDriverCallbacks::VersionMinor()
{
    const PluginCallbackTable* table = Table();
    return table ? table->VersionMinor() : -1;
}

DkDriverNameRecord KsDriverCallbacks::DriverName()
{
    DkDriverNameRecord record{};
    // With no table the record stays zero-filled.
    if (const PluginCallbackTable* table = Table())
        table->DriverName(&record);
    return record;
}

KsTextAnswer KsDriverCallbacks::ResolveAlias(void* resolver, const std::string& text, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("ResolveAlias", bufferSize,
                      [&](char* buffer)
                      { return table->ResolveAlias(resolver, text.c_str(), buffer, bufferSize); });
}

KsTextAnswer KsDriverCallbacks::ExpandPath(void* expander, const std::string& text, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("ExpandPath", bufferSize,
                      [&](char* buffer)
                      { return table->ExpandPath(expander, text.c_str(), buffer, bufferSize); });
}

KsTextAnswer KsDriverCallbacks::ExpandPathWith(void* expander, const std::string& text,
                                               const std::string& second, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer(
        "ExpandPathWith", bufferSize,
        [&](char* buffer)
        { return table->ExpandPathWith(expander, text.c_str(), second.c_str(), buffer, bufferSize); });
}

void KsDriverCallbacks::Notify(uint32_t code)
{
    if (const PluginCallbackTable* table = Table())
        table->Notify(code);
}

void KsDriverCallbacks::Log(uint32_t kind, const std::string& text)
{
    if (const PluginCallbackTable* table = Table())
        table->Log(kind, text.c_str());
}

KsTextAnswer KsDriverCallbacks::GetTaskName(uint32_t task, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("GetTaskName", bufferSize,
                      [&](char* buffer)
                      {
                          // This entry returns nothing, so the answer's result is fixed at 0, and
                          // likewise for the three entries below.
                          table->GetTaskName(task, buffer, bufferSize);
                          return 0;
                      });
}

KsTextAnswer KsDriverCallbacks::CategoryGetName(void* category, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("CategoryGetName", bufferSize,
                      [&](char* buffer)
                      {
                          table->CategoryGetName(category, buffer, bufferSize);
                          return 0;
                      });
}

KsTextAnswer KsDriverCallbacks::CategoryGetDisplayName(void* category, uint32_t bufferSize)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("CategoryGetDisplayName", bufferSize,
                      [&](char* buffer)
                      {
                          table->CategoryGetDisplayName(category, buffer, bufferSize);
                          return 0;
                      });
}

KsTextAnswer KsDriverCallbacks::BreakpointGetText(void* breakpoint, uint32_t bufferSize, bool longForm)
{
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    return WithBuffer("BreakpointGetText", bufferSize,
                      [&](char* buffer)
                      {
                          // The flag goes to the driver as 1 or 0.
                          table->BreakpointGetText(breakpoint, buffer, bufferSize, longForm ? 1 : 0);
                          return 0;
                      });
}

std::vector<void*> KsDriverCallbacks::CollectServices(uint32_t capacity, uint32_t& answered)
{
    answered = 0;
    const PluginCallbackTable* table = Table();
    if (!table)
        return {};
    // One guard slot beyond the capacity catches a driver that stores too many.
    void* const guard = reinterpret_cast<void*>(uintptr_t{0xA5A5A5A5});
    std::vector<void*> slots(capacity + 1, guard);
    answered = table->CollectServices(slots.data(), capacity);
    if (slots[capacity] != guard)
        KsProblems::Report("callback entry CollectServices stored past its capacity of " +
                           std::to_string(capacity));
    // `answered` keeps the driver's own count: with capacity 4 and 6 answered, four slots come
    // back and the caller still sees 6.
    slots.resize(std::min(answered, capacity));
    return slots;
}

int32_t KsDriverCallbacks::LibSupportControl(uint32_t kind, uint32_t flag)
{
    const PluginCallbackTable* table = Table();
    return table ? table->LibSupportControl(kind, flag) : -1;
}

int32_t KsDriverCallbacks::LibSupportCheck(uint32_t kind)
{
    const PluginCallbackTable* table = Table();
    // The fallback here is 0, unlike the -1 of LibSupportControl.
    return table ? table->LibSupportCheck(kind) : 0;
}

int32_t KsDriverCallbacks::TaskContextItems(void* taskContext, uint32_t capacity, uint32_t& count)
{
    count = 0;
    const PluginCallbackTable* table = Table();
    if (!table)
        return -1;
    // One record beyond the capacity serves as the guard.
    const size_t bytes = (capacity + 1) * sizeof(DkTaskContextItemRecord);
    std::vector<uint8_t> block(bytes, kFill);
    const int32_t result = table->TaskContextItems(
        taskContext, &count, reinterpret_cast<DkTaskContextItemRecord*>(block.data()), capacity);
    CheckGuard("TaskContextItems", block, capacity * sizeof(DkTaskContextItemRecord));
    // An over-large count is reported but still passed back, and the driver's result is returned
    // unchanged.
    if (count > capacity)
        KsProblems::Report("callback entry TaskContextItems claims " + std::to_string(count) +
                           " items for a capacity of " + std::to_string(capacity));
    return result;
}
