// The provider interface's own answers: capture re-application, stepping between code items,
// the remapper, function symbols from the application, and the code-coverage decorator.
#include "TraceTestSupport.h"

#include "firmware/ZelFirmwarePaths.h"
#include "image/ImImage.h"
#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkZone.h"
#include "trace/DbuTraceDataProviderWithCodeCoverage.h"

namespace
{

using namespace TraceTest;

// A provider of a list of items (true: a code item), the n-th added at 0x100 + 2n; a read of
// the index `failAt` fails.
class ListProvider : public DbuTraceDataProvider
{
public:
    explicit ListProvider(std::vector<bool> code)
    {
        for (bool isCode : code)
            Add(isCode);
    }

    int32_t GetItemCount() override { return static_cast<int32_t>(items_.size()); }
    bool ReadItem(int32_t index, DkLocation* location, std::vector<std::string>*, bool* notCode) override
    {
        if (index < 0 || index >= GetItemCount() || index == failAt)
            return false;
        if (location)
            *location = {0, 0, items_[static_cast<size_t>(index)].second};
        if (notCode)
            *notCode = !items_[static_cast<size_t>(index)].first;
        return true;
    }
    DbuTraceProviderTraits GetTraits() override { return {}; }
    void Clear() override { items_.clear(); }
    bool IsCaptureOn() override { return captureOn; }
    bool SetCaptureOn(bool on) override
    {
        switches.push_back(on);
        return on ? true : refuseOff;
    }
    bool IsCaptureApplied() override { return applied; }
    // A reset gives no counts, as the interface's own answer does.
    int32_t GetChanges(int32_t* added, int32_t* removed) override
    {
        if (nextAnswer != kTraceChangesReset)
        {
            *added = nextAdded;
            *removed = nextRemoved;
        }
        const int32_t answer = nextAnswer;
        if (reportOnce)
            nextAnswer = kTraceChangesNone;
        if (arriveAfterAnswer)
        {
            if (answer == kTraceChangesReset)
                *added = GetItemCount();
            Add(true);
            arriveAfterAnswer = false;
        }
        return answer;
    }

    void Add(bool code) { items_.emplace_back(code, 0x100 + 2 * added_++); }
    void DropOldest() { items_.erase(items_.begin()); }

    int32_t failAt = -1;
    bool captureOn = true;
    bool applied = true;
    bool refuseOff = false; // SetCaptureOn(false) answers true: capture could not be switched off
    std::vector<bool> switches;
    int32_t nextAnswer = kTraceChangesReset;
    int32_t nextAdded = 0;
    int32_t nextRemoved = 0;
    // Each change is reported once, as a provider reports it; else the same answer again.
    bool reportOnce = false;
    // An item arrives right after the answer, before the caller reads the count: a reset then
    // gives the count it was taken with.
    bool arriveAfterAnswer = false;

private:
    std::vector<std::pair<bool, uint64_t>> items_;
    uint64_t added_ = 0;
};

TEST(ProviderInterface, ReapplyingCaptureSwitchesItOnlyWhenItIsWanted)
{
    struct Case
    {
        bool on, applied, force, refuseOff;
        bool result;
        std::vector<bool> switches;
    };
    const Case cases[] = {
        {false, false, true, false, false, {}},         // capture not wanted
        {true, true, false, false, false, {}},          // already applied
        {true, false, false, false, true, {true}},      // applied now
        {true, true, true, false, true, {false, true}}, // forced: off, then on again
        {true, true, true, true, false, {false}},       // forced, but it would not go off
    };
    for (const Case& c : cases)
    {
        ListProvider provider({});
        provider.captureOn = c.on;
        provider.applied = c.applied;
        provider.refuseOff = c.refuseOff;
        EXPECT_EQ(provider.ReapplyCapture(c.force), c.result);
        EXPECT_EQ(provider.switches, c.switches);
    }
}

TEST(ProviderInterface, SteppingBetweenCodeItemsStopsAtTheEndsAndAtUnreadableItems)
{
    ListProvider provider({true, false, false, true, false});
    EXPECT_EQ(provider.NextCodeItem(0), 3);
    EXPECT_EQ(provider.NextCodeItem(3), 3); // nothing after it
    EXPECT_EQ(provider.NextCodeItem(4), 4);
    EXPECT_EQ(provider.PrevCodeItem(3), 0);
    EXPECT_EQ(provider.PrevCodeItem(0), 0);
    provider.failAt = 2;
    EXPECT_EQ(provider.NextCodeItem(0), 0);
    EXPECT_EQ(provider.PrevCodeItem(4), 3);
    EXPECT_EQ(provider.PrevCodeItem(3), 3);
}

TEST(ProviderInterface, TheRemapperFollowsTheItemAndRefusesWrites)
{
    ListProvider provider({true, true});
    EXPECT_TRUE(provider.MoveRemapperToItem(1));
    DkLocation location{};
    EXPECT_EQ(provider.GetRemapper()->GetLocation(location), 0);
    EXPECT_EQ(location.address, 0x102u);
    EXPECT_FALSE(provider.MoveRemapperToItem(2));
    uint8_t byte = 0;
    EXPECT_EQ(provider.GetRemapper()->WriteMemory(location, 1, &byte, 0), -1);
}

// The test firmware loaded in the kernel stand-in: function symbols are the application's.
class ApplicationSymbolsTest : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        LoadZoneTable();
    }

    uint64_t Address(const char* function)
    {
        const ImImage* image = sim.Target().Image();
        return image->Symbol(image->Lookup(function, ImSymFunction))->address;
    }
};

