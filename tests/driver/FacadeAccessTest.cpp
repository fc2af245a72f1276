// The facade between the driver core and the probe: results of the forwarded operations, byte
// order, the memory paths, registers, coprocessors and the cycle counter.
#include "FacadeTestSupport.h"

#include "../common/ZelOwnProcess.h"
#include "driver/DbuMemoryFilter.h"
#include "driver/TdDriverFlags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

using Call = RecordingProbeDriver::Call;

// Groups the access tests under their own name; the recording probe `driver`, `UseTarget` and the
// facade calls all come from FacadeTest unchanged.
class FacadeAccess : public FacadeTest
{
};

// A probe result of 0 is success and yields the probe's handle, but a handle of 0 becomes 1, so
// success never reads as 0; any other probe result yields 0.
TEST_F(FacadeAccess, BreakAndWatchpointHandlesTurnProbeFailureIntoZero)
{
    struct Case
    {
        int16_t probeResult;
        uint32_t handleWritten;
        uint32_t expected;
    };
    // Traced: {0, 0, 1}: success with no handle written gives 1; {10, 0, 0}: a positive result
    // still counts as failure.
    const Case cases[] = {
        {0, 0, 1},  // the probe wrote no handle: 1
        {0, 7, 7},  // the probe's handle
        {-1, 7, 0}, // failure
        {10, 0, 0}, // any non-zero result is a failure
    };
    for (const Case& c : cases)
    {
        driver.breakResult = c.probeResult;
        driver.breakHandle = c.handleWritten;
        // Code breakpoints and watchpoints read the same `breakResult`/`breakHandle` fields of the
        // fake, so both calls must apply the same conversion.
        EXPECT_EQ(JtagSetCodeBreak(0, 0x8000100, true), c.expected)
            << c.probeResult << "/" << c.handleWritten;
        EXPECT_EQ(JtagSetWatchpoint(0x20000000, 0, 0, 0, 0, 0), c.expected) << c.probeResult;
    }
}

// Four combinations; interrupts are disabled for the run only when the step setting is 1 and
// remembered breakpoints exist.
TEST_F(FacadeAccess, GoDisablesInterruptsOnlyWithTheSettingAndRememberedBreakpoints)
{
    for (int setting : {0, 1})
        for (bool remembered : {false, true})
        {
            JtagSetCStepIntDis(setting);
            SetRememberedBreakpointsExist(remembered);
            // Cleared each round so the single recorded go belongs to this combination.
            driver.goes.clear();
            EXPECT_EQ(JtagGo(), 0);
            ASSERT_EQ(driver.goes.size(), 1u);
            EXPECT_EQ(driver.goes[0], setting == 1 && remembered) << setting << remembered;
        }
    // Both settings go back to off so later tests do not start with them set.
    SetRememberedBreakpointsExist(false);
    JtagSetCStepIntDis(0);
}

// A word read or write is one 32-bit probe access, and its bytes are assembled or split in the
// selected target's byte order.
TEST_F(FacadeAccess, WordsAreOneAccessInTheTargetsByteOrder)
{
    driver.Fill(0x20000010, {0x11, 0x22, 0x33, 0x44});
    // Bytes 11 22 33 44 read as little endian: lowest address is least significant, giving
    // 0x44332211.
    EXPECT_EQ(JtagReadWord(0x20000010), 0x44332211u);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"r32", 0, 0x20000010, 4}}));
    EXPECT_EQ(JtagWriteWord(0x20000020, 0xA1B2C3D4), 0);
    // On a little-endian target 0xA1B2C3D4 puts its lowest byte 0xD4 at the lowest address.
    EXPECT_EQ(driver.At(0x20000020), 0xD4);

    // On a big-endian target the same bytes give 0x11223344, and a write stores 0xA1 first and
    // 0xD4 last.
    UseTarget({"--cpu", "ARM7TDMI", "--endian", "big"});
    EXPECT_EQ(JtagReadWord(0x20000010), 0x11223344u);
    EXPECT_EQ(JtagWriteWord(0x20000020, 0xA1B2C3D4), 0);
    EXPECT_EQ(driver.At(0x20000020), 0xA1);
    EXPECT_EQ(driver.At(0x20000023), 0xD4);

    // A word read has no status to report a fault, so it answers 0.
    driver.failing.insert(0x20000030);
    EXPECT_EQ(JtagReadWord(0x20000030), 0u) << "a failed read answers 0";
}

