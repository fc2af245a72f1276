// Breakpoints and watchpoints through the ST-LINK probe driver on the simulated board: the
// physical breakpoint table, the driver's set-break table and software-breakpoint lists, and
// the probe's own comparators, checked against the board's memory, FPB and DWT after each step.
#include "../common/ZelOwnProcess.h"
#include "BoardAddresses.h"
#include "STLinkBoardBreaksFixture.h"

#include "breakpoints/PhysicalBreakTable.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJTagBreakPoints.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdPhysicalBreaks.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Address of the DWT cycle counter; the cycle-count test reads it just before adding its request,
// which gives a lower bound for the value the comparator must hold.
constexpr uint32_t kDwtCycCnt = 0xE0001004;
constexpr uint32_t kDwtComp0 = 0xE0001020;
// RAM address where LoadRamLoop writes kIdleLoop; the RAM tests aim at kIdleLoopCode + 2, the
// second halfword, which should read back as 0xBF00 whenever no BKPT is placed there.
constexpr uint32_t kIdleLoopCode = 0x2000F000;
// nop; nop; b back to the first nop
constexpr uint16_t kIdleLoop[] = {0xBF00, 0xBF00, 0xE7FC};

// Owner of every request the fixture builds: it counts each hit it is given and answers
// Dbp::kStopForUser, so a dispatched hit can be checked both by the count and by the recorded hit
// action.
class Owner : public Dbp::BreakHandler
{
public:
    int32_t OnHit(int32_t) override
    {
        ++hits;
        return Dbp::kStopForUser;
    }
    int hits = 0;
};

class BreakpointsOnBoard : public STLinkBoardBreaksFixture
{
protected:
    // Builds a request for one address, owned by the fixture's Owner; each test keeps the pointer
    // alive until RemovePhysicalRequest has been called with the same object.
    std::unique_ptr<PhysicalBreakRequest> Request(uint32_t address, uint32_t type = TdBreakType::Code)
    {
        auto request = std::make_unique<PhysicalBreakRequest>();
        request->location = DkLocation{0, 0, address};
        request->type = type;
        request->owner = &owner;
        return request;
    }
    // A data request is a plain request with TdDataBpRequestInfo attached through extra; with the
    // defaults no data match is asked for and the value and mask stay zero.
    std::unique_ptr<PhysicalBreakRequest> Watch(uint32_t address, uint32_t type, bool dataMatch = false,
                                                uint32_t value = 0, uint32_t dataMask = 0)
    {
        auto request = Request(address, type);
        auto info = std::make_shared<TdDataBpRequestInfo>();
        info->dataMatch = dataMatch;
        info->dataValue = value;
        info->dataMask = dataMask;
        request->extra = info;
        return request;
    }
    // Runs until the board halts; false when it did not within the budget.
    bool RunToHalt(uint64_t budget = 2000000)
    {
        // Comparators are armed only for the run: while halted they are recorded but read 0 on the
        // board, and ResetComparators after the wait leaves the next checks seeing them disarmed
        // again.
        EXPECT_EQ(ApplyComparators(false), 0);
        EXPECT_EQ(JtagGo(), 0);
        // A false result skips the driver check, because a board still running after the budget is
        // not expected to look halted.
        const bool halted = m_board->WaitForHalt(budget);
        if (halted)
            EXPECT_TRUE(m_driver->IsHalted());
        ResetComparators();
        return halted;
    }
    void StopNow()
    {
        EXPECT_EQ(JtagStop(), 0);
        EXPECT_TRUE(m_driver->IsHalted());
    }
    // Renders each set-break entry as its type and its state, so "100:set 101:entered " means two
    // entries at one address, of which only the first is in effect.
    static std::string SetBreaks()
    {
        std::string all;
        for (const TdSetBreakEntry& entry : SetBreakTableEntries())
            all += std::to_string(entry.type) + (entry.set ? ":set " : ":entered ");
        return all;
    }
    // Reads comparator n's registers, 16 bytes apart; for example Dwt(1, 8) reads 0xE0001020 + 16
    // + 8 = 0xE0001038.
    uint32_t Dwt(uint32_t n, uint32_t offset) { return BoardRead32(kDwtComp0 + 16 * n + offset); }
    uint16_t BoardHalf(uint32_t address)
    {
        uint32_t value = 0;
        // A failed read records a failure without stopping the test and returns 0.
        EXPECT_TRUE(m_board->ReadMemory(address, 2, value));
        return static_cast<uint16_t>(value);
    }
    // Past the start-up code, which writes every variable once.
    void RunIntoMain()
    {
        // ASSERTs here end the calling test at once, since this helper returns void.
        ASSERT_EQ(JtagGo(), 0);
        ASSERT_TRUE(m_board->WaitForInstructions(200000));
        StopNow();
    }
    // Everything reported: with the kernel bound, the driver's debug log reaches the kernel's.
    std::string Reported()
    {
        // Host log first, then each kernel log line ended by a newline, so a search finds a
        // message whichever log it reached.
        std::string all = HostLog::Instance().All();
        for (const KsLogLine& line : kernel_.Model().LogLines())
            all += line.text + "\n";
        return all;
    }
    void LoadRamLoop()
    {
        // The loop is written halfword by halfword at kIdleLoopCode, +2 and +4, and the PC is set
        // with the low bit on, as a Thumb address.
        ASSERT_TRUE(m_board->WriteMemory(kSystCsr, 4, 0));
        for (size_t i = 0; i < std::size(kIdleLoop); ++i)
            ASSERT_TRUE(m_board->WriteMemory(kIdleLoopCode + 2 * static_cast<uint32_t>(i), 2, kIdleLoop[i]));
        ASSERT_EQ(m_driver->WriteRegister(15, kIdleLoopCode | 1), 0);
    }

