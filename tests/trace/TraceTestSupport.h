#pragma once
// What the trace tests build on: scripted instruction information (every address's kind, and
// texts that are a fixed function of the address), synthetic fragments and buffers, a provider
// that decodes them, a window link that records what the windows were told, and the kernel
// stand-in bound so that the pipeline's kernel calls are answered and recorded.
#include "TimeColumnFragment.h"
#include "disasm/DbuInstrInfo.h"
#include "disasm/DbuInstrInfoServices.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "trace/DbuProfilingLink.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceDataProviderFragment.h"
#include "trace/DbuTraceWindowLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace TraceTest
{

// Generous: the machine that runs the tests may be slow and busy.
constexpr std::chrono::seconds kPatience{60};

// Waits, with patience, until the condition holds.
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Every even address decodes as a plain 2-byte instruction unless scripted otherwise. Texts:
// addresses that are a multiple of 16 have the one source line "src <addr>"; every address
// disassembles as "ins <addr>".
class ScriptedInstructions : public DbuInstrInfoServices
{
public:
    struct Instruction
    {
        uint32_t kind = 0; // 3-5 calls, 6 return
        uint32_t length = 2;
        bool exceptionEntry = false;
        bool functionStart = false;
        uint32_t target = 0;
    };

    void Set(uint32_t address, Instruction instruction)
    {
        std::lock_guard lock(mutex_);
        script_[address] = instruction;
    }
    void SetUndecodable(uint32_t address)
    {
        std::lock_guard lock(mutex_);
        undecodable_[address] = true;
    }

    DkZoneId ZoneForAddress(bool, uint64_t) override { return 0; }
    int16_t GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out) override
    {
        std::lock_guard lock(mutex_);
        if (location.address & 1 || undecodable_.count(static_cast<uint32_t>(location.address)))
            return -1;
        const Instruction instruction = Find(location.address);
        out.kind = instruction.kind;
        out.next = {0, 0, location.address + instruction.length};
        out.target = {0, 0, instruction.target};
        return 0;
    }
    uint32_t GetInstructionClass(const DkLocation&) override { return 2; }
    bool IsExceptionEntryLocation(const DkLocation& location) override
    {
        std::lock_guard lock(mutex_);
        return Find(location.address).exceptionEntry;
    }
    bool FunctionStartsAt(uint64_t address) override
    {
        std::lock_guard lock(mutex_);
        return Find(address).functionStart;
    }
    bool StatementTextAt(const DkLocation& location, std::string& text) override
    {
        if (location.address % 16 != 0)
            return false;
        text = "src " + Hex(location.address);
        return true;
    }
    int16_t Disassemble(const DkLocation& location, const uint16_t (&)[4], std::string& text) override
    {
        text = "ins " + Hex(location.address);
        return 0;
    }
    std::string LocationText(const DkLocation& location) override { return Hex(location.address); }
    void ReadWord32(uint64_t, uint32_t&) override {}
    std::vector<DbuImageSection> ImageSections() override { return {}; }

private:
    Instruction Find(uint64_t address) const
    {
        const auto found = script_.find(static_cast<uint32_t>(address));
        return found == script_.end() ? Instruction{} : found->second;
    }

    std::mutex mutex_;
    std::map<uint32_t, Instruction> script_;
    std::map<uint32_t, bool> undecodable_;
};

// One item of a synthetic fragment: a code item at `pc`, or a non-code item; `delta` ticks after
// the item before it.
struct ItemSpec
{
    uint32_t pc = 0;
    uint32_t delta = 1;
    bool code = true;
};

struct FragmentSpec
{
    bool continues = true;
    uint64_t startTime = 0;
    std::vector<ItemSpec> items;
};

// A fragment of the given items.
class TestFragment : public TimeColumnFragment
{
public:
    explicit TestFragment(const FragmentSpec& spec) : TimeColumnFragment(spec.continues)
    {
        SetStartTime(spec.startTime);
        Items().SetBaseTime(spec.startTime);
        Items().Reserve(static_cast<uint32_t>(spec.items.size()));
        bool first = true;
        for (const ItemSpec& item : spec.items)
        {
            // The first item lies at the start time.
            const uint32_t delta = first ? 0 : item.delta;
            Items().Append(item.pc, delta | (item.code ? 0 : 0x80000000u));
            first = false;
        }
    }
};