// `JtagReadMemory` goes through the filters and widens accesses to the zone's width; raw memory
// and zone reads take their own paths.
TEST_F(FacadeAccess, MemoryGoesThroughTheFiltersAndTheZonePaths)
{
    driver.Fill(0x100, {1, 2, 3, 4, 5, 6, 7, 8});
    uint8_t buffer[8] = {};
    uint8_t status[8];
    std::memset(status, 0xEE, sizeof status);

    // Zone 7 is 32 bits wide: the general path widens the access, and the caller's status
    // buffer is cleared before the probe is asked.
    EXPECT_EQ(JtagReadMemory(0x102, 7, 4, buffer, status), 0);
    // 0x102..0x105 in a 32-bit zone spans two aligned words, so two 4-byte reads at 0x100 and
    // 0x104; bytes 3, 4, 5, 6 are offsets 2..5 of the filled 1..8.
    EXPECT_EQ(driver.log, (std::vector<Call>{{"r32", 7, 0x100, 4}, {"r32", 7, 0x104, 4}}));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{3, 4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 0, 0}));

    driver.log.clear();
    // Raw reads go out as one byte-wise access in zone 0 with the caller's address and count
    // unchanged.
    EXPECT_EQ(JtagReadRawMemory(0x101, 3, buffer), 0);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"bytes", 0, 0x101, 3}})) << "raw memory is zone 0, no widths";

    driver.log.clear();
    // Zone 6 is read with 16-bit accesses; 0x100 is already aligned, so one call covers all 4
    // bytes.
    EXPECT_EQ(JtagReadZone(0x100, 6, 4, buffer, nullptr), 0);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"r16", 6, 0x100, 4}}));

    driver.log.clear();
    const uint8_t data[2] = {0xAB, 0xCD};
    // Raw writes take the same byte-wise zone 0 path; 0xCD lands at 0x105.
    EXPECT_EQ(JtagWriteRawMemory(0x104, 2, data), 0);
    EXPECT_EQ(driver.log, (std::vector<Call>{{"bytes", 0, 0x104, 2}}));
    EXPECT_EQ(driver.At(0x105), 0xCD);
}

// A read that is only partly faulting succeeds when a status buffer reports the bad bytes; without
// one it fails, and it fails in any case when nothing could be read.
TEST_F(FacadeAccess, FaultingRangeIsAFailureUnlessTheCallerReadsTheStatus)
{
    driver.Fill(0x300, {1, 2, 3, 4, 5, 6, 7, 8});
    // With 0x304 failing, the word at 0x300 reads and the word at 0x304 does not.
    driver.failing = {0x304};
    uint8_t buffer[8] = {};
    uint8_t status[8] = {};
    EXPECT_EQ(JtagReadMemory(0x300, 7, 8, buffer, status), 0) << "the readable word counts as success";
    // Status 1 marks each byte of the failed word; 0 marks bytes read.
    EXPECT_EQ(std::vector<uint8_t>(status, status + 8), (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(buffer[0], 1);

    // Without a status buffer nobody could tell the unread bytes from data.
    EXPECT_EQ(JtagReadMemory(0x300, 7, 8, buffer, nullptr), -1);
    EXPECT_EQ(JtagReadZone(0x300, 7, 8, buffer, nullptr), -1);
    EXPECT_EQ(JtagReadRawMemory(0x300, 8, buffer), -1);
    // Only the word at 0x300 is asked for, so nothing faults.
    EXPECT_EQ(JtagReadMemory(0x300, 7, 4, buffer, nullptr), 0) << "the readable part alone";

    driver.failing = {0x300, 0x304};
    // Both words fail, so even a status buffer cannot make the read a success.
    EXPECT_EQ(JtagReadMemory(0x300, 7, 8, buffer, status), -1) << "nothing readable";
}

// The byte at 0x201 is protected, so `JtagReadMemory` leaves it unread and marks it 4 in the
// status, while the zone path reads it.
TEST_F(FacadeAccess, ProtectedBytesAreSkippedWithAScratchStatusWhenTheCallerHasNone)
{
    // The filters keep what was added to them for the rest of the load.
    ZEL_IN_OWN_PROCESS();
    // This range stays in the filter for the rest of the process, which the own process keeps from
    // other tests.
    MainMemoryFilter().AddRange(0, 0x201, 1);
    driver.Fill(0x200, {1, 2, 3, 4});
    uint8_t buffer[4] = {9, 9, 9, 9};
    // Without a caller status the facade supplies its own, so the skipped byte is not a failure
    // and keeps its old 9.
    EXPECT_EQ(JtagReadMemory(0x200, 0, 4, buffer, nullptr), 0)
        << "the facade always hands the filter a status";
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 9, 3, 4}));
    uint8_t status[4] = {};
    EXPECT_EQ(JtagReadMemory(0x200, 0, 4, buffer, status), 0);
    // Status 4 marks the filtered byte, distinct from the 1 of a faulting byte.
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 4, 0, 0}));
    EXPECT_EQ(JtagReadZone(0x200, 0, 4, buffer, nullptr), 0);
    EXPECT_EQ(buffer[1], 2) << "the zone path has no filter";
}