TEST_F(ApplicationSymbolsTest, FunctionsAreFoundByStatementOrByTheNearestSymbolBelow)
{
    TestProvider provider;
    const uint64_t loopBody = Address("LoopBody");
    const DkSymbol atStatement = provider.FindFunctionSymbol({0, 0, loopBody});
    EXPECT_EQ(atStatement.GetQualifiedName(), "LoopBody");
    // Inside a function, between statements: the nearest symbol below.
    const uint64_t accumulate = Address("Accumulate");
    const DkSymbol inside = provider.FindFunctionSymbol({0, 0, accumulate + 2});
    EXPECT_EQ(inside.GetQualifiedName(), "Accumulate");
    // Below every symbol there is none.
    EXPECT_EQ(provider.FindFunctionSymbol({0, 0, 0}).GetHandle(), 0u);
}

TEST_F(ApplicationSymbolsTest, FunctionLinesNameTheFunctionAndTheOffsetIntoIt)
{
    const uint32_t caller = static_cast<uint32_t>(Address("LoopBody"));
    const uint32_t callee = static_cast<uint32_t>(Address("Accumulate"));
    instructions.Set(caller + 4, {3, 4, false, false, callee});
    TestProvider provider;
    provider.ResetColumns();
    provider.SetEnabled(true);
    provider.SetShowSource(false);
    instructions.Set(callee + 2, {6, 2, false, false, 0});
    provider.AddFragment(std::make_unique<TestFragment>(
        FragmentSpec{false, 100, {{caller + 4, 0}, {callee, 1}, {callee + 2, 1}, {caller + 8, 1}}}));
    ASSERT_EQ(provider.GetFunctionRowCount64(), 2u);
    std::vector<std::string> cells;
    TraceEntryRecord record;
    ASSERT_TRUE(provider.GetFunctionLineCells(0, &cells, &record));
    EXPECT_EQ(cells, (std::vector<std::string>{"101", " Accumulate"}));
    EXPECT_EQ(record.location.address, callee);
    cells.clear();
    ASSERT_TRUE(provider.GetFunctionLineCells(1, &cells, &record));
    EXPECT_EQ(cells, (std::vector<std::string>{"103", "LoopBody + 8"}));
}

// Coverage that collects while the test says so.
class RecordingCoverage : public DbuCodeCoverageApi
{
public:
    explicit RecordingCoverage(std::vector<uint64_t>& covered, bool& collecting)
        : covered_(covered), collecting_(collecting)
    {
    }
    void Enable() override { collecting_ = true; }
    void Disable() override { collecting_ = false; }
    bool IsEnabled() const override { return collecting_; }
    int16_t AddRange(uint64_t start, uint64_t count) override
    {
        for (uint64_t address = start; address < start + count; ++address)
            covered_.push_back(address);
        return 0;
    }
    bool IsCovered(uint64_t) const override { return false; }
    int16_t Clear() override { return 0; }
    int16_t Save() override
    {
        ++saves;
        return 0;
    }
    // A session file takes the ranges' place.
    int16_t Load() override
    {
        covered_.clear();
        return 0;
    }