    Owner owner;
};

TEST_F(BreakpointsOnBoard, AFlashBreakpointIsAComparatorWhileRunningAndStopsTheFirmware)
{
    ZEL_IN_OWN_PROCESS();
    // One address gets both a software and a hardware request, so the table must choose between
    // them.
    const uint32_t target = Sym("Accumulate");
    auto software = Request(target, TdBreakType::SoftwareCode);
    auto hardware = Request(target, TdBreakType::HardwareCode);
    ASSERT_TRUE(AddPhysicalRequest(*software));
    ASSERT_TRUE(AddPhysicalRequest(*hardware));
    EXPECT_EQ(SetBreaks(), "100:set 101:entered ") << "hardware is preferred";
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{target});
    EXPECT_EQ(BoardRead32(kFpComp0), 0u) << "halted: recorded, not armed";
    // The software request keeps its saved byte even while the hardware entry is the one in
    // effect.
    ASSERT_NE(FindBreakByte(target), nullptr);

    ASSERT_TRUE(RunToHalt());
    EXPECT_EQ(Pc(), target);
    EXPECT_EQ(BoardRead32(kFpComp0), 0u) << "disarmed at the halt";
    // The slot is cleared first, so the action read back afterwards can only come from this
    // dispatch.
    ResetBreakHits(0);
    TdBreakRecord hit;
    hit.location = DkLocation{0, 0, Pc()};
    hit.type = TdBreakType::HardwareCode;
    DispatchPhysicalHit(hit, 0);
    EXPECT_EQ(owner.hits, 1);
    EXPECT_EQ(GetBreakHitAction(0), Dbp::kStopForUser);

    // Taking out the hardware request promotes the entered software entry to set, keeping the
    // address in the driver's code breaks.
    ASSERT_TRUE(RemovePhysicalRequest(*hardware));
    EXPECT_EQ(SetBreaks(), "101:set ") << "the software request takes the address over";
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{target});
    ASSERT_TRUE(RemovePhysicalRequest(*software));
    EXPECT_EQ(SetBreaks(), "");
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    EXPECT_FALSE(AnyBreakpointsLeft());

    // Nothing stops the firmware there any more, and no comparator is armed.
    EXPECT_EQ(JtagGo(), 0);
    // No halt within 100000 shows the breakpoint is gone; all six FPB comparators, 4 bytes apart
    // from kFpComp0, must then read zero.
    EXPECT_FALSE(m_board->WaitForHalt(100000));
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(BoardRead32(kFpComp0 + 4 * n), 0u);
    StopNow();
}

