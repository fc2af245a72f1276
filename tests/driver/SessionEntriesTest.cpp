// The session's lifecycle entries, the memory, register and property entries, the user
// commands and the macro table, against the kernel stand-in and the recording probe driver.
// Every case is a load of the library of its own: a session is started and ended once.
#include "SessionTestSupport.h"

#include "driver/TdDriverMacros.h"
#include "driver/TdSessionServices.h"
#include "driver/TdUserCommand.h"

#include <cstring>

namespace
{

// RecordingServices turns each call of the three overridden services into a string, in call order.
// A test can then compare the whole sequence the session made at start and at exit in one
// comparison.
class RecordingServices : public TdSessionServices
{
public:
    std::vector<std::string> calls;
    void CreateBreakpointCategory(const char* key) override { calls.push_back(key); }
    void SetDefaultCodeBreakpointKind(uint32_t kind) override
    {
        calls.push_back("default kind " + std::to_string(kind));
    }
    void DestroyBreakpointCategories() override { calls.push_back("destroy categories"); }
};

// This macro body ignores its arguments and always yields 7. Here it serves only as a handler to
// register.
DkStatus MacroAnswering7(uint32_t, DkMacroValue*, DkMacroValue& result)
{
    result.SetInteger(7);
    return 0;
}

// The session must come up and go down exactly once. A second DbSessionStart returns 0 without
// reconnecting, and a second DbDriverExit disconnects nothing. The user commands and target info
// exist only between the two. Once the session has ended, a memory read is refused with -1 and is
// logged by name.
TEST_F(SessionTest, SessionStartsOnceAndEndsOnce)
{
    ZEL_IN_OWN_PROCESS();
    RecordingServices services;
    SetSessionServices(&services);
    StartSession({"--cpu", "Cortex-M4", "--drv_default_breakpoint", "2"});
    EXPECT_EQ(driver.connects, 1);
    EXPECT_EQ(t->DbSessionStart(), 0);
    EXPECT_EQ(driver.connects, 1) << "a second start does not connect again";
    // The default kind 2 from the options is set right after the code-breakpoint category is
    // created and before the other three categories.
    const std::vector<std::string> setUp = {"zel_arm_breakpoint_code_kind", "default kind 2",
                                            "zel_arm_breakpoint_emul_data",
                                            "zel_arm_breakpoint_emul_data_log", "zel_std_breakpoint_log"};
    EXPECT_EQ(services.calls, setUp);

    ASSERT_NE(TdFindUserCommand("OpenDlgWatchpoints"), nullptr);
    EXPECT_EQ(TdFindUserCommand("OpenDlgSwoConfig")->GetHelpTag(), "HelpTag_Jlink_Dlg_SWOhwSetup");
    EXPECT_TRUE(TdFindUserCommand("OpenDlgVectorCatch")->IsEnabled()) << "an idle M-profile target";
    EXPECT_FALSE(TdFindUserCommand("OpenDlgWatchpoints")->IsEnabled()) << "not on an M-profile core";

    services.calls.clear();
    EXPECT_EQ(t->DbDriverExit(), 0);
    EXPECT_EQ(driver.disconnects, 1);
    EXPECT_EQ(TargetInfo(), nullptr);
    EXPECT_EQ(TdFindUserCommand("OpenDlgWatchpoints"), nullptr);
    EXPECT_EQ(services.calls, std::vector<std::string>{"destroy categories"});
    EXPECT_EQ(t->DbDriverExit(), 0);
    EXPECT_EQ(driver.disconnects, 1) << "a second exit destroys nothing";
    // The services pointer is reset while the local recorder is still in scope.
    SetSessionServices(nullptr);

    DkLocation at{0, 0, 0x20000000};
    uint8_t byte = 0;
    EXPECT_EQ(t->DbMemoryRead(0, &at, 1, &byte, nullptr), -1);
    EXPECT_NE(KernelLog().find("DbMemoryRead was called after the session ended"), std::string::npos);
}

// OutOfOrder describes one ordering fault. It holds how far the host sequence runs first, the
// entry that is then called too early or a second time, and the text the kernel log must show.
struct OutOfOrder
{
    const char* name;
    int stepsFirst; // 0 none, 1 init, 2 init and options, 3 up to set-up
    std::function<int16_t(DkDriverFunctions*)> call;
    const char* shown;
};

class SessionOrder : public SessionTest, public testing::WithParamInterface<OutOfOrder>
{
};

// Worked example for SetupTwice: stepsFirst is 3, so all three set-up steps run and
// DbSetupComplete is called again. That call must return -1, log its text and not connect. No
// steps are left to run afterwards, so DbSessionStart alone must then connect once.
TEST_P(SessionOrder, EntryCalledOutOfOrderIsRefusedAndTheSessionGoesOn)
{
    ZEL_IN_OWN_PROCESS();
    const OutOfOrder& c = GetParam();
    // The CPU id word is written as StartSession writes it, so the late start finds a Cortex-M4
    // here too.
    PutWord(0xE000ED00, kCpuIdCortexM4);
    const char* options[] = {"--cpu", "Cortex-M4"};
    if (c.stepsFirst >= 1)
        ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
    if (c.stepsFirst >= 2)
        ASSERT_EQ(t->DbOptionsParse(2, options), 0);
    if (c.stepsFirst >= 3)
        ASSERT_EQ(t->DbSetupComplete(), 0);
    // The lambdas capture nothing, so the fixture's function table is handed to them as an
    // argument.
    EXPECT_EQ(c.call(t), -1);
    EXPECT_NE(KernelLog().find(c.shown), std::string::npos) << KernelLog();
    EXPECT_EQ(driver.connects, 0);
    // The session can still be brought up in the right order.
    if (c.stepsFirst < 1)
        ASSERT_EQ(t->DbDriverInit(kernel.Table()), 0);
    if (c.stepsFirst < 2)
        ASSERT_EQ(t->DbOptionsParse(2, options), 0);
    if (c.stepsFirst < 3)
        ASSERT_EQ(t->DbSetupComplete(), 0);
    EXPECT_EQ(t->DbSessionStart(), 0);
    EXPECT_EQ(driver.connects, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionOrder,
    testing::Values(OutOfOrder{"SetupBeforeOptions", 1,
                               [](DkDriverFunctions* t) { return t->DbSetupComplete(); },
                               "DbSetupComplete was called before DbOptionsParse"},
                    OutOfOrder{"StartBeforeSetup", 2,
                               [](DkDriverFunctions* t) { return t->DbSessionStart(); },
                               "DbSessionStart was called before DbSetupComplete"},
                    OutOfOrder{"SetupTwice", 3, [](DkDriverFunctions* t) { return t->DbSetupComplete(); },
                               "DbSetupComplete was called a second time"},
                    OutOfOrder{"DownloadBeforeStart", 3,
                               [](DkDriverFunctions* t) { return t->DbDownloadBegin("/x/a.out"); },
                               "DbDownloadBegin was called before DbSessionStart"},
                    OutOfOrder{"GoBeforeStart", 3,
                               [](DkDriverFunctions* t)
                               {
                                   uint32_t hits = 0;
                                   return t->DbTargetGo(0, &hits, nullptr);
                               },
                               "DbTargetGo was called before DbSessionStart"},
                    OutOfOrder{"DownloadEndWithoutBegin", 3,
                               [](DkDriverFunctions* t) { return t->DbDownloadEnd(nullptr); },
                               "DbDownloadEnd was called before DbDownloadBegin"}),
    [](const testing::TestParamInfo<OutOfOrder>& info) { return info.param.name; });

// A macro added before set-up is registered, but one added after the session started is not. This
// holds even when the kernel asks for registration again.
TEST_F(SessionTest, RecordsAddedAfterSetUpAreNeverRegistered)
{
    ZEL_IN_OWN_PROCESS();
    AddDriverMacro("__early", "()", 0, &MacroAnswering7);
    StartSession();
    AddDriverMacro("__late", "()", 0, &MacroAnswering7);
    kernel.Model().Callbacks()->RegisterMacroFunctions();
    EXPECT_TRUE(kernel.Interaction().MacroFunction("__early").has_value());
    EXPECT_FALSE(kernel.Interaction().MacroFunction("__late").has_value());
}

// Zone 0 reads target memory, and zone 3 reads the probe driver's register bytes. Every other zone
// tried, and a null location, is refused with -1.
TEST_F(SessionTest, MemoryIsRoutedByZone)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    driver.Fill(0x20000000, {1, 2, 3, 4});
    uint8_t bytes[4] = {};
    const DkLocation memory{0, 0, 0x20000000};
    EXPECT_EQ(t->DbMemoryRead(0, &memory, 4, bytes, nullptr), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 2, 3, 4}));

    driver.registerBytes[0] = 0x11;
    const DkLocation r0{3, 0, 0};
    uint8_t reg[4] = {};
    EXPECT_EQ(t->DbMemoryRead(0, &r0, 4, reg, nullptr), 0);
    EXPECT_EQ(reg[0], 0x11) << "zone 3 reads register bytes";

    // Zone 1 lies between the two zones that answer, and 9, 19 and 40 lie beyond them. Each must
    // fail for both read and write.
    for (uint32_t zone : {1u, 9u, 19u, 40u})
    {
        const DkLocation at{zone, 0, 0x20000000};
        EXPECT_EQ(t->DbMemoryRead(0, &at, 4, bytes, nullptr), -1) << "zone " << zone;
        EXPECT_EQ(t->DbMemoryWrite(0, &at, 4, bytes, nullptr), -1) << "zone " << zone;
    }
    EXPECT_EQ(t->DbMemoryRead(0, nullptr, 4, bytes, nullptr), -1);
}