// A buffer of synthetic fragments. A poisoned buffer makes the decoder throw; a gated one
// makes it wait until the gate opens.
class TestBuffer : public DbuAnonymousTraceBuffer
{
public:
    explicit TestBuffer(std::vector<FragmentSpec> fragments, int32_t length = 16)
        : DbuAnonymousTraceBuffer(0), fragments(std::move(fragments)), length(length)
    {
    }
    int32_t GetLength() const override { return length; }

    std::vector<FragmentSpec> fragments;
    int32_t length;
    bool poison = false;
    // Set when the decoder takes the buffer; the decoder then waits for the gate.
    std::promise<void> taken;
    std::shared_future<void> gate;
};

inline std::unique_ptr<TestBuffer> Buffer(std::vector<FragmentSpec> fragments, int32_t length = 16)
{
    return std::make_unique<TestBuffer>(std::move(fragments), length);
}

// `count` code items from `pc` on, 2 bytes and `delta` ticks apart.
inline FragmentSpec CodeRun(uint64_t startTime, uint32_t pc, int32_t count, bool continues = true,
                            uint32_t delta = 1)
{
    FragmentSpec spec{continues, startTime, {}};
    spec.items.reserve(static_cast<size_t>(count));
    for (int32_t index = 0; index < count; ++index)
        spec.items.push_back({pc + 2 * static_cast<uint32_t>(index), delta, true});
    return spec;
}

// A provider of synthetic trace: two columns (time, instruction), function trace, a settings
// dialog, a capture switch and settings of its own; it never sleeps between buffers.
class TestProvider : public DbuTraceDataProvider2
{
public:
    explicit TestProvider(int32_t core = 0, DbuTraceIdleThreshold idle = {0, 0})
        : DbuTraceDataProvider2(0, core, idle)
    {
    }
    ~TestProvider() override { Shutdown(); }

    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    bool IsAvailable() override { return available; }
    bool IsCaptureOn() override { return capture; }
    bool SetCaptureOn(bool on) override
    {
        capture = on;
        ++captureSwitches;
        return on;
    }
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override
    {
        columns = {{"Time", 80, 0}, {"Instruction", 200, 0}};
        return 2;
    }
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string*,
                         int32_t*) override
    {
        options->showZonePrefix = 0;
        *instructionColumn = 1;
    }
    bool HasFunctionTrace() override { return true; }
    int32_t GetMaxItems() override { return maxItems; }
    bool OpenSettingsDialog() override
    {
        ++dialogs;
        return acceptDialog;
    }
    void StoreSettings(UxPersistentStorage& storage) override;
    void LoadSettings(UxPersistentStorage& storage) override;

    void DecodeBuffer(std::unique_ptr<DbuAnonymousTraceBuffer> buffer) override
    {
        auto* own = static_cast<TestBuffer*>(buffer.get());
        if (own->gate.valid())
        {
            own->taken.set_value();
            own->gate.wait();
        }
        if (own->poison)
            throw std::runtime_error("undecodable buffer");
        for (const FragmentSpec& spec : own->fragments)
            AddFragment(std::make_unique<TestFragment>(spec));
    }

    std::atomic<int32_t> maxItems{100000};
    std::atomic<bool> available{false};
    std::atomic<bool> capture{false};
    std::atomic<int32_t> captureSwitches{0};
    std::atomic<int32_t> dialogs{0};
    bool acceptDialog = true;
    int32_t mode = 0; // the provider's own setting
};

// What the windows were told, in order; waits on it with patience.
class RecordingWindowLink : public DbuTraceWindowLink
{
public:
    RecordingWindowLink() { SetTraceWindowLink(this); }
    ~RecordingWindowLink() override { SetTraceWindowLink(nullptr); }

