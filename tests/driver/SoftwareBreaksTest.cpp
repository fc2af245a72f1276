// The software-breakpoint lists and the target breaks over the recording probe: what the lists
// hold after each operation, what the probe was asked and what target memory holds.
#include "BreakTestSupport.h"

#include "driver/TdJTagBreakPoints.h"
#include "driver/TdJtagFacade.h"
#include "kernelapi/DkBreakpoint.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

// kBkpt is the break instruction the default Cortex-M4 target gets, the same bytes listed in the
// instruction table below. kCode is the original content that a clear or lift must put back.
const std::vector<uint8_t> kBkpt{0x00, 0xBE};
const std::vector<uint8_t> kCode{0x11, 0x22, 0x33, 0x44};

// The fixture fills two copies of kCode, at kRam and at kRam + 4, so a breakpoint at either
// address can be checked for the original bytes coming back.
class SoftwareBreaks : public BreakTest
{
protected:
    void SetUp() override
    {
        BreakTest::SetUp();
        driver.Fill(kRam, kCode);
        driver.Fill(kRam + 4, kCode);
    }
    static constexpr uint32_t kRam = 0x20000100;
};

TEST_F(SoftwareBreaks, GranuleMustLieInOneToSixteen)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        int16_t granule;
        bool accepted;
    };
    // The granules 0 and 17 lie just outside the accepted range, and 1 and 16 lie at its ends.
    for (const Case c : {Case{0, false}, Case{1, true}, Case{16, true}, Case{17, false}})
    {
        SCOPED_TRACE(c.granule);
        if (c.accepted)
        {
            EXPECT_EQ(initBreaks_DH01(TdBreakConfig{c.granule, 0, 0}), 0);
        }
        else
        {
            EXPECT_THROW(initBreaks_DH01(TdBreakConfig{c.granule, 0, 0}), DbuErrorException);
        }
    }
    EXPECT_NE(Shown().find("Invalid break size"), std::string::npos);
}

// A Thumb breakpoint takes two list entries. The start entry at kRam has length 2, and a follower
// at kRam + 1 has offset 1. The probe records the breakpoint as Thumb. A clear must restore the
// first two code bytes and leave nothing in a 12-byte window around the breakpoint.
TEST_F(SoftwareBreaks, SetPlacesAndRecordsABreakpointAndClearTakesItAllBack)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    EXPECT_EQ(Memory(kRam, 2), kBkpt);
    ASSERT_EQ(driver.codeBreaks.count(kRam), 1u);
    EXPECT_TRUE(driver.codeBreaks[kRam].thumb);
    const TdBreakByte* start = FindBreakByte(kRam);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->IsStart());
    EXPECT_EQ(start->length, 2);
    EXPECT_FALSE(start->pending);
    EXPECT_EQ(start->methodMarks, TdBreakByte::kSoftware);
    EXPECT_EQ(start->formMarks, TdBreakByte::kEvenForm);
    ASSERT_NE(FindBreakByte(kRam + 1), nullptr);
    EXPECT_EQ(FindBreakByte(kRam + 1)->offset, 1);
    EXPECT_EQ(FindBreakRequest(kRam), nullptr) << "a finished set leaves no request entry";
    EXPECT_TRUE(AnyBreakpointsLeft());
    // The range starts one byte before the breakpoint and spans four bytes, kRam - 1 to kRam + 2.
    // It therefore covers both placed bytes, so the count is 2.
    EXPECT_EQ(CountPlacedBreakBytes(kRam - 1, 4), 2u);

    ASSERT_EQ(JtagClearBreak(Code(kRam), 0), 0);
    EXPECT_EQ(Memory(kRam, 2), std::vector<uint8_t>(kCode.begin(), kCode.begin() + 2));
    EXPECT_TRUE(driver.codeBreaks.empty());
    EXPECT_FALSE(ListsHoldAnythingIn(kRam - 4, 12));
    EXPECT_FALSE(AnyBreakpointsLeft());
}