// A write the target refuses outside a download is reported and fails; it used to answer 0,
// so the host believed the value was in the target.
TEST_F(SessionTest, RefusedMemoryWriteOutsideADownloadIsReportedAndFails)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    const DkLocation at{0, 0, 0x20000010};
    const uint8_t data[4] = {9, 9, 9, 9};
    // One refused byte, 0x20000011, inside the four makes the whole write fail with -1. The report
    // names the write's start address, 0x20000010, not the refused byte.
    driver.failing.insert(0x20000011);
    EXPECT_EQ(t->DbMemoryWrite(0, &at, 4, data, nullptr), -1);
    EXPECT_NE(KernelLog().find("Memory at 0x20000010 could not be written."), std::string::npos);
    driver.failing.clear();
    // A busy result of 10 from the probe is passed back as the entry's own result, with a message
    // of its own. Once the forced result is back to 0, the write lands, as the last byte at
    // 0x20000013 shows.
    driver.forcedResult = 10;
    EXPECT_EQ(t->DbMemoryWrite(0, &at, 4, data, nullptr), 10);
    EXPECT_NE(KernelLog().find("The target was busy: memory at 0x20000010 was not written."),
              std::string::npos);
    driver.forcedResult = 0;
    EXPECT_EQ(t->DbMemoryWrite(0, &at, 4, data, nullptr), 0);
    EXPECT_EQ(driver.At(0x20000013), 9);
}

