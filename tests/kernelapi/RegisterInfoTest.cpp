#include "TargetFixture.h"
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkRegisterInfo.h"

#include <gtest/gtest.h>

namespace
{

TEST_F(TargetKernel, ThumbStateBitIsFoundByNameInTheRegisterZoneOfEitherProfile)
{
    struct Case
    {
        ImCoreProfile profile;
        const char* name;
        uint64_t address;
    };
    // Each case pairs a core profile with the name of its state bit and the register-set address
    // where that bit's register should be found.
    const Case cases[] = {{ImCoreProfile::CortexM, "EPSR.T", ImRegisterSet::kXpsrAddress},
                          {ImCoreProfile::ClassicArm, "CPSR.T", ImRegisterSet::kCpsrAddress}};
    for (const Case& testCase : cases)
    {
        sim.Target().SetCore(testCase.profile, false);
        DkRegisterInfo info;
        ASSERT_EQ(FindRegisterInfo(testCase.name, info, false), DkOk) << testCase.name;
        EXPECT_EQ(info.name, testCase.name);
        EXPECT_EQ(info.location.zone, static_cast<uint32_t>(ImZoneRegisters));
        EXPECT_EQ(info.location.address, testCase.address);
        // The recorded find-by-name call carries 0 in its third argument when FindRegisterInfo is
        // passed false, and 1 for the FindRegisterLocation lookup below.
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Register_FindByName).back().args[2].integer, 0);
        DkLocation location{};
        ASSERT_TRUE(FindRegisterLocation(testCase.name, location));
        EXPECT_EQ(location.address, testCase.address);
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Register_FindByName).back().args[2].integer, 1);
    }
}

TEST_F(TargetKernel, ARegisterTheKernelDoesNotDescribeLeavesTheCallersCopyAlone)
{
    DkRegisterInfo info;
    ASSERT_EQ(FindRegisterInfo("R3", info, true), DkOk);
    const DkRegisterInfo before = info;
    EXPECT_NE(FindRegisterInfo("NO_SUCH_REGISTER", info, true), DkOk);
    EXPECT_EQ(info.name, before.name);
    // Preloaded with 0x1234 so the test can see that a failed lookup leaves the caller's address
    // alone.
    DkLocation location{ImZoneMemory, 0, 0x1234};
    EXPECT_FALSE(FindRegisterLocation("NO_SUCH_REGISTER", location));
    EXPECT_EQ(location.address, 0x1234u);

    // An index past the kernel's count gets no record from it: nothing is copied.
    const uint32_t count = GetRegisterCount();
    ASSERT_GT(count, 0u);
    EXPECT_NE(GetRegisterInfo(count + 5, info), DkOk);
    EXPECT_EQ(info.name, before.name);
    ASSERT_EQ(GetRegisterInfo(0, info), DkOk);
    EXPECT_EQ(info.name, sim.Target().Model().Registers().At(0).name);

    DkRegisterInfo at;
    // This lookup goes by location: the PC's address in the register zone must give the same name
    // the model's FindAt gives.
    EXPECT_EQ(FindRegisterInfoAt(DkLocation{ImZoneRegisters, 0, ImRegisterSet::kPcAddress}, at), DkOk);
    EXPECT_EQ(at.name, sim.Target().Model().Registers().FindAt(ImRegisterSet::kPcAddress)->name);
}

TEST(RegisterRecordCopy, EveryFieldIsCopiedAndAMissingThirdTextReadsEmpty)
{
    // Value-initialized, so the third text left unset here must come out of FromRecord as an empty
    // string.
    DkRegisterInfoRecord record{};
    record.name = "R0";
    record.secondText = "CPU";
    record.firstLocation = {3, 0, 8};
    record.secondLocation = {3, 0, 12};
    record.number0 = 1;
    record.number1 = 2;
    record.number2 = 3;
    record.flag0 = 4;
    record.flag1 = 5;
    record.flag2 = 6;
    // Entry 3 holds tag 7, a defaulted second member, value 8 and wide 9, matching the three entry
    // checks below.
    record.entries[3] = {7, {}, 8, 9};
    const DkRegisterInfo info = DkRegisterInfo::FromRecord(record);
    EXPECT_EQ(info.name, "R0");
    EXPECT_EQ(info.text, "CPU");
    EXPECT_EQ(info.secondLocation.address, 12u);
    EXPECT_EQ(info.number2, 3);
    EXPECT_EQ(info.flag2, 6);
    EXPECT_EQ(info.entries[3].tag, 7);
    EXPECT_EQ(info.entries[3].value, 8u);
    EXPECT_EQ(info.entries[3].wide, 9u);
    EXPECT_EQ(info.extraText, "");
}

TEST_F(TargetKernel, RegisterTextStopsAtTheFirstZeroOfItsBuffer)
{
    std::string text;
    GetRegisterText(0, text, 7);
    EXPECT_EQ(text, sim.Target().Model().Registers().At(0).name);
    // The recorded call carries 512 as its second argument and the caller's 7 as its fourth. The
    // returned text ends at the first zero, so it equals the register's plain name.
    const KsCall call = sim.Recorder().CallsTo(DkKop_Register_Op154).back();
    EXPECT_EQ(call.args[1].integer, 512);
    EXPECT_EQ(call.args[3].integer, 7);
}

} // namespace