TEST_F(SoftwareBreaks, RefusedRequestsTouchNeitherTheListsNorTheProbe)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        TdBreakRecord record;
        const char* message;
    };
    const Case cases[] = {
        {Code(kRam + 1), "odd address"},
        {Code(kRam, TdBreakType::Code, 1), "memory zone 0"},
    };
    // Each refused record must show its own message and make no probe call. It must also leave no
    // list entry near kRam.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        const std::string before = Shown();
        EXPECT_EQ(JtagSetBreak(c.record, nullptr), -1);
        // Only the text shown since this call is searched, so a message from the previous case
        // cannot satisfy the check.
        EXPECT_NE(Shown().substr(before.size()).find(c.message), std::string::npos) << Shown();
        EXPECT_TRUE(driver.breakCalls.empty());
        EXPECT_FALSE(ListsHoldAnythingIn(kRam - 4, 12));
    }
}

// Unlike the refused records above, a second set at an already-set address throws rather than
// returning -1.
TEST_F(SoftwareBreaks, ASecondSetAtTheSameAddressIsAnInternalError)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    EXPECT_THROW(JtagSetBreak(Code(kRam), nullptr), DbuErrorException);
    EXPECT_NE(Shown().find("Tried to set BP twice"), std::string::npos);
}

// With the default kind 1 from the options, a code request at 0x08000200 goes to the probe as kind
// 100. The break byte records the hardware method and that probe kind.
TEST_F(SoftwareBreaks, ADefaultOfHardwarePlacesAnyMethodRequestsInAComparator)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "Cortex-M4", "--drv_default_breakpoint", "1"});
    ASSERT_EQ(JtagSetBreak(Code(0x08000200), nullptr), 0);
    EXPECT_EQ(driver.breakCalls, std::vector<std::string>{"set 100 0x8000200"});
    EXPECT_EQ(FindBreakByte(0x08000200)->methodMarks, TdBreakByte::kHardware);
    EXPECT_EQ(FindBreakByte(0x08000200)->probeKind, 100u);
}

// The probe refuses the second record, so the whole batch fails with -1. The first record's
// breakpoint must then be taken out of the probe and out of memory, and no list entry may remain.
// The report names kRam + 4, which is 0x20000104.
TEST_F(SoftwareBreaks, ABatchThatTheProbeRefusesPartlyLeavesNothingPlaced)
{
    ZEL_IN_OWN_PROCESS();
    // Fault mended: the breakpoint placed for the first record used to stay in target memory
    // while the undo forgot it.
    driver.refusedBreaks = {kRam + 4};
    const TdBreakRecord batch[] = {Code(kRam), Code(kRam + 4)};
    EXPECT_EQ(JtagSetTargetBreak(batch, 2, kTargetBreakHost), -1);
    EXPECT_FALSE(ListsHoldAnythingIn(kRam - 4, 16));
    EXPECT_TRUE(driver.codeBreaks.empty()) << "the first record's breakpoint is taken out again";
    EXPECT_EQ(Memory(kRam, 4), kCode);
    EXPECT_NE(Shown().find("could not set a breakpoint at 0x20000104"), std::string::npos);
}