// Register addresses index the cached register bytes; 0x1F0 is answered as zero without the probe,
// and the value is put in the target's byte order.
TEST_F(FacadeAccess, RegisterAddressesMapAndFollowTheTargetsByteOrder)
{
    // The fake's cache maps byte offsets to values: offsets 0..3 and 12..15 are filled.
    driver.registerBytes = {{0, 0x10},  {1, 0x11},  {2, 0x12},  {3, 0x13},
                            {12, 0xC0}, {13, 0xC1}, {14, 0xC2}, {15, 0xC3}};
    uint8_t buffer[4];
    uint8_t status[4];

    std::memset(buffer, 0xEE, 4);
    std::memset(status, 0xEE, 4);
    // Both buffers are set to 0xEE first, so the zeros show that the call wrote data and status.
    EXPECT_EQ(JtagReadRegisterBytes(0x1F0, 4, buffer, status), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(status, status + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(driver.fetchedGroups.empty()) << "0x1F0 reads as zero without the probe";

    // Address 0x284 reads offsets 12..15 of the cache.
    EXPECT_EQ(JtagReadRegisterBytes(0x284, 4, buffer, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2, 0xC3}))
        << "the 64-bit view lies on the 32-bit one";
    // Cache bytes are least significant first: 0x10, 0x11, 0x12, 0x13 give 0x13121110.
    EXPECT_EQ(JtagReadRegister(0x0), 0x13121110u);

    UseTarget({"--cpu", "ARM7TDMI", "--endian", "big"});
    // On big endian the bytes come out most significant first, while `JtagReadRegister` still
    // returns the same value.
    EXPECT_EQ(JtagReadRegisterBytes(0x0, 4, buffer, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0x13, 0x12, 0x11, 0x10}));
    EXPECT_EQ(JtagReadRegister(0x0), 0x13121110u) << "the register's value on either byte order";

    // An address with no register fails and leaves zeros in the buffer; a count of 0 also fails.
    EXPECT_EQ(JtagReadRegisterBytes(0x20, 1, buffer, nullptr), -1) << "no register there";
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(JtagReadRegisterBytes(0x0, 0, buffer, nullptr), -1) << "nothing read";
}

// A register write stores the value least significant first in the cache, writes back once, and
// empties the cache so the next read fetches group 0 again.
TEST_F(FacadeAccess, RegisterWritesGoBackToTheTargetAndEmptyTheCache)
{
    for (const char* endian : {"little", "big"})
    {
        // Both byte orders must give the same cache bytes: 0xCAFEF00D puts 0x0D at offset 4 and
        // 0xCA at offset 7.
        UseTarget({"--cpu", "ARM7TDMI", "--endian", endian});
        driver.registerBytes.clear();
        driver.writeBacks = 0;
        EXPECT_EQ(JtagWriteRegister(0x4, 0xCAFEF00D), 0);
        EXPECT_EQ(driver.writeBacks, 1);
        EXPECT_EQ(driver.registerBytes[4], 0x0D)
            << endian << ": the cache holds registers least significant first";
        EXPECT_EQ(driver.registerBytes[7], 0xCA) << endian;
        driver.fetchedGroups.clear();
        EXPECT_EQ(JtagReadRegister(0x4), 0xCAFEF00Du) << endian;
        EXPECT_EQ(driver.fetchedGroups, std::vector<uint32_t>{0}) << endian << ": the cache was emptied";
    }
    // Writes to 0x1F0..0x1F3 do not reach the probe, so `writeBacks` stays at the 1 of the last
    // round.
    EXPECT_EQ(JtagWriteRegister(0x1F2, 1), 0);
    EXPECT_EQ(driver.writeBacks, 1) << "writes to 0x1F0..0x1F3 are ignored";
}

