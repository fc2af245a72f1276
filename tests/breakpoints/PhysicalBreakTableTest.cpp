// The physical breakpoint table over the driver's set-break table and the recording probe:
// sharing, arbitration between code breakpoint methods, hit dispatch, system breakpoints, and
// what the probe and the debug unit hold after every step.
#include "BreakTestSupport.h"

#include "breakpoints/PhysicalBreakTable.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdHwComparators.h"
#include "driver/TdPhysicalBreaks.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// SetUp fills six known bytes here, so memory shows when a software breakpoint replaces the two
// bytes at this address and when the clear restores them.
constexpr uint32_t kRam = 0x20000100;
// DebugUnit writes the number of data comparators into bits 28 and up of this word.
constexpr uint32_t kDwtCtrl = 0xE0001000;
// DebugUnit writes the number of code comparators into this word, shifted left by four.
constexpr uint32_t kFpCtrl = 0xE0002000;

// A break handler that counts its hits and always returns the answer it was built with, so
// dispatch tests can see which owners were asked and whose answer was taken.
class Owner : public Dbp::BreakHandler
{
public:
    explicit Owner(int32_t answer = Dbp::kStopForUser) : answer(answer) {}
    int32_t OnHit(int32_t) override
    {
        ++hits;
        return answer;
    }
    int32_t answer;
    int hits = 0;
};