// In ARM code mode the breakpoint is four bytes long. A write to any of its bytes lifts the whole
// breakpoint. It leaves a request in the lifted state, no break bytes, and the original code back
// in memory. A flush in keep-lifted mode leaves that request alone. A full flush places the
// breakpoint again and drops the request, yet still returns false.
TEST_F(SoftwareBreaks, ALiftTakesTheWholeBreakpointOutUntilTheFullFlush)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "ARM7TDMI"});
    CodeMode(1);
    const uint32_t arm = 0x1000;
    driver.Fill(arm, kCode);
    ASSERT_EQ(JtagSetBreak(Code(arm), nullptr), 0);
    ASSERT_EQ(FindBreakByte(arm)->length, 4);
    EXPECT_EQ(Memory(arm, 4), (std::vector<uint8_t>{0x00, 0xBE, 0x00, 0xBE}));

    // A write of the second byte lifts the breakpoint at its start.
    forceTmpBreakpoint_DH01(arm + 1, 0);
    ASSERT_NE(FindBreakRequest(arm), nullptr);
    EXPECT_EQ(FindBreakRequest(arm)->stateByte, TdBreakRequestState::kLifted);
    EXPECT_EQ(FindBreakByte(arm), nullptr);
    EXPECT_EQ(Memory(arm, 4), kCode);
    // The next byte finds nothing any more.
    const size_t calls = driver.breakCalls.size();
    // The lift already removed every break byte, so a write to the next byte finds nothing to lift
    // and makes no probe call.
    forceTmpBreakpoint_DH01(arm + 2, 0);
    EXPECT_EQ(driver.breakCalls.size(), calls);

    EXPECT_FALSE(flushLockedBreaks_DH01(kFlushKeepLifted));
    EXPECT_EQ(FindBreakRequest(arm)->State(), TdBreakRequestState::kLifted) << "mode 5 keeps it lifted";
    EXPECT_FALSE(flushLockedBreaks_DH01(kFlushFull)) << "a lifted breakpoint is not an interrupted one";
    EXPECT_EQ(FindBreakRequest(arm), nullptr);
    ASSERT_NE(FindBreakByte(arm), nullptr);
    EXPECT_EQ(Memory(arm, 4), (std::vector<uint8_t>{0x00, 0xBE, 0x00, 0xBE}));
}

// A hardware breakpoint lives in the probe, not in memory. A write at its address therefore
// creates no request, leaves its byte not pending, and keeps it in the probe.
TEST_F(SoftwareBreaks, AHardwareBreakpointIsNotLifted)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(0x08000200, TdBreakType::HardwareCode), nullptr), 0);
    forceTmpBreakpoint_DH01(0x08000200, 0);
    EXPECT_EQ(FindBreakRequest(0x08000200), nullptr);
    ASSERT_NE(FindBreakByte(0x08000200), nullptr);
    EXPECT_FALSE(FindBreakByte(0x08000200)->pending);
    EXPECT_EQ(driver.codeBreaks.count(0x08000200), 1u);
}

// Only the breakpoint at the PC is taken out for the step; the one at kRam + 4 keeps its
// instruction. The full flush afterwards puts the lifted breakpoint back.
TEST_F(SoftwareBreaks, StepPreparationLiftsOnlyTheBreakpointAtThePc)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    ASSERT_EQ(JtagSetBreak(Code(kRam + 4), nullptr), 0);
    PrepareStepAtPc(kRam);
    EXPECT_EQ(Memory(kRam, 2), std::vector<uint8_t>(kCode.begin(), kCode.begin() + 2));
    EXPECT_EQ(Memory(kRam + 4, 2), kBkpt);
    EXPECT_FALSE(flushLockedBreaks_DH01(kFlushFull));
    EXPECT_EQ(Memory(kRam, 2), kBkpt);
}

// The setup mimics a clear interrupted after it marked both bytes pending, with a request left in
// the removing state. The next set flushes first and finishes that clear. The probe entry and the
// lists at kRam are then empty, and the new breakpoint at kRam + 8 is placed normally.
TEST_F(SoftwareBreaks, AFlushFinishesAnInterruptedClearAndTheHostIsWarned)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    // A clear that an error interrupted after it marked the bytes.
    AddBreakRequest(kRam, TdBreakRequestState::kRemoving);
    FindBreakByte(kRam)->pending = true;
    FindBreakByte(kRam + 1)->pending = true;

    ASSERT_EQ(JtagSetBreak(Code(kRam + 8), nullptr), 0);
    EXPECT_NE(Shown().find("interrupted were finished"), std::string::npos) << Shown();
    EXPECT_FALSE(ListsHoldAnythingIn(kRam, 4));
    EXPECT_EQ(driver.codeBreaks.count(kRam), 0u);
    EXPECT_EQ(driver.codeBreaks.count(kRam + 8), 1u);
}