// Coprocessor access needs a count of 4 and the coprocessor of the zone to be present; zone 10
// goes to coprocessor 15 and zone 11 to 14.
TEST_F(FacadeAccess, CoprocessorAccessNeedsFourBytesOfAPresentCoprocessor)
{
    uint8_t buffer[4] = {};
    driver.cp15Present = true;
    struct Refused
    {
        uint32_t zone;
        uint32_t count;
    };
    // Refused cases: zone 10 with 2 bytes, zone 12, and zone 11 while `cp14Present` is still
    // false.
    for (const Refused& c : {Refused{10, 2}, Refused{12, 4}, Refused{11, 4}})
        EXPECT_EQ(JtagReadCoprocessor(0, c.zone, c.count, buffer, nullptr), -1) << c.zone << "/" << c.count;
    EXPECT_TRUE(driver.cpCalls.empty());

    // CRn 1, opcode 1 2, CRm 3, opcode 2 5.
    const uint32_t encoded = (1u << 24) | (2u << 16) | (3u << 8) | (5u << 2);
    driver.cpValue = 0x11223344;
    EXPECT_EQ(JtagReadCoprocessor(encoded, 10, 4, buffer, nullptr), 0);
    // The probe gets the coprocessor number, the four fields and, for a read, a value of 0.
    EXPECT_EQ(driver.cpCalls.back(), (std::vector<uint32_t>{15, 1, 2, 3, 5, 0}));
    // 0x11223344 on a little-endian target: 0x44 first.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));

    UseTarget({"--cpu", "ARM7TDMI", "--endian", "big"});
    driver.cp14Present = true;
    EXPECT_EQ(JtagReadCoprocessor(encoded, 11, 4, buffer, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    const uint8_t data[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(JtagWriteCoprocessor(encoded, 11, 4, data, nullptr), 0);
    // On big endian the written bytes A1 B2 C3 D4 form the value 0xA1B2C3D4.
    EXPECT_EQ(driver.cpCalls.back(), (std::vector<uint32_t>{14, 1, 2, 3, 5, 0xA1B2C3D4}));
}

// On an M-profile core the counter is the DWT word at 0xE0001004 minus its value at the reset;
// other cores count reads from 0.
TEST_F(FacadeAccess, CycleCounterIsTheDwtCounterSinceTheResetOrACountOfReads)
{
    // The reset records 0x100 as the base; a later 0x180 reads as 0x80.
    driver.Fill(0xE0001004, {0x00, 0x01, 0x00, 0x00});
    JtagResetCycleCounter();
    driver.Fill(0xE0001004, {0x80, 0x01, 0x00, 0x00});
    EXPECT_EQ(JtagReadCycleCounter(), 0x80u);
    driver.Fill(0xE0001004, {0x10, 0x00, 0x00, 0x00});
    // 0x10 - 0x100 taken modulo 2^32 is 0xFFFFFF10.
    EXPECT_EQ(JtagReadCycleCounter(), 0xFFFFFF10u) << "the counter wrapped: modulo 2^32, high word 0";

    // ARM7TDMI has no DWT counter, so each read returns the number of reads since the reset.
    UseTarget({"--cpu", "ARM7TDMI"});
    JtagResetCycleCounter();
    EXPECT_EQ(JtagReadCycleCounter(), 0u);
    EXPECT_EQ(JtagReadCycleCounter(), 1u);
    EXPECT_EQ(JtagReadCycleCounter(), 2u);
}

// Speed info fails with -1 until the probe supports SWO, then its three fields come from the fake
// probe's record.
TEST_F(FacadeAccess, SwoSpeedInfoIsCopiedFromTheProbesRecord)
{
    TdSwoSpeedInfo info;
    EXPECT_EQ(JtagSwoGetSpeedInfo(info), -1);
    driver.swoSupported = true;
    EXPECT_EQ(JtagSwoGetSpeedInfo(info), 0);
    EXPECT_EQ(info.baseFrequency, 102u);
    EXPECT_EQ(info.minDivider, 103u);
    EXPECT_EQ(info.maxDivider, 104u);
}

} // namespace