    int32_t saves = 0;

private:
    std::vector<uint64_t>& covered_;
    bool& collecting_;
};

class CoverageProfiling : public TestProfilingLink
{
public:
    std::unique_ptr<DbuCodeCoverageApi> CreateCodeCoverage() override
    {
        return std::make_unique<RecordingCoverage>(covered, collecting);
    }
    std::vector<uint64_t> covered;
    bool collecting = true;
};

class CoverageDecoratorTest : public TraceFixture
{
protected:
    CoverageProfiling profiling;
};

TEST_F(CoverageDecoratorTest, NewCodeItemsAreCoveredAsTheChangesReportThem)
{
    auto owned = std::make_unique<ListProvider>(std::vector<bool>{true, false, true});
    ListProvider* wrapped = owned.get();
    auto decorator = CreateCodeCoverageProvider(std::move(owned));
    EXPECT_EQ(GetCodeCoverageTraceProvider(), wrapped);
    EXPECT_EQ(GetTraceCodeCoverage(), &decorator->Coverage());

    int32_t added = -1;
    int32_t removed = -1;
    // A reset covers everything held.
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesReset);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x100, 0x104}));

    // Two items arrive, the oldest one is dropped.
    wrapped->Add(false);
    wrapped->Add(true);
    wrapped->DropOldest();
    wrapped->nextAnswer = kTraceChangesIncremental;
    wrapped->nextAdded = 2;
    wrapped->nextRemoved = 1;
    profiling.covered.clear();
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesIncremental);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x108}));

    // Nothing usable: nothing fed.
    wrapped->nextAnswer = kTraceChangesNone;
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesNone);
    EXPECT_EQ(profiling.covered.size(), 1u);
    decorator.reset();
    EXPECT_EQ(GetCodeCoverageTraceProvider(), nullptr);
}

TEST_F(CoverageDecoratorTest, ANotificationFeedsAndTheNextChangesReportItOnce)
{
    auto owned = std::make_unique<ListProvider>(std::vector<bool>{true, true});
    ListProvider* wrapped = owned.get();
    auto decorator = CreateCodeCoverageProvider(std::move(owned));
    sim.Driver().Notify(0); // the kernel's notification 0: the wrapped provider resets
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x100, 0x102}));
    wrapped->nextAnswer = kTraceChangesIncremental;
    wrapped->nextAdded = 0;
    wrapped->nextRemoved = 0;
    int32_t added = -1;
    int32_t removed = -1;
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesReset); // the reset met first
    EXPECT_EQ(added, 2);
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesIncremental);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(profiling.covered.size(), 2u);
}

// A session's decorator borrows the provider the registry owns. Saving first feeds what the
// provider holds now; the next changes report it once, as after a notification.
TEST_F(CoverageDecoratorTest, ASaveFeedsWhatABorrowedProviderHoldsFirst)
{
    ListProvider provider(std::vector<bool>{true, false, true});
    {
        DbuTraceDataProviderWithCodeCoverage decorator(provider);
        EXPECT_EQ(GetCodeCoverageTraceProvider(), &provider);
        const auto& coverage = static_cast<const RecordingCoverage&>(decorator.Coverage());
        EXPECT_EQ(decorator.SaveCoverage(), 0);
        EXPECT_EQ(coverage.saves, 1);
        EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x100, 0x104}));
        provider.nextAnswer = kTraceChangesIncremental;
        int32_t added = -1;
        int32_t removed = -1;
        EXPECT_EQ(decorator.GetChanges(&added, &removed), kTraceChangesReset);
        EXPECT_EQ(added, 3);
        EXPECT_EQ(profiling.covered.size(), 2u);
    }
    EXPECT_EQ(GetCodeCoverageTraceProvider(), nullptr);
    EXPECT_EQ(provider.GetItemCount(), 3) << "the borrowed provider outlives its decorator";
}