// The fill stands in for a download writing over the first breakpoint. A restore must place only
// that breakpoint again, clearing nothing first. A second restore finds nothing missing and
// returns false.
TEST_F(SoftwareBreaks, VanishedBreakpointsAreReplantedWithoutTouchingTheTargetFirst)
{
    ZEL_IN_OWN_PROCESS();
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    ASSERT_EQ(JtagSetBreak(Code(kRam + 4), nullptr), 0);
    driver.Fill(kRam, kCode); // a download wrote the first one over
    driver.breakCalls.clear();

    EXPECT_TRUE(RestoreSoftwareBreakpoints());
    EXPECT_EQ(driver.breakCalls, std::vector<std::string>{"set 0 0x20000100"})
        << "only the vanished one is placed again, and nothing is cleared first";
    EXPECT_EQ(Memory(kRam, 2), kBkpt);
    EXPECT_NE(Shown().find("Software breakpoints restored"), std::string::npos);
    EXPECT_FALSE(RestoreSoftwareBreakpoints());
}

// The four-byte breakpoint at 0x1000 covers 0x1000 to 0x1003. For a go, an address inside it
// returns true and reports the start 0x1000 through start. For a set, the same address throws
// instead.
TEST_F(SoftwareBreaks, OverlapCheckForGoAndForSet)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "ARM7TDMI"});
    CodeMode(1);
    const uint32_t arm = 0x1000;
    ASSERT_EQ(JtagSetBreak(Code(arm), nullptr), 0);
    uint32_t start = 0;
    EXPECT_FALSE(breakpointOverlap(arm - 1, kOverlapForGo, start))
        << "a breakpoint starting after the address";
    EXPECT_TRUE(breakpointOverlap(arm + 2, kOverlapForGo, start));
    EXPECT_EQ(start, arm);
    EXPECT_TRUE(breakpointOverlap(arm, kOverlapForGo, start));
    EXPECT_THROW(breakpointOverlap(arm, kOverlapForSet, start), DbuErrorException);
}

// A Thumb set at 0x1002 falls inside the ARM breakpoint at 0x1000. It fails with -1 after a report
// that gives both addresses in hex without a prefix. It leaves no request entry, and 0x1002 stays
// the first breakpoint's byte at offset 2.
TEST_F(SoftwareBreaks, ASetInsideABreakpointFailsAfterTheOverlapReport)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "ARM7TDMI"});
    CodeMode(1);
    const uint32_t arm = 0x1000;
    ASSERT_EQ(JtagSetBreak(Code(arm), nullptr), 0);
    CodeMode(2); // Thumb code at the second address
    EXPECT_EQ(JtagSetBreak(Code(arm + 2), nullptr), -1);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("overlaps a breakpoint that is already set"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" 1002 lies inside the breakpoint at 1000 ()"), std::string::npos) << shown;
    EXPECT_EQ(FindBreakRequest(arm + 2), nullptr);
    EXPECT_EQ(FindBreakByte(arm + 2)->offset, 2) << "the first breakpoint stays as it was";
}

// In mode 0 an address below 0x20 counts as ARM code. An address with bit 1 set is decided as not
// ARM without a symbol lookup, which the unchanged lookup count shows. On an M-profile target the
// UnlessMProfile variant answers false even in mode 1.
TEST_F(SoftwareBreaks, CodeModeRules)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "ARM7TDMI"});
    CodeMode(0);
    EXPECT_TRUE(IsArmCodeAt(0x10)) << "below 0x20 with no code mode from the kernel";
    const size_t lookups = kernel.Recorder().CountOf(DkKop_Symbol_EnumerateAtLocation);
    EXPECT_FALSE(IsArmCodeAt(0x1002)) << "bit 1 set";
    EXPECT_EQ(kernel.Recorder().CountOf(DkKop_Symbol_EnumerateAtLocation), lookups) << "no symbol lookup";
    CodeMode(2);
    EXPECT_FALSE(IsArmCodeAt(0x10));
    EXPECT_FALSE(IsArmCodeAtUnlessMProfile(0x1000));
    UseTarget({"--cpu", "Cortex-M4"});
    CodeMode(1);
    EXPECT_FALSE(IsArmCodeAtUnlessMProfile(0x1000));
}