TEST_F(BreakpointsOnBoard, MoreFlashBreakpointsThanComparatorsAreRefusedWithoutATrace)
{
    ZEL_IN_OWN_PROCESS();
    // The Thumb bit is cleared, and the six requests go at base, base+8 up to base+40, so the
    // seventh at base+48 has no comparator left.
    const uint32_t base = Sym("main") & ~1u;
    std::vector<std::unique_ptr<PhysicalBreakRequest>> requests;
    for (uint32_t i = 0; i < 6; ++i)
    {
        requests.push_back(Request(base + 8 * i));
        ASSERT_TRUE(AddPhysicalRequest(*requests.back())) << i;
    }
    auto seventh = Request(base + 48);
    EXPECT_FALSE(AddPhysicalRequest(*seventh)) << "flash has no software fallback";
    // The refusal must be reported in the host log or the kernel log, and leave no byte, request
    // or table entry behind.
    EXPECT_NE(Reported().find("The probe could not set a breakpoint at"), std::string::npos) << Reported();
    EXPECT_EQ(m_driver->CodeBreaks().size(), 6u);
    EXPECT_EQ(FindBreakByte(base + 48), nullptr);
    EXPECT_EQ(FindBreakRequest(base + 48), nullptr);
    EXPECT_EQ(SetBreakTableEntries().size(), 6u);

    // Armed while running: six comparators, one for each breakpoint.
    ASSERT_EQ(JtagGo(), 0);
    // A comparator counts as armed when bit 0 of its register is set; the count is taken while the
    // firmware runs.
    uint32_t armed = 0;
    for (uint32_t n = 0; n < 6; ++n)
        armed += (BoardRead32(kFpComp0 + 4 * n) & 1u) != 0 ? 1 : 0;
    EXPECT_EQ(armed, 6u);
    StopNow();

    for (auto& request : requests)
        ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    EXPECT_FALSE(AnyBreakpointsLeft());
}

TEST_F(BreakpointsOnBoard, ARamBreakpointIsABkptOnlyWhileRunningAndNoneIsLeftAfterItsClear)
{
    ZEL_IN_OWN_PROCESS();
    LoadRamLoop();
    const uint32_t target = kIdleLoopCode + 2;
    auto request = Request(target);
    ASSERT_TRUE(AddPhysicalRequest(*request));
    // While halted the memory holds the program's own nop, not a BKPT.
    EXPECT_EQ(BoardHalf(target), 0xBF00) << "halted: the program's own code";

    ASSERT_TRUE(RunToHalt(100000));
    EXPECT_EQ(Pc(), target);
    EXPECT_EQ(BoardHalf(target), 0xBF00) << "taken out at the halt";

    // The host writes over the breakpoint: it is lifted for the write and comes back at the flush.
    const uint8_t nop[2] = {0x00, 0xBF};
    // Writing the same nop over the address keeps the request but takes its break off the driver
    // until the full flush puts it back.
    ASSERT_EQ(JtagWriteMemory(target, 0, 2, nop, nullptr), 0);
    EXPECT_NE(FindBreakRequest(target), nullptr);
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    EXPECT_FALSE(flushLockedBreaks_DH01(kFlushFull));
    EXPECT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{target});

    ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    ASSERT_EQ(JtagGo(), 0);
    EXPECT_FALSE(m_board->WaitForHalt(20000));
    EXPECT_EQ(BoardHalf(target), 0xBF00) << "no BKPT is left while the firmware runs";
    StopNow();
    EXPECT_FALSE(AnyBreakpointsLeft());
}

TEST_F(BreakpointsOnBoard, TheFirmwareStopsOnAWatchedWrite)
{
    ZEL_IN_OWN_PROCESS();
    RunIntoMain();
    // The watched word is first set to all ones, so a different value at the halt shows the
    // firmware did write it.
    const uint32_t watched = Sym("g_watched");
    auto request = Watch(watched, TdBreakType::DataWrite);
    ASSERT_TRUE(AddPhysicalRequest(*request));
    EXPECT_EQ(Dwt(0, 0), watched);
    EXPECT_EQ(Dwt(0, 8) & 0xF, 6u);

    ASSERT_TRUE(m_board->WriteMemory(watched, 4, 0xFFFFFFFF));
    ASSERT_TRUE(RunToHalt());
    EXPECT_NE(BoardRead32(watched), 0xFFFFFFFFu) << "the write happened";
    // At the stop the watched word must equal g_counter.
    EXPECT_EQ(BoardRead32(watched), BoardRead32(Sym("g_counter")));
    EXPECT_EQ(Dwt(0, 8) & 0xF, 0u) << "the stop disarmed it";

    ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_EQ(DwtEntryCount(), 0u);
    EXPECT_EQ(SetBreaks(), "");
}

