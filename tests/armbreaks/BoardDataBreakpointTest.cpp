// The ARM data and data-log kinds on the simulated board through the ST-LINK probe driver: a
// breakpoint created through the kernel's category callbacks programs the board's DWT, the
// firmware runs, and the board stops on the write (on the matching value only, with a data
// compare) or, for a data log with the SWO engine chosen, reports the writes as data-trace
// packets without stopping.
#include "../common/ZelOwnProcess.h"
#include "FakeTraceEngines.h"
#include "STLinkDriverFixture.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "breakpoints/TdArmBpCategory.h"
#include "breakpoints/TdDataBreakpoint.h"
#include "breakpoints/TdDataLogBreakpoint.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdDataLogSources.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdPhysicalBreaks.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace
{

constexpr uint32_t kBoardDwtComp0 = 0xE0001020;
constexpr uint32_t kItmTcr = 0xE0000E80;
constexpr uint32_t kItmEna = 1u << 0;
constexpr uint32_t kDwtEna = 1u << 3;
const char* const kDataKey = kTdArmCategories[TdArmCategory::Data].key;
const char* const kDataLogKey = kTdArmCategories[TdArmCategory::DataLog].key;

TdEmulDriver* probe = nullptr;
int16_t ReadThroughProbe(uint32_t, const DkLocation* location, uint32_t count, uint8_t* buffer,
                         uint8_t* status)
{
    return probe ? probe->ReadMemory(location, count, buffer, status) : int16_t{-1};
}

// The data log's side: the sources the comparator code adds.
class RecordingSources : public TdDataLogSources
{
public:
    int AddSource(const TdDataLogSourceRecord& source, int) override
    {
        names.push_back(source.name);
        return static_cast<int>(names.size());
    }
    void RemoveSource(int id, int) override { removed.push_back(id); }
    std::vector<std::string> names;
    std::vector<int> removed;
};

class DataBreakpointsOnBoard : public STLinkDriverFixture
{
protected:
    void SetUp() override
    {
        STLinkDriverFixture::SetUp();
        Attach();
        Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
        registration_ = std::make_unique<TdProbeDriverRegistration>(*m_driver, TdDriverType::StLink);
        int type = 0;
        JtagBindDriver(type);
        // The connect chooses the engines: with the provider installed, the SWO engine.
        SetTraceEngineProvider(&engines_);
        ASSERT_EQ(JtagConnect(), 0) << HostLog::Instance().All();
        ASSERT_EQ(BindKernel(kernel_.Table()), 0);
        InitDriverBreaks();
        std::string error;
        ASSERT_TRUE(kernel_.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        probe = m_driver.get();
        entries_.DbMemoryRead = &ReadThroughProbe;
        kernel_.Target().Route().RouteToDriver(&entries_);
        CreateBreakpointCategory(kDataKey);
        CreateBreakpointCategory(kDataLogKey);
        Dbp::SetBreakpointSystemLive();
    }
    void TearDown() override
    {
        DestroyBreakpointCategories();
        SetDataLogSources(nullptr);
        kernel_.Target().Route().RouteToDriver(nullptr);
        probe = nullptr;
        FreeBreakTables();
        JtagEndSession();
        SetTraceEngineProvider(nullptr);
        registration_.reset();
        int type = 0;
        JtagBindDriver(type);
        STLinkDriverFixture::TearDown();
    }

    // A breakpoint the kernel creates at a variable, as the editor's toggle does.
    template <typename B> B* ToggleAt(const char* key, const std::string& location)
    {
        const DkUle parsed = DkUle::Parse(location, false, 0, nullptr);
        const KsUle ule = kernel_.Interaction().Ule(parsed.GetHandle()).value_or(KsUle{});
        void* category = FindBreakpointCategory(key)->KernelObject();
        const DkHandle handle = KsDriverInteraction(kernel_).CategoryCreateBreakpointAt(category, ule, 3);
        const std::optional<KsUserBreakpoint> known = kernel_.Interaction().UserBreakpoint(handle);
        if (!known)
            return nullptr;
        return dynamic_cast<B*>(DkUserBreakpointBase::FromKernelObject(known->object));
    }
    // Runs the firmware past its start-up, whose clearing of memory writes every variable, into
    // its main loop, and stops it there.
    void RunIntoMainLoop()
    {
        ASSERT_EQ(JtagGo(), 0);
        m_board->WaitForInstructions(20000);
        ASSERT_EQ(JtagStop(), 0);
        ASSERT_TRUE(m_board->WaitForHalt(100000));
        ASSERT_NE(Watched(), 0u);
    }
    bool RunToHalt(uint64_t budget = 2000000)
    {
        EXPECT_EQ(ApplyComparators(false), 0);
        EXPECT_EQ(JtagGo(), 0);
        const bool halted = m_board->WaitForHalt(budget);
        ResetComparators();
        return halted;
    }
    // COMP, MASK and FUNCTION (without its MATCHED flag) of a DWT comparator, from the board.
    std::vector<uint32_t> Comparator(uint32_t index)
    {
        const uint32_t base = kBoardDwtComp0 + 16 * index;
        return {BoardRead32(base), BoardRead32(base + 4), BoardRead32(base + 8) & 0x00FFFFFF};
    }
    bool PcInLoopBody()
    {
        const uint32_t start = Sym("LoopBody") & ~1u;
        const uint32_t pc = Pc();
        // The board halts one instruction after the access, still inside the function.
        return pc > start && pc < start + 0x40;
    }
    uint32_t Watched() { return BoardRead32(Sym("g_watched")); }

    KernelSim kernel_;
    FakeTraceEngineProvider engines_;

private:
    std::unique_ptr<TdProbeDriverRegistration> registration_;
    DkDriverFunctions entries_{};
};

TEST_F(DataBreakpointsOnBoard, AWriteBreakpointStopsTheFirmwareOnItsWriteToTheVariable)
{
    ZEL_IN_OWN_PROCESS();
    RunIntoMainLoop();
    auto* breakpoint = ToggleAt<TdDataBreakpoint>(kDataKey, "g_watched");
    ASSERT_NE(breakpoint, nullptr);
    TdDataBpDescriptor d;
    breakpoint->GetDescriptor(d);
    d.accessType = 2;
    breakpoint->SetDescriptor(d);
    ASSERT_TRUE(breakpoint->SetEnabled(true)) << HostLog::Instance().All();
    const uint32_t watched = Sym("g_watched");
    // A word block at the variable, halting on a write.
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{watched, 2, 6}));

    const uint32_t before = Watched();
    ASSERT_TRUE(RunToHalt());
    EXPECT_TRUE(PcInLoopBody()) << std::hex << Pc();
    EXPECT_EQ(Watched(), before + 1) << "stopped on the first write";

    TdBreakRecord hit;
    hit.location = DkLocation{0, 0, watched};
    hit.type = TdBreakType::DataWrite;
    ResetBreakHits(0);
    DispatchPhysicalHit(hit, 0);
    EXPECT_EQ(GetBreakHitAction(0), Dbp::kStopForUser);

    ASSERT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_EQ(Comparator(0)[2], 0u);
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(DataBreakpointsOnBoard, AValueMatchStopsOnlyWhenTheMatchingValueIsWritten)
{
    ZEL_IN_OWN_PROCESS();
    RunIntoMainLoop();
    const uint32_t wanted = Watched() + 3;
    auto* breakpoint = ToggleAt<TdDataBreakpoint>(kDataKey, "g_watched");
    ASSERT_NE(breakpoint, nullptr);
    TdDataBpDescriptor d;
    breakpoint->GetDescriptor(d);
    d.accessType = 2;
    d.matchData = true;
    d.dataValue = wanted;
    d.dataMask = 0xFFFFFFFF;
    breakpoint->SetDescriptor(d);
    ASSERT_TRUE(breakpoint->SetEnabled(true)) << HostLog::Instance().All();
    const uint32_t watched = Sym("g_watched");
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{watched, 2, 0}));
    EXPECT_EQ(Comparator(1), (std::vector<uint32_t>{wanted, 0, (2u << 10) + 0x100 + 6}));

    ASSERT_TRUE(RunToHalt());
    EXPECT_TRUE(PcInLoopBody()) << std::hex << Pc();
    EXPECT_EQ(Watched(), wanted) << "the two writes before it did not stop the firmware";
}