TEST_F(SessionTest, PcReadAndWrite)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    DkLocation pc{};
    EXPECT_EQ(t->DbPcRead(0, &pc), 0);
    EXPECT_EQ(pc.zone, 0u);
    // The PC write accepts only a location in zone 0. Zone 2 and a null location are both refused
    // with -1.
    const DkLocation elsewhere{2, 0, 0x100};
    EXPECT_EQ(t->DbPcWrite(0, &elsewhere), -1) << "only zone 0 holds code";
    EXPECT_EQ(t->DbPcWrite(0, nullptr), -1);
}

TEST_F(SessionTest, PropertiesAnswerByName)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    uint8_t value[32] = {};
    // ShowCC answers with a single byte, while zel_driver_type fills a 32-bit word, here 10. An
    // unknown key, or a known key given no value buffer, is refused with -1.
    EXPECT_EQ(t->DbPropertyQuery("ShowCC", 0, value), 0);
    EXPECT_EQ(value[0], 1);
    EXPECT_EQ(t->DbPropertyQuery("zel_driver_type", 0, value), 0);
    uint32_t type = 0;
    std::memcpy(&type, value, 4);
    EXPECT_EQ(type, 10u);
    EXPECT_EQ(t->DbPropertyQuery("zel_no_such_property", 0, value), -1);
    EXPECT_EQ(t->DbPropertyQuery("ShowCC", 0, nullptr), -1) << "a key that answers needs a value";

    // An exception return address is replaced by the return address on the stack.
    PutWord(0x20001000 + 24, 0x08000123);
    uint8_t frame[32] = {};
    const uint64_t excReturn = 0xFFFFFFF9;
    const uint64_t sp = 0x20001000;
    std::memcpy(frame + 8, &excReturn, 8);
    std::memcpy(frame + 24, &sp, 8);
    EXPECT_EQ(t->DbPropertyQuery("zel_process_return_addr", 0, frame), 0);
    uint64_t returned = 0;
    std::memcpy(&returned, frame + 8, 8);
    EXPECT_EQ(returned, 0x08000123u);
    const uint64_t plain = 0xFFFFFFFE;
    std::memcpy(frame + 8, &plain, 8);
    EXPECT_EQ(t->DbPropertyQuery("zel_process_return_addr", 0, frame), 0);
    std::memcpy(&returned, frame + 8, 8);
    EXPECT_EQ(returned, plain);

    // The two flag words are passed to the driver before the capability queries. Those queries
    // then answer 1 and 0 for this session.
    const uint32_t flags[2] = {0x801309F, 0};
    std::memcpy(value, flags, sizeof flags);
    EXPECT_EQ(t->DbPropertyQuery("zel_send_cpu_flags_to_driver", 0, value), 0);
    EXPECT_EQ(t->DbPropertyQuery("zel_has_Vfp_support", 0, value), 0);
    EXPECT_EQ(value[0], 1) << "an ST-LINK driver on a Cortex-M4";
    EXPECT_EQ(t->DbPropertyQuery("zel_has_CP15_support", 0, value), 0);
    EXPECT_EQ(value[0], 0);

    // The channel entries are asked about a channel, an id and a clear. The find gives 0 and the
    // enabled query gives 0, while the clear is refused with -1.
    EXPECT_EQ(t->DbChannelFind("zel_code_coverage"), 0) << "no trace source is ready";
    EXPECT_EQ(t->DbChannelIsEnabled(100), 0);
    EXPECT_EQ(t->DbChannelClear(55), -1);
}

} // namespace
