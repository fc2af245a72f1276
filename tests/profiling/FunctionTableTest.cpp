// The profiling function table: one entry per function in the debugger's order and the root
// last, found by exact start address in its low 32 bits; built first by whichever thread asks
// first, and again from the program each download brings; and the percent text of the profiles.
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

using Contents = DbuProfilingFunctionTable::Contents;

std::vector<std::string> NamesOf(const Contents& contents)
{
    std::vector<std::string> names;
    for (const std::unique_ptr<Entry>& entry : contents.Entries())
        names.push_back(entry->qualifiedName);
    return names;
}

TEST(FunctionTable, EntriesFollowTheDebuggersOrderWithTheRootLast)
{
    FakeSymbols symbols;
    symbols.functions = {{"main", 0x200}, {"Accumulate", 0x100}, {"noLocation", 0, false}};
    DbuProfilingFunctionTable table(symbols);
    EXPECT_EQ(table.Current(), nullptr);
    EXPECT_EQ(table.FunctionIdAt(0x100), 0u) << "finding does not build";
    EXPECT_FALSE(table.IsBuilt());

    const std::shared_ptr<const Contents> contents = table.Get();
    ASSERT_NE(contents, nullptr);
    const std::vector<std::unique_ptr<Entry>>& entries = contents->Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(NamesOf(*contents), (std::vector<std::string>{"main", "Accumulate", "noLocation",
                                                            LoadStr(ProfilingText::kRootName)}));
    EXPECT_EQ(contents->Root(), entries.back().get());
    EXPECT_FALSE(entries.back()->hasLocation);
    EXPECT_TRUE(entries.back()->name.empty());
    for (uint32_t index = 0; index < entries.size(); ++index)
    {
        EXPECT_EQ(entries[index]->id, index + 1);
        EXPECT_EQ(contents->FindById(index + 1), entries[index].get());
        EXPECT_EQ(table.FunctionName(index + 1), entries[index]->qualifiedName);
    }
    EXPECT_EQ(contents->FindById(0), nullptr);
    EXPECT_EQ(contents->FindById(5), nullptr);
    EXPECT_EQ(table.FunctionName(5), "");
    EXPECT_EQ(table.FunctionIdAt(0x100), 2u);
    // A function without a location is a row that nothing ever enters.
    EXPECT_FALSE(entries[2]->hasLocation);
    EXPECT_EQ(contents->FindFunction(0), nullptr);
    EXPECT_EQ(table.Get(), contents) << "built once until built anew";
}

TEST(FunctionTable, AFunctionIsFoundByItsExactStartInTheLowWord)
{
    FakeSymbols symbols;
    symbols.functions = {{"first", 0x100, true, 11}, {"alias", 0x100, true, 12}, {"high", 0x1'0000'4000}};
    DbuProfilingFunctionTable table(symbols);
    table.Build();
    const std::shared_ptr<const Contents> contents = table.Current();
    ASSERT_NE(contents, nullptr);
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
        const Entry* entry = contents->FindFunction(row.address);
        EXPECT_EQ(entry ? entry->qualifiedName : "", row.found ? row.found : "") << std::hex << row.address;
        EXPECT_EQ(table.FunctionIdAt(row.address), entry ? entry->id : 0u) << std::hex << row.address;
    }
    EXPECT_EQ(contents->Entries().size(), 4u) << "both functions at one address have rows";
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
    std::string found;
    std::thread second(
        [&]
        {
            seen = table.Get()->Entries().size();
            found = table.FunctionName(table.FunctionIdAt(0x200));
        });
    {
        std::lock_guard lock(symbols.mutex);
        symbols.released = true;
        symbols.changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(found, "b");
    EXPECT_EQ(symbols.functionQueries, 1);
}

// Built anew, the table is the debugger's functions now, with identifiers that go on from the
// build before: a record of the old build names nothing in the new one, while whoever holds the
// old build still reads it whole.
TEST(FunctionTable, BuiltAnewTheTableIsTheDebuggersFunctionsNow)
{
    FakeSymbols symbols;
    symbols.functions = {{"FlashInit", 0x20000100}, {"FlashWrite", 0x20000180}};
    DbuProfilingFunctionTable table(symbols);
    const std::shared_ptr<const Contents> before = table.Get();
    const uint32_t flashWrite = table.FunctionIdAt(0x20000180);
    ASSERT_NE(flashWrite, 0u);

    symbols.functions = {{"main", 0x8000100}, {"LoopBody", 0x8000180}, {"Accumulate", 0x8000200}};
    table.Rebuild();
    const std::shared_ptr<const Contents> after = table.Current();
    ASSERT_NE(after, before);
    EXPECT_EQ(NamesOf(*after), (std::vector<std::string>{"main", "LoopBody", "Accumulate",
                                                         LoadStr(ProfilingText::kRootName)}));
    EXPECT_EQ(table.FunctionIdAt(0x20000180), 0u) << "the functions before are gone";
    EXPECT_EQ(table.FunctionName(table.FunctionIdAt(0x8000180)), "LoopBody");
    EXPECT_EQ(after->Entries().front()->id, before->Root()->id + 1);
    EXPECT_EQ(table.FunctionName(flashWrite), "");
    EXPECT_EQ(after->FindById(flashWrite), nullptr);
    EXPECT_EQ(before->FindById(flashWrite)->qualifiedName, "FlashWrite") << "the old build stays whole";
    EXPECT_EQ(table.Get(), after);
    EXPECT_EQ(symbols.functionQueries, 2);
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
    const std::shared_ptr<const Contents> contents = table.Get();
    const std::vector<std::unique_ptr<Entry>>& entries = contents->Entries();
    ASSERT_GT(entries.size(), 3u);
    const std::vector<std::string> names = NamesOf(*contents);
    for (const char* name : {"main", "Accumulate", "LoopBody"})
    {
        const auto at = std::find(names.begin(), names.end(), name);
        ASSERT_NE(at, names.end()) << name;
        const Entry* entry = entries[static_cast<size_t>(at - names.begin())].get();
        ASSERT_TRUE(entry->hasLocation) << name;
        EXPECT_EQ(contents->FindFunction(entry->start.address), entry) << name;
    }
    EXPECT_EQ(entries.back().get(), contents->Root());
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