TEST_F(BreakpointsOnBoard, ADataMatchStopsOnlyAtTheWatchedValue)
{
    ZEL_IN_OWN_PROCESS();
    RunIntoMain();
    const uint32_t counter = Sym("g_counter");
    // The value to match is five above the counter's current value; the value goes into comparator
    // 1, and comparator 0's function must stay zero.
    const uint32_t wanted = BoardRead32(counter) + 5;
    auto request = Watch(counter, TdBreakType::DataWrite, true, wanted, 0xFFFFFFFF);
    ASSERT_TRUE(AddPhysicalRequest(*request));
    EXPECT_EQ(Dwt(1, 0), wanted);
    EXPECT_EQ(Dwt(1, 8) & 0xFFFF, 0x100u | (2u << 10) | 6u);
    EXPECT_EQ(Dwt(0, 8) & 0xF, 0u);

    ASSERT_TRUE(RunToHalt());
    // Reaching exactly this value shows the writes of the four values before it did not stop the
    // firmware.
    EXPECT_EQ(BoardRead32(counter), wanted) << "earlier values ran on";
    ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_EQ(DwtEntryCount(), 0u);
}

TEST_F(BreakpointsOnBoard, ACycleCountIsProgrammedRelativeToTheCounter)
{
    ZEL_IN_OWN_PROCESS();
    // For a cycle request the location field carries the count, 1000, which must be added to the
    // counter read before the request.
    auto request = Watch(1000, TdBreakType::DataCycles);
    const uint32_t before = BoardRead32(kDwtCycCnt);
    ASSERT_TRUE(AddPhysicalRequest(*request));
    EXPECT_GE(Dwt(0, 0), before + 1000);
    EXPECT_EQ(Dwt(0, 8) & 0xFF, 0x84u);
    ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_EQ(Dwt(0, 8) & 0xFF, 0u);
}

TEST_F(BreakpointsOnBoard, ABatchTheProbeRefusesPartWayLeavesNoBkptAndNoComparator)
{
    ZEL_IN_OWN_PROCESS();
    LoadRamLoop();
    const uint32_t base = Sym("main") & ~1u;
    std::vector<TdBreakRecord> batch;
    TdBreakRecord record;
    // Eight records: the RAM address first, then seven flash addresses 8 bytes apart, one more
    // than the six FPB comparators.
    record.location = DkLocation{0, 0, kIdleLoopCode + 2};
    batch.push_back(record);
    for (uint32_t i = 0; i < 7; ++i) // one more than the FPB holds
    {
        record.location.address = base + 8 * i;
        batch.push_back(record);
    }
    // The whole batch fails, and the records already placed must be taken out again, including the
    // BKPT written for the RAM record.
    EXPECT_EQ(JtagSetTargetBreak(batch.data(), static_cast<uint32_t>(batch.size()), 0), -1);
    EXPECT_TRUE(m_driver->CodeBreaks().empty()) << "what the earlier records placed is taken out again";
    EXPECT_FALSE(AnyBreakpointsLeft());
    // No record of the batch may leave a request behind.
    for (const TdBreakRecord& each : batch)
        EXPECT_EQ(FindBreakRequest(static_cast<uint32_t>(each.location.address)), nullptr);

    ASSERT_EQ(JtagGo(), 0);
    // Running shows the rollback on the board itself: no halt, the nop back in RAM, every
    // comparator zero.
    EXPECT_FALSE(m_board->WaitForHalt(20000));
    EXPECT_EQ(BoardHalf(kIdleLoopCode + 2), 0xBF00) << "no BKPT in RAM";
    for (uint32_t n = 0; n < 6; ++n)
        EXPECT_EQ(BoardRead32(kFpComp0 + 4 * n), 0u) << "no comparator armed";
    StopNow();
}

} // namespace
