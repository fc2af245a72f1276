// The profiling function table: one entry per function in the debugger's order and the root
// last, found by exact start address in its low 32 bits; built once, whichever thread asks
// first; and the percent text of the profiles.
#include "ProfilingTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "profiling/DbuProfilingFunctionTable.h"
#include "profiling/DbuProfilingTexts.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

using namespace ProfilingTest;
using Entry = DbuProfilingFunctionTable::Entry;

std::vector<std::string> NamesOf(const std::vector<const Entry*>& entries)
{
    std::vector<std::string> names;
    for (const Entry* entry : entries)
        names.push_back(entry->qualifiedName);
    return names;
}

TEST(FunctionTable, EntriesFollowTheDebuggersOrderWithTheRootLast)
{
    FakeSymbols symbols;
    symbols.functions = {{"main", 0x200}, {"Accumulate", 0x100}, {"noLocation", 0, false}};
    DbuProfilingFunctionTable table(symbols);
    EXPECT_EQ(table.GetRootEntry(), nullptr);
    EXPECT_EQ(table.FindFunction(0x100), nullptr) << "finding does not build";

    std::vector<const Entry*> entries;
    ASSERT_EQ(table.GetEntries(entries), 4u);
    EXPECT_EQ(NamesOf(entries), (std::vector<std::string>{"main", "Accumulate", "noLocation",
                                                          LoadStr(ProfilingText::kRootName)}));
    EXPECT_EQ(table.GetRootEntry(), entries.back());
    EXPECT_FALSE(entries.back()->hasLocation);
    EXPECT_TRUE(entries.back()->name.empty());
    for (uint32_t index = 0; index < entries.size(); ++index)
    {
        EXPECT_EQ(entries[index]->id, index + 1);
        EXPECT_EQ(table.FindById(index + 1), entries[index]);
    }
    EXPECT_EQ(table.FindById(0), nullptr);
    EXPECT_EQ(table.FindById(5), nullptr);
    // A function without a location is a row that nothing ever enters.
    EXPECT_FALSE(entries[2]->hasLocation);
    EXPECT_EQ(table.FindFunction(0), nullptr);
}

TEST(FunctionTable, AFunctionIsFoundByItsExactStartInTheLowWord)
{
    FakeSymbols symbols;
    symbols.functions = {{"first", 0x100, true, 11}, {"alias", 0x100, true, 12}, {"high", 0x1'0000'4000}};
    DbuProfilingFunctionTable table(symbols);
    table.Build();
    struct Case
    {
        uint64_t address;
        const char* found; // null: none
    };
    const Case cases[] = {
        {0x100, "alias"},         // the later of two at one address
        {0x102, nullptr},         // start + 2 is not a start
        {0xFF, nullptr},          //
        {0x4000, "high"},         // above 4 GB, by the low 32 bits
        {0x1'0000'4000, "high"},  //
        {0x7'0000'0100, "alias"}, //
    };
    for (const Case& row : cases)
    {
        const Entry* entry = table.FindFunction(row.address);
        EXPECT_EQ(entry ? entry->qualifiedName : "", row.found ? row.found : "") << std::hex << row.address;
    }
    std::vector<const Entry*> entries;
    EXPECT_EQ(table.GetEntries(entries), 4u) << "both functions at one address have rows";
}

// Whoever asks first builds; a second thread that asks meanwhile waits for that build and sees
// the whole table, and the debugger is asked once.
TEST(FunctionTable, ASecondThreadAskingDuringTheFirstBuildWaitsForIt)
{
    class SlowSymbols : public FakeSymbols
    {
    public:
        std::vector<DbuProfilingSymbol> Functions() override
        {
            {
                std::unique_lock lock(mutex);
                inside = true;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
            return FakeSymbols::Functions();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool released = false;
    };
    SlowSymbols symbols;
    symbols.functions = {{"a", 0x100}, {"b", 0x200}};
    DbuProfilingFunctionTable table(symbols);

    std::thread first([&] { table.Build(); });
    {
        std::unique_lock lock(symbols.mutex);
        symbols.changed.wait(lock, [&] { return symbols.inside; });
    }
    size_t seen = 0;
    const Entry* found = nullptr;
    std::thread second(
        [&]
        {
            std::vector<const Entry*> entries;
            seen = table.GetEntries(entries);
            found = table.FindFunction(0x200);
        });
    {
        std::lock_guard lock(symbols.mutex);
        symbols.released = true;
        symbols.changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(seen, 3u);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->qualifiedName, "b");
    EXPECT_EQ(symbols.functionQueries, 1);
}

// Over the kernel stand-in with the test firmware's image: every function is an entry at its
// start, as the debugger places it.
TEST(FunctionTable, TheKernelsFunctionsOfTheFirmwareAreFoundAtTheirStarts)
{
    ZEL_IN_OWN_PROCESS();
    KernelSim kernel;
    ASSERT_EQ(BindKernel(kernel.Table()), DkOk);
    std::string error;
    ASSERT_TRUE(kernel.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
    DbuProfilingFunctionTable& table = DbuProfilingFunctionTable::Instance();
    std::vector<const Entry*> entries;
    table.GetEntries(entries);
    ASSERT_GT(entries.size(), 3u);
    const std::vector<std::string> names = NamesOf(entries);
    for (const char* name : {"main", "Accumulate", "LoopBody"})
    {
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        const Entry* entry = entries[static_cast<size_t>(at - names.begin())];
        ASSERT_TRUE(entry->hasLocation) << name;
        EXPECT_EQ(table.FindFunction(entry->start.address), entry) << name;
    }
    EXPECT_EQ(entries.back(), table.GetRootEntry());
}

TEST(FunctionTable, PercentTextsAreRightAlignedInFiveCharacters)
{
    struct Case
    {
        uint64_t value;
        uint64_t total;
        const char* text;
    };
    const Case cases[] = {
        {1, 3, "33.33"},    {0, 0, "-"},      {5, 0, "-"},     {314, 10000, " 3.14"},
        {42, 100, "42.00"}, {3, 3, "100.00"}, {0, 7, " 0.00"},
    };
    for (const Case& row : cases)
        EXPECT_EQ(FormatPercent(row.value, row.total), row.text) << row.value << " of " << row.total;
}

// The logs hear of a changed CPU clock in the order they asked to; one that left hears nothing.
TEST(FunctionTable, AChangedCpuClockReachesEveryListenerInOrder)
{
    struct Listener : DbuCpuClockListener
    {
        Listener(std::vector<int>& heard, int id) : heard(heard), id(id) {}
        void OnCpuClockChanged() override { heard.push_back(id); }
        std::vector<int>& heard;
        int id;
    };
    std::vector<int> heard;
    Listener first(heard, 1);
    Listener second(heard, 2);
    Listener third(heard, 3);
    AddCpuClockListener(&first);
    AddCpuClockListener(&second);
    AddCpuClockListener(&third);
    RemoveCpuClockListener(&second);
    NotifyCpuClockChanged();
    RemoveCpuClockListener(&first);
    RemoveCpuClockListener(&third);
    NotifyCpuClockChanged();
    EXPECT_EQ(heard, (std::vector<int>{1, 3}));
}

} // namespace