// A load takes the place of the coverage, that of the trace the provider holds included: a save
// after it writes the file's ranges, not their union with the held trace fed again, whether the
// provider reports its changes once or answers every time that everything is new. Trace that a
// later notification announces is covered again.
TEST_F(CoverageDecoratorTest, ALoadTakesThePlaceOfTheHeldTracesCoverage)
{
    for (const bool reportOnce : {true, false})
    {
        SCOPED_TRACE(reportOnce ? "changes reported once" : "a reset every time");
        profiling.covered.clear();
        ListProvider provider(std::vector<bool>{true, false, true});
        provider.reportOnce = reportOnce;
        DbuTraceDataProviderWithCodeCoverage decorator(provider);
        EXPECT_EQ(decorator.LoadCoverage(), 0);
        EXPECT_TRUE(profiling.covered.empty());
        EXPECT_EQ(decorator.SaveCoverage(), 0);
        EXPECT_TRUE(profiling.covered.empty()) << "the held trace joined the file's ranges";
        provider.Add(true);
        provider.nextAnswer = reportOnce ? kTraceChangesIncremental : kTraceChangesReset;
        provider.nextAdded = 1;
        sim.Driver().Notify(0);
        EXPECT_EQ(decorator.SaveCoverage(), 0);
        EXPECT_EQ(profiling.covered.back(), 0x106u) << "the new trace is covered";
    }
}

// An item that arrives between a reset and the caller's count is the next answer's: it is
// covered once, and the items after it are covered too.
TEST_F(CoverageDecoratorTest, AResetTakesTheCountGivenWithIt)
{
    ListProvider provider(std::vector<bool>{true, true});
    DbuTraceDataProviderWithCodeCoverage decorator(provider);
    provider.arriveAfterAnswer = true;
    int32_t added = -1;
    int32_t removed = -1;
    EXPECT_EQ(decorator.GetChanges(&added, &removed), kTraceChangesReset);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x100, 0x102}));
    provider.Add(true);
    provider.nextAnswer = kTraceChangesIncremental;
    provider.nextAdded = 2;
    EXPECT_EQ(decorator.GetChanges(&added, &removed), kTraceChangesIncremental);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x100, 0x102, 0x104, 0x106}));
}

// Over a provider whose store keeps every run's trace: a load stands in place of all covered
// before it, the trace of the runs before it included, whatever the provider still holds; the
// runs after it add to the file's ranges, each item once.
TEST_F(CoverageDecoratorTest, ALoadStandsInPlaceOfTheRunsBeforeItOverAProviderThatKeepsThem)
{
    TestProvider provider;
    provider.ResetColumns();
    provider.SetShowSource(false);
    provider.SetEnabled(true);
    DbuTraceDataProviderWithCodeCoverage decorator(provider);
    const auto run = [&](uint32_t pc, int32_t count, int32_t held)
    {
        provider.PushBuffer(Buffer({CodeRun(pc, pc, count, false)}));
        ASSERT_TRUE(WaitUntil([&] { return provider.IsIdle() && provider.GetItemCount() == held; }));
        sim.Driver().Notify(0); // the stop
    };
    run(0x1000, 3, 3);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x1000, 0x1002, 0x1004}));
    EXPECT_EQ(decorator.LoadCoverage(), 0);
    EXPECT_TRUE(profiling.covered.empty());
    run(0x2000, 2, 5);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x2000, 0x2002})) << "the first run's trace again";
    EXPECT_EQ(decorator.SaveCoverage(), 0);
    run(0x3000, 1, 6);
    EXPECT_EQ(decorator.SaveCoverage(), 0);
    EXPECT_EQ(profiling.covered, (std::vector<uint64_t>{0x2000, 0x2002, 0x3000}));
}

TEST_F(CoverageDecoratorTest, WhileNotCollectingTheChangesPassThrough)
{
    profiling.collecting = false;
    auto owned = std::make_unique<ListProvider>(std::vector<bool>{true});
    ListProvider* wrapped = owned.get();
    auto decorator = CreateCodeCoverageProvider(std::move(owned));
    wrapped->nextAnswer = kTraceChangesIncremental;
    wrapped->nextAdded = 1;
    int32_t added = -1;
    int32_t removed = -1;
    EXPECT_EQ(decorator->GetChanges(&added, &removed), kTraceChangesIncremental);
    EXPECT_EQ(added, 1);
    sim.Driver().Notify(0);
    EXPECT_TRUE(profiling.covered.empty());
    EXPECT_EQ(decorator->GetItemCount(), 1);
}

} // namespace