// Little-endian bytes of a 32-bit value, as the recording target's memory holds a register word.
std::vector<uint8_t> Word(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

class PhysicalBreaks : public BreakTest
{
protected:
    void SetUp() override
    {
        BreakTest::SetUp();
        driver.Fill(kRam, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
        // Every test starts with four data comparators and six code comparators unless it calls
        // DebugUnit again.
        DebugUnit(4, 6);
    }
    void TearDown() override
    {
        // Clears any stop still pending, for example one announced by a driver.onWrite hook, so
        // that it cannot refuse clears in the next test.
        ClearStopPending();
        BreakTest::TearDown();
    }
    // What the debug unit of the recording target reports.
    void DebugUnit(uint32_t dwtComparators, uint32_t codeComparators)
    {
        driver.Fill(kDwtCtrl, Word(dwtComparators << 28));
        driver.Fill(kFpCtrl, Word(codeComparators << 4));
    }
    // Builds a request in location zone 0 named "bp" plus the decimal address; data types also get
    // a data request info in extra.
    std::unique_ptr<PhysicalBreakRequest> Request(Owner& owner, uint64_t address,
                                                  uint32_t type = TdBreakType::Code, uint32_t count = 1)
    {
        auto request = std::make_unique<PhysicalBreakRequest>();
        request->location = DkLocation{0, 0, address};
        request->type = type;
        request->count = count;
        request->owner = &owner;
        request->name = "bp" + std::to_string(address);
        if (TdBreakType::IsData(type))
            request->extra = std::make_shared<TdDataBpRequestInfo>();
        return request;
    }
    // The set-break table as "type@address:set" words.
    static std::string SetBreaks()
    {
        std::string all;
        // Types and addresses are printed in decimal, so kRam appears as 536871168. An entry that
        // is only entered, and not set in the probe, ends with ":entered".
        for (const TdSetBreakEntry& entry : SetBreakTableEntries())
            all += std::to_string(entry.type) + "@" + std::to_string(entry.location.address) +
                   (entry.set ? ":set " : ":entered ");
        return all;
    }
};

TEST_F(PhysicalBreaks, RequestsOfOneKindShareOnePhysicalBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    Owner first, second;
    auto a = Request(first, kRam);
    auto b = Request(second, kRam);
    ASSERT_TRUE(AddPhysicalRequest(*a));
    ASSERT_TRUE(AddPhysicalRequest(*b));
    // Two requests of one kind at one address reach the driver once.
    EXPECT_EQ(driver.breakCalls, std::vector<std::string>{"set 0 0x20000100"});
    EXPECT_EQ(Memory(kRam, 2), (std::vector<uint8_t>{0x00, 0xBE}));

    // Removing the first of two sharing requests must not clear the probe's breakpoint.
    ASSERT_TRUE(RemovePhysicalRequest(*a));
    EXPECT_EQ(driver.breakCalls.size(), 1u) << "the second request still holds it";
    ASSERT_TRUE(RemovePhysicalRequest(*b));
    EXPECT_EQ(driver.breakCalls.back(), "clear 0 0x20000100");
    EXPECT_EQ(Memory(kRam, 2), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_EQ(SetBreaks(), "");
    EXPECT_FALSE(AnyBreakpointsLeft());
    EXPECT_FALSE(RemovePhysicalRequest(*b)) << "a request no longer in the table";
}

TEST_F(PhysicalBreaks, CodeAndDataAtOneAddressAreSetEach)
{
    ZEL_IN_OWN_PROCESS();
    Owner owner;
    auto code = Request(owner, kRam);
    // A data-write request at the same address as a code request takes its own DWT comparator
    // (function 6) and its own set-break entry (type 148).
    auto data = Request(owner, kRam, TdBreakType::DataWrite);
    ASSERT_TRUE(AddPhysicalRequest(*code));
    ASSERT_TRUE(AddPhysicalRequest(*data));
    EXPECT_EQ(driver.codeBreaks.size(), 1u);
    ASSERT_EQ(DwtEntryCount(), 1u);
    EXPECT_EQ(DwtEntry(0).value, kRam);
    EXPECT_EQ(DwtEntry(0).function, 6u);
    EXPECT_EQ(SetBreaks(), "0@536871168:set 148@536871168:set ");
    ASSERT_TRUE(RemovePhysicalRequest(*data));
    EXPECT_EQ(DwtEntryCount(), 0u);
    ASSERT_TRUE(RemovePhysicalRequest(*code));
    EXPECT_TRUE(driver.codeBreaks.empty());
}

TEST_F(PhysicalBreaks, ARequestWhoseThirdAddressFailsLeavesNothingBehind)
{
    ZEL_IN_OWN_PROCESS();
    // With only two data comparators, a four-byte write watch needs kRam to kRam+3 and finds no
    // comparator at its third address, 0x20000102. Adding must then undo the two comparators
    // already set.
    DebugUnit(2, 6);
    Owner owner;
    auto request = Request(owner, kRam, TdBreakType::DataWrite, 4);
    EXPECT_FALSE(AddPhysicalRequest(*request));
    EXPECT_EQ(DwtEntryCount(), 0u) << "the first two comparators are cleared again";
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_EQ(SetBreaks(), "");
    EXPECT_NE(Shown().find("No free comparator is left for the data breakpoint at 0x20000102"),
              std::string::npos)
        << Shown();
}

TEST_F(PhysicalBreaks, ARemovalThatFailsPartWayPutsBackWhatItCleared)
{
    ZEL_IN_OWN_PROCESS();
    // Fault mended: the addresses cleared before the failure used to stay cleared in the probe
    // while the request stayed in the table.
    Owner owner;
    // A count of 2 watches kRam and kRam+1, one comparator each.
    auto request = Request(owner, kRam, TdBreakType::DataWrite, 2);
    ASSERT_TRUE(AddPhysicalRequest(*request));
    ASSERT_EQ(DwtEntryCount(), 2u);
    // A stop announced while the removal runs: the next clear is refused.
    driver.onWrite = [] { SetStopPending(); };
    EXPECT_FALSE(RemovePhysicalRequest(*request));
    // Drops the hook and the pending stop before checking, so the final removal can succeed.
    driver.onWrite = nullptr;
    ClearStopPending();
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);
    ASSERT_EQ(DwtEntryCount(), 2u) << "both addresses are watched again";
    EXPECT_EQ(SetBreaks(), "148@536871168:set 148@536871169:set ");
    ASSERT_TRUE(RemovePhysicalRequest(*request));
    EXPECT_EQ(DwtEntryCount(), 0u);
}

TEST_F(PhysicalBreaks, HardwareIsPreferredOverAnyOverSoftware)
{
    ZEL_IN_OWN_PROCESS();
    Owner owner;
    // Only one code breakpoint is set at an address at a time. The others are kept as entered, and
    // the order of preference is hardware (100), then any (0), then software (101).
    auto software = Request(owner, kRam, TdBreakType::SoftwareCode);
    auto hardware = Request(owner, kRam, TdBreakType::HardwareCode);
    auto any = Request(owner, kRam, TdBreakType::Code);
    ASSERT_TRUE(AddPhysicalRequest(*software));
    EXPECT_EQ(SetBreaks(), "101@536871168:set ");
    ASSERT_TRUE(AddPhysicalRequest(*any));
    EXPECT_EQ(SetBreaks(), "0@536871168:set 101@536871168:entered ");
    ASSERT_TRUE(AddPhysicalRequest(*hardware));
    EXPECT_EQ(SetBreaks(), "0@536871168:entered 100@536871168:set 101@536871168:entered ");
    // Each switch clears the current breakpoint before it sets the preferred one.
    EXPECT_EQ(driver.breakCalls,
              (std::vector<std::string>{"set 101 0x20000100", "clear 101 0x20000100", "set 0 0x20000100",
                                        "clear 0 0x20000100", "set 100 0x20000100"}));
    EXPECT_EQ(Memory(kRam, 2), (std::vector<uint8_t>{0x11, 0x22})) << "a comparator, not an instruction";

    // Removing the set request lets the next preferred entered request be set again, in reverse
    // order of the adds.
    ASSERT_TRUE(RemovePhysicalRequest(*hardware));
    EXPECT_EQ(SetBreaks(), "0@536871168:set 101@536871168:entered ");
    ASSERT_TRUE(RemovePhysicalRequest(*any));
    EXPECT_EQ(SetBreaks(), "101@536871168:set ");
    ASSERT_TRUE(RemovePhysicalRequest(*software));
    EXPECT_EQ(SetBreaks(), "");
    EXPECT_TRUE(driver.codeBreaks.empty());
    EXPECT_EQ(Memory(kRam, 2), (std::vector<uint8_t>{0x11, 0x22}));
}

TEST_F(PhysicalBreaks, AFailedReSetIsRecordedAsNotSet)
{
    ZEL_IN_OWN_PROCESS();
    // Fault mended: when neither the new breakpoint nor the cleared one could be set, the
    // cleared one stayed recorded as set.
    Owner owner;
    auto software = Request(owner, kRam, TdBreakType::SoftwareCode);
    auto hardware = Request(owner, kRam, TdBreakType::HardwareCode);
    ASSERT_TRUE(AddPhysicalRequest(*software));
    // The driver now refuses every set at kRam. Adding the hardware request clears the software
    // one and cannot set either of them, so the table keeps the software request only as entered.
    driver.refusedBreaks = {kRam};
    EXPECT_FALSE(AddPhysicalRequest(*hardware));
    EXPECT_NE(Shown().find("could not be set again"), std::string::npos) << Shown();
    EXPECT_EQ(SetBreaks(), "101@536871168:entered ");
    EXPECT_TRUE(driver.codeBreaks.empty());
    // Refusals are lifted, so the final removal can take the entered request out of the table.
    driver.refusedBreaks.clear();
    ASSERT_TRUE(RemovePhysicalRequest(*software));
    EXPECT_EQ(SetBreaks(), "");
}

TEST_F(PhysicalBreaks, AClearWhoseSuccessorCannotBeSetLeavesTheTableInStepWithTheProbe)
{
    ZEL_IN_OWN_PROCESS();
    // Fault mended: the breakpoint set again after the clear was in the probe but in no entry,
    // so no later clear took it out.
    Owner owner;
    auto hardware = Request(owner, kRam, TdBreakType::HardwareCode);
    auto software = Request(owner, kRam, TdBreakType::SoftwareCode);
    ASSERT_TRUE(AddPhysicalRequest(*hardware));
    ASSERT_TRUE(AddPhysicalRequest(*software));
    // Every software code set is now refused, so the entered software request cannot simply take
    // over once the hardware one is cleared. The table must still match the single breakpoint the
    // probe holds, so that the last removal empties the probe.
    driver.refusedKinds = {TdBreakType::SoftwareCode};
    ASSERT_TRUE(RemovePhysicalRequest(*hardware));
    EXPECT_NE(Shown().find("was set again"), std::string::npos) << Shown();
    EXPECT_EQ(driver.codeBreaks.size(), 1u);
    EXPECT_EQ(SetBreaks(), "101@536871168:set ");
    ASSERT_TRUE(RemovePhysicalRequest(*software));
    EXPECT_TRUE(driver.codeBreaks.empty()) << "nothing is left in the probe";
    EXPECT_FALSE(AnyBreakpointsLeft());
}

TEST_F(PhysicalBreaks, ZonesAndCounts)
{
    ZEL_IN_OWN_PROCESS();
    // Set and clear with 9 as Code's third argument both return 0 without reaching the driver or
    // the table. With 1 the set is refused with -1, and a count of 2 on a clear gives -4.
    EXPECT_EQ(DbtSetPhysicalBreak(Code(kRam, TdBreakType::Code, 9), 1), 0);
    EXPECT_EQ(DbtClearPhysicalBreak(Code(kRam, TdBreakType::Code, 9), 1), 0);
    EXPECT_TRUE(driver.breakCalls.empty());
    EXPECT_EQ(SetBreaks(), "");
    EXPECT_EQ(DbtSetPhysicalBreak(Code(kRam, TdBreakType::Code, 1), 1), -1);
    EXPECT_NE(Shown().find("only be set in memory zone 0"), std::string::npos);
    EXPECT_EQ(DbtClearPhysicalBreak(Code(kRam), 2), -4);
    EXPECT_NE(Shown().find("Bad count"), std::string::npos);
}

TEST_F(PhysicalBreaks, HitsAreDispatchedToEachOwnerOnceAndTheLargestAnswerWins)
{
    ZEL_IN_OWN_PROCESS();
    Owner resume(Dbp::kResume), driverStop(Dbp::kStopForDriver);
    auto a = Request(resume, kRam);
    auto b = Request(resume, kRam);
    auto c = Request(driverStop, kRam);
    ASSERT_TRUE(AddPhysicalRequest(*a));
    ASSERT_TRUE(AddPhysicalRequest(*b));
    ASSERT_TRUE(AddPhysicalRequest(*c));
    // Hit state is per core. It is reset before each dispatch, so the action read afterwards
    // belongs to that hit alone.
    ResetBreakHits(0);
    DispatchPhysicalHit(Code(kRam), 0);
    EXPECT_EQ(resume.hits, 1) << "one owner with two requests is asked once";
    EXPECT_EQ(driverStop.hits, 1);
    // The owners answer kResume and kStopForDriver, and the larger answer, kStopForDriver, is the
    // one kept.
    EXPECT_EQ(GetBreakHitAction(0), Dbp::kStopForDriver);

    ResetBreakHits(0);
    DispatchPhysicalHit(Code(kRam + 8, TdBreakType::HardwareCode), 0);
    EXPECT_EQ(GetBreakHitAction(0), Dbp::kStopForUser) << "a hit that no request owns stops";
    for (auto* request : {a.get(), b.get(), c.get()})
        ASSERT_TRUE(RemovePhysicalRequest(*request));
}

TEST_F(PhysicalBreaks, SystemBreakpointsAreHandedOutAsIdsOfLiveOwners)
{
    ZEL_IN_OWN_PROCESS();
    uint32_t first = 0, second = 0;
    // System breakpoints get ids in the order they are set, starting at 1 here. Each set places
    // its own code breakpoint in the probe.
    ASSERT_EQ(DbBreakSetHelper(Code(kRam), first), 0);
    ASSERT_EQ(DbBreakSetHelper(Code(kRam + 4), second), 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(driver.codeBreaks.size(), 2u);

    ResetBreakHits(0);
    DispatchPhysicalHit(Code(kRam + 4), 0);
    EXPECT_EQ(GetBreakHitAction(0), Dbp::kStopForDriver);
    // Only the system owner of kRam+4 is counted as having been asked.
    EXPECT_EQ(GetBreakHitOwnerCount(0), 1u);

    // An id never handed out is refused, and both system breakpoints stay.
    EXPECT_EQ(DbBreakClearHelper(0xDEAD), -1) << "an unknown id changes nothing";
    EXPECT_EQ(SystemBreakCount(), 2u);
    EXPECT_EQ(DbBreakClearHelper(first), 0);
    EXPECT_EQ(DbBreakClearHelper(first), -1) << "an id is dead once cleared";
    EXPECT_EQ(DbBreakClearHelper(second), 0);
    EXPECT_TRUE(driver.codeBreaks.empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(PhysicalBreaks, HitBreakpointIdsOverAllCores)
{
    ZEL_IN_OWN_PROCESS();
    // Ids are recorded per core. The query counts every core's ids whatever the buffer size, fills
    // at most the given number of slots, and with a null buffer only counts.
    RecordHitBreakpointId(0, 7);
    RecordHitBreakpointId(0, 3);
    RecordHitBreakpointId(2, 5);
    uint32_t buffer[4] = {};
    EXPECT_EQ(GetHitBreakpointIds(nullptr, 2), 3u);
    EXPECT_EQ(GetHitBreakpointIds(buffer, 0), 3u);
    EXPECT_EQ(GetHitBreakpointIds(buffer, 2), 2u);
    // Core 0's ids come out as 3 then 7, the reverse of their recording order here, and core 2's
    // id follows them.
    EXPECT_EQ(buffer[0], 3u);
    EXPECT_EQ(buffer[1], 7u);
    EXPECT_EQ(GetHitBreakpointIds(buffer, 4), 3u);
    EXPECT_EQ(buffer[2], 5u);
    ResetBreakHits(0);
    // Resetting core 0 leaves only core 2's id.
    EXPECT_EQ(GetHitBreakpointIds(nullptr, 0), 1u);
}

TEST_F(PhysicalBreaks, TheListingNamesWhatIsSetAndWhoShares)
{
    ZEL_IN_OWN_PROCESS();
    Owner owner;
    auto a = Request(owner, kRam);
    auto b = Request(owner, kRam);
    a->name = "main.c:12";
    b->name = "macro";
    ASSERT_TRUE(AddPhysicalRequest(*a));
    ASSERT_TRUE(AddPhysicalRequest(*b));
    std::vector<std::string> lines;
    // One line per physical breakpoint, giving its kind, its size and the names of every request
    // sharing it, joined by commas.
    ASSERT_EQ(ListPhysicalBreaks(lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Code            ] 2-byte breakpoint : main.c:12, macro"), std::string::npos)
        << lines[0];
    lines.clear();
    // The resources of one request are listed with the same line format.
    ListRequestResources(*a, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[Code            ] 2-byte breakpoint"), std::string::npos) << lines[0];
    ASSERT_TRUE(RemovePhysicalRequest(*a));
    ASSERT_TRUE(RemovePhysicalRequest(*b));
}

} // namespace