    void FreezeTraceWindow(int32_t windowIndex, bool frozen) override
    {
        Add("freeze " + std::to_string(windowIndex) + (frozen ? " on" : " off"));
    }
    void FreezeFunctionTraceWindow(bool frozen) override
    {
        Add(std::string("freeze function ") + (frozen ? "on" : "off"));
    }
    void TraceRowsChanged(int32_t windowIndex, int64_t rows) override
    {
        Add("rows " + std::to_string(windowIndex) + " " + std::to_string(rows));
        if (onRows)
            onRows(windowIndex, rows);
    }
    void FunctionTraceRowsChanged(int64_t rows) override { Add("function rows " + std::to_string(rows)); }
    void RefreshTraceWindows(int32_t windowIndex) override { Add("refresh " + std::to_string(windowIndex)); }
    void SelectTraceRow(int32_t windowIndex, int32_t item, bool open) override
    {
        Add("select " + std::to_string(windowIndex) + " " + std::to_string(item) + (open ? " open" : ""));
    }
    void SelectFunctionTraceItem(int32_t item, bool open) override
    {
        Add("select function " + std::to_string(item) + (open ? " open" : ""));
    }
    void ClearFindResults(DbuTraceDataProvider2& provider) override
    {
        Add("clear find " + std::to_string(provider.GetWindowIndex()));
    }
    void SetFindResults(DbuTraceDataProvider2& provider, const std::vector<int32_t>& items) override
    {
        std::string text = "find " + std::to_string(provider.GetWindowIndex()) + ":";
        for (int32_t item : items)
            text += " " + std::to_string(item);
        Add(text);
    }
    std::vector<DkLocation> SourceSelection() override
    {
        std::lock_guard lock(mutex_);
        return selection;
    }
    void RegisterWindows(int32_t windowIndex, const std::string& traceTitle, const std::string& functionTitle,
                         const std::string& findTitle) override
    {
        Add("register " + std::to_string(windowIndex) + " " + traceTitle + "/" + functionTitle + "/" +
            findTitle);
    }
    void ShutdownCallStackLog() override { Add("call stack log down"); }

    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> TakeEvents()
    {
        std::lock_guard lock(mutex_);
        return std::move(events_);
    }
    bool Saw(const std::string& event)
    {
        std::lock_guard lock(mutex_);
        for (const std::string& seen : events_)
            if (seen == event)
                return true;
        return false;
    }
    // Waits until the event has been seen.
    bool WaitFor(const std::string& event)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience,
                                 [&]
                                 {
                                     for (const std::string& seen : events_)
                                         if (seen == event)
                                             return true;
                                     return false;
                                 });
    }

    std::vector<DkLocation> selection;
    std::function<void(int32_t, int64_t)> onRows;

private:
    void Add(std::string event)
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Profiling as the pipeline sees it: a function table of the test's own, and a record of what
// profiling was told.
class TestProfilingLink : public DbuProfilingLink
{
public:
    TestProfilingLink() { SetProfilingLink(this); }
    ~TestProfilingLink() override { SetProfilingLink(nullptr); }

    uint32_t FindFunction(uint64_t address) override
    {
        std::lock_guard lock(mutex);
        const auto found = functions.find(address);
        return found == functions.end() ? 0 : found->second;
    }
    void MarkProfileDirty() override { ++dirtyMarks; }
    void CommitPendingSamples() override { ++commits; }
    void OnPrimaryTrace(int32_t core, const Dbu::Trace::PcSequence& items,
                        const Dbu::Trace::RawBatch& records) override
    {
        std::lock_guard lock(mutex);
        primaryItems += items.Size();
        primaryRecords += records.size();
        lastCore = core;
    }

    std::mutex mutex;
    std::map<uint64_t, uint32_t> functions; // function start -> identifier
    std::atomic<int32_t> dirtyMarks{0};
    std::atomic<int32_t> commits{0};
    size_t primaryItems = 0;
    size_t primaryRecords = 0;
    int32_t lastCore = -1;
};

// The kernel stand-in bound, scripted instruction information installed, the instruction
// blocks of earlier cases dropped.
class TraceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(BindKernel(sim.Table()), DkOk);
        SetInstrInfoServices(&instructions);
        GetInstrInfo().Clear();
    }
    void TearDown() override
    {
        GetInstrInfo().Clear();
        SetInstrInfoServices(nullptr);
    }

    // Waits until the provider's worker has stored `items` items and told the windows.
    static bool WaitForItems(DbuTraceDataProvider2& provider, int32_t items)
    {
        return WaitUntil([&] { return provider.GetItemCount() == items && !provider.Handler().IsBusy(); });
    }

    std::vector<std::string> WarningLines()
    {
        std::vector<std::string> lines;
        for (const KsLogLine& line : sim.Model().LogLines())
            if (line.kind == 2)
                lines.push_back(line.text);
        return lines;
    }

    KernelSim sim;
    ScriptedInstructions instructions;
    RecordingWindowLink windows;
};

} // namespace TraceTest