TEST_F(SoftwareBreaks, BreakpointInstructionsByCoreModeAndByteOrder)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        std::vector<const char*> options;
        int64_t codeMode;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {{"--cpu", "Cortex-M4"}, 1, {0x00, 0xBE}},
        {{"--cpu", "XScale"}, 1, {0x70, 0x00, 0x20, 0xE1}},
        {{"--cpu", "XScale"}, 2, {0x00, 0xBE}},
        {{"--cpu", "ARM7TDMI"}, 1, {0xEE, 0xDE, 0xEE, 0xDE}},
        {{"--cpu", "ARM7TDMI"}, 2, {0xEE, 0xDE}},
        {{"--cpu", "ARM7TDMI", "--endian", "big"}, 2, {0xDE, 0xEE}},
        {{"--cpu", "XScale", "--endian", "big"}, 1, {0xE1, 0x20, 0x00, 0x70}},
    };
    // Each case switches the target before choosing the code mode. The expected bytes show the
    // effect of the byte order, for example ARM7TDMI Thumb as 0xEE 0xDE, and 0xDE 0xEE once
    // big-endian is chosen.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.options[1]) + " mode " + std::to_string(c.codeMode));
        UseTarget(c.options);
        CodeMode(c.codeMode);
        const TdBreakInstruction instruction = GetBreakpointInstruction(0x1000);
        EXPECT_EQ(std::vector<uint8_t>(instruction.bytes, instruction.bytes + instruction.length), c.bytes);
    }
}

// Three set-and-clear cycles at addresses 0x1000 apart free nodes that the next two sets take
// again. The address kRam + 0x2000, which was cleared, must stay absent. FreeBreakTables must then
// empty every list.
TEST_F(SoftwareBreaks, TheListsRecycleNodesAndFreeThemAtSessionEnd)
{
    ZEL_IN_OWN_PROCESS();
    for (uint32_t i = 0; i < 3; ++i)
    {
        ASSERT_EQ(JtagSetBreak(Code(kRam + 0x1000 * i), nullptr), 0); // one bucket
        ASSERT_EQ(JtagClearBreak(Code(kRam + 0x1000 * i), 0), 0);
    }
    ASSERT_EQ(JtagSetBreak(Code(kRam), nullptr), 0);
    ASSERT_EQ(JtagSetBreak(Code(kRam + 0x1000), nullptr), 0);
    EXPECT_NE(FindBreakByte(kRam + 0x1000), nullptr);
    EXPECT_EQ(FindBreakByte(kRam + 0x2000), nullptr);
    FreeBreakTables();
    EXPECT_FALSE(AnyBreakpointsLeft());
    EXPECT_EQ(FindBreakByte(kRam), nullptr);
}

// The option's address 0x8000121 becomes a breakpoint at 0x8000120, with its low bit dropped.
// Hitting it returns 0 and restores the software breakpoints. It also deletes the breakpoint
// itself, so the kernel lists none and the facade's release answers null.
TEST_F(SoftwareBreaks, TheDetectionBreakpointReportsAndEndsItselfOnItsHit)
{
    ZEL_IN_OWN_PROCESS();
    UseTarget({"--cpu", "Cortex-M4", "--drv_restore_breakpoints", "0x8000121"});
    JtagSetupSoftwareBreakpointDetection();
    std::vector<DkBreakpoint*> all;
    DkBreakpoint::GetAllBreakpoints(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->GetLocation().address, 0x8000120u);
    EXPECT_TRUE(all[0]->IsSet());
    EXPECT_EQ(all[0]->GetName(), "Update software breakpoints trigger");

    EXPECT_EQ(all[0]->OnBreakCallback(0), 0);
    EXPECT_NE(Shown().find("Software breakpoints restored"), std::string::npos);
    all.clear();
    DkBreakpoint::GetAllBreakpoints(all);
    EXPECT_TRUE(all.empty()) << "the breakpoint deleted itself";
    EXPECT_EQ(JtagReleaseDetectionBreakpoint(), nullptr) << "and the facade forgot it";
}

} // namespace