TEST_F(DataBreakpointsOnBoard, WithTheSwoEngineADataLogBreakpointReportsTheWritesWithoutStopping)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_TRUE(JtagSwoEngineChosen());
    RunIntoMainLoop();
    RecordingSources sources;
    SetDataLogSources(&sources);
    auto* breakpoint = ToggleAt<TdDataLogBreakpoint>(kDataLogKey, "g_watched");
    ASSERT_NE(breakpoint, nullptr);
    TdDataLogBpDescriptor d;
    breakpoint->GetDescriptor(d);
    d.accessType = 2;
    breakpoint->SetDescriptor(d);
    ASSERT_TRUE(breakpoint->SetEnabled(true)) << HostLog::Instance().All();
    const uint32_t watched = Sym("g_watched");
    // Data trace of the PC and the value on each write.
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{watched, 2, 15}));
    EXPECT_EQ(sources.names, std::vector<std::string>{"g_watched"});

    // With the ITM passing the DWT's packets on (as the SWO engine sets it up), the writes come
    // out on the SWO line and the firmware runs on.
    ASSERT_TRUE(m_board->WriteMemory(kItmTcr, 4, kItmEna | kDwtEna));
    const uint32_t before = Watched();
    EXPECT_EQ(ApplyComparators(false), 0);
    ASSERT_EQ(JtagGo(), 0);
    EXPECT_FALSE(m_board->WaitForHalt(200000)) << "a data log does not stop the core";
    ASSERT_EQ(JtagStop(), 0);
    ASSERT_TRUE(m_board->WaitForHalt(100000));
    const uint32_t after = Watched();
    ASSERT_GT(after, before + 1);

    std::vector<uint8_t> swo(1 << 16);
    swo.resize(m_board->ReadSwo(swo.data(), swo.size()));
    // Each write gives comparator 0's data PC packet (source 8) from LoopBody, then its
    // data-value packet of a write (source 17), four bytes each.
    const uint8_t pcHeader = (8 << 3) | 0x04 | 0x03;
    const uint8_t valueHeader = (17 << 3) | 0x04 | 0x03;
    const auto word = [&](size_t at)
    { return swo[at] | swo[at + 1] << 8 | swo[at + 2] << 16 | static_cast<uint32_t>(swo[at + 3]) << 24; };
    const uint32_t loopBody = Sym("LoopBody") & ~1u;
    std::vector<uint32_t> values;
    std::vector<size_t> places; // where each write's packets begin in the stream
    for (size_t i = 0; i + 9 < swo.size(); ++i)
        if (swo[i] == pcHeader && swo[i + 5] == valueHeader && word(i + 1) > loopBody &&
            word(i + 1) < loopBody + 0x40)
        {
            values.push_back(word(i + 6));
            places.push_back(i);
        }
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.front(), before + 1);
    // The line is slower than the core, so the board drops what its FIFO cannot hold and says so
    // with an overflow packet (0x70): what came through is in order, and writes missing between
    // two that came through stand for an overflow between them.
    constexpr uint8_t kOverflow = 0x70;
    for (size_t i = 1; i < values.size(); ++i)
    {
        EXPECT_GT(values[i], values[i - 1]) << i;
        if (values[i] != values[i - 1] + 1)
            EXPECT_NE(std::find(swo.begin() + static_cast<std::ptrdiff_t>(places[i - 1] + 10),
                                swo.begin() + static_cast<std::ptrdiff_t>(places[i]), kOverflow),
                      swo.begin() + static_cast<std::ptrdiff_t>(places[i]))
                << "writes " << values[i - 1] + 1 << " to " << values[i] - 1 << " lost without an overflow";
    }
    EXPECT_LE(values.back(), after);

    ASSERT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_EQ(sources.removed, std::vector<int>{1});
}

} // namespace
