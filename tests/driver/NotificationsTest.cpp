// The driver's kernel-notification listener, the interrupt list of the interrupt log and the
// trace time source, against the kernel stand-in and the recording probe driver.
#include "SessionTestSupport.h"

#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdInterruptTarget.h"
#include "driver/TdSessionServices.h"
#include "driver/TdTraceTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"

#include <fstream>
#include <stdexcept>

namespace
{

// Records what the notifications asked of the subsystems after the driver core.
class Recording : public TdBreakpointServices, public TdSessionServices
{
public:
    // Each override appends its own tag here, so a test can compare the exact sequence of requests
    // the driver made since the vector was last cleared.
    std::vector<std::string> calls;
    // When set, LoadBreakpoints records "load" and then throws. This lets a test see how the
    // driver handles a failure raised inside a notification handler.
    bool failLoad = false;
    void LoadBreakpoints() override
    {
        calls.push_back("load");
        if (failLoad)
            throw std::runtime_error("damaged storage");
    }
    void SaveBreakpoints() override { calls.push_back("save"); }
    void RefreshAllBreakpoints() override { calls.push_back("refresh"); }
    void ProfilingStart() override { calls.push_back("profiling"); }
    void SaveAndShutdownTraceProviders() override { calls.push_back("trace settings"); }
};

// One Recording object serves as both the breakpoint services and the session services for every
// test in this fixture.
class Notifications : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        SetBreakpointServices(&recording);
        SetSessionServices(&recording);
    }
    void TearDown() override
    {
        // Unregistering both services before the base teardown means the driver no longer points
        // at this fixture's recording member once the test ends.
        SetBreakpointServices(nullptr);
        SetSessionServices(nullptr);
        SessionTest::TearDown();
    }
    Recording recording;
};

TEST_F(Notifications, SessionNotificationsLoadRefreshAndSaveWhatTheSessionNeeds)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // Each case pairs a kernel notification code with the exact calls it must cause, in order. An
    // empty list means the code must reach neither service; codes 3, 11 and 14 are checked this
    // way.
    const struct
    {
        uint32_t kernelCode;
        std::vector<std::string> calls;
    } cases[] = {
        {12, {"load"}}, {9, {"refresh", "profiling"}},
        {13, {"save"}}, {22, {"trace settings"}},
        {3, {}},        {11, {}},
        {14, {}},
    };
    for (const auto& c : cases)
    {
        // Clearing before each notification keeps one case's calls out of the next comparison.
        recording.calls.clear();
        kernel.Driver().Notify(c.kernelCode);
        EXPECT_EQ(recording.calls, c.calls) << "kernel code " << c.kernelCode;
    }

    // The probe's memory cache is forgotten when the host says memory changed behind it.
    driver.calls.clear();
    // Only the presence of InvalidateCache is checked, because the probe driver may record other
    // calls for the same notification.
    kernel.Driver().Notify(17);
    EXPECT_NE(std::find(driver.calls.begin(), driver.calls.end(), "InvalidateCache"), driver.calls.end());

    // Code 13 produced "save" in the table above. Once DbDriverExit has returned 0, the same code
    // must produce no call at all.
    EXPECT_EQ(t->DbDriverExit(), 0);
    recording.calls.clear();
    kernel.Driver().Notify(13);
    EXPECT_TRUE(recording.calls.empty()) << "nobody listens after the driver's exit";
}

TEST_F(Notifications, AnnouncedStopMarksOnlyAnAttachedTarget)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // Code 8 is sent once before attaching. This shows the pending stop depends on the attached
    // state and not on the code alone.
    kernel.Driver().Notify(8);
    EXPECT_FALSE(IsStopPending()) << "not attached";
    uint8_t value[4] = {};
    // Querying this property is what puts the session into the attached state for the second
    // notification. The four-byte buffer receives the property's value.
    ASSERT_EQ(t->DbPropertyQuery("zel_attach_to_running_target", 0, value), 0);
    kernel.Driver().Notify(8);
    EXPECT_TRUE(IsStopPending());
    DkLocation pc{};
    // While a stop is pending, DbPcRead returns 10 instead of reading the PC.
    EXPECT_EQ(t->DbPcRead(0, &pc), 10) << "entries wait while a stop is pending";
}

TEST_F(Notifications, AnUnexpectedFailureIsReportedAndLeavesTheDriverRefusing)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    // With failLoad set, code 12 makes LoadBreakpoints throw. The driver is expected to log a line
    // containing NOT1 and then refuse entries with the same 10 that a pending stop gives.
    recording.failLoad = true;
    kernel.Driver().Notify(12);
    EXPECT_NE(KernelLog().find("NOT1"), std::string::npos) << KernelLog();
    DkLocation pc{};
    EXPECT_EQ(t->DbPcRead(0, &pc), 10);
}

TEST_F(Notifications, TraceTimeSourceIsACycleClockNamedForTheCpu)
{
    ZEL_IN_OWN_PROCESS();
    Dbu::Trace::Timepiece& clock = TraceTimepiece();
    EXPECT_EQ(clock.Name(), "CPU Cycle counter");
    EXPECT_EQ(clock.UnitName(), "cycles");
    EXPECT_FALSE(clock.IsRealTime());
    // Registering with a 72000000.0 clock rate must put the trace time source into the registry
    // under id 0. GetTraceCpuClock still reports 1 because SWO is off.
    RegisterTraceTimepiece(72000000.0);
    EXPECT_TRUE(Dbu::Trace::TimepieceRegistry::Instance().IsRegistered(0));
    EXPECT_EQ(GetTraceCpuClock(), 1u) << "SWO is off";
}

// ---- the interrupt list ----

class InterruptList : public Notifications
{
protected:
    // The SVD test passes --drv_vector_table_base 0x08000001. Clearing bit 0 of that value gives
    // this base, where its vectors are filled.
    static constexpr uint32_t kVectors = 0x08000000;

    // Writes text to a file under the gtest temp directory and returns its path. The temporary
    // ofstream is flushed and closed at the end of the statement, before any session reads the
    // file.
    static std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = testing::TempDir() + name;
        std::ofstream(path) << text;
        return path;
    }

    // Every vector word holds 0x1000 plus its byte offset.
    void FillVectors(uint32_t base)
    {
        // 0x400 bytes hold 256 words, so vectors 0 to 255 are filled. Vector n holds 0x1000 + 4n,
        // so a handler value shows exactly which offset was read.
        for (uint32_t offset = 0; offset < 0x400; offset += 4)
            PutWord(base + offset, 0x1000 + offset);
    }

    // The list is taken by value so a test can seed entries the caller already holds.
    // ListDeviceInterrupts adds to them in place, and the result is returned.
    std::vector<InterruptListEntry> List(std::vector<InterruptListEntry> list = {})
    {
        ListDeviceInterrupts(list);
        return list;
    }
};

// Reduces entries to (id, name) pairs so a whole list compares in one EXPECT_EQ and prints
// readably when it fails.
std::vector<std::pair<uint32_t, std::string>> IdsAndNames(const std::vector<InterruptListEntry>& list)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    for (const InterruptListEntry& entry : list)
        out.emplace_back(entry.id, entry.name);
    return out;
}

TEST_F(InterruptList, DeviceDescriptionInterruptsComeFirstThenTheMissingSystemExceptions)
{
    ZEL_IN_OWN_PROCESS();
    // The description gives vector offsets, and each id is the offset divided by 4: 0x08 gives 2,
    // 0x0C gives 3, 0x2C gives 11, 0x40 gives 16 and 0xB0 gives 44. The gap at Interrupt4 does not
    // stop Interrupt5 from being read.
    const std::string ddf = WriteFile("ints.ddf", "[InterruptList]\n"
                                                  "Interrupt0 = NonMaskableInt 0x08\n"
                                                  "Interrupt1 = HardFault 0x0C\n"
                                                  "Interrupt2 = SVCall 0x2C\n"
                                                  "Interrupt3 = WWDG 0x40\n"
                                                  "Interrupt5 = TIM2 0xB0\n");
    StartSession({"--cpu", "Cortex-M4", "--proc_device_desc_file", ddf.c_str()});
    FillVectors(0);
    const std::vector<InterruptListEntry> list = List();
    // The five described interrupts come first, in file order. They are followed only by the
    // system exceptions whose ids are still free, so NMI, HardFault and SVCall at ids 2, 3 and 11
    // are not added again.
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {2, "NonMaskableInt"}, {3, "HardFault"}, {11, "SVCall"},  {16, "WWDG"},
        {44, "TIM2"},          {4, "MemManage"}, {5, "BusFault"}, {6, "UsageFault"},
        {12, "DebugMonitor"},  {14, "PendSV"},   {15, "SysTick"}};
    EXPECT_EQ(IdsAndNames(list), expected);
    // With no vector table symbol the handlers are read from address 0.
    for (const InterruptListEntry& entry : list)
        EXPECT_EQ(entry.handler, 0x1000 + entry.id * 4) << entry.name;
}

TEST_F(InterruptList, ADeviceDescriptionWithoutInterruptsGivesOnlyTheSystemExceptions)
{
    ZEL_IN_OWN_PROCESS();
    const std::string ddf = WriteFile("noints.ddf", "[InterruptList]\n");
    StartSession({"--cpu", "Cortex-M4", "--proc_device_desc_file", ddf.c_str()});
    const std::vector<InterruptListEntry> list = List();
    // With no described interrupts the list is exactly the nine system exceptions. The first is
    // named NMI here, not NonMaskableInt as the description named it above.
    ASSERT_EQ(list.size(), 9u);
    EXPECT_EQ(list.front().name, "NMI");
    EXPECT_EQ(list.back().name, "SysTick");
}

TEST_F(InterruptList, SvdInterruptsAreNumberedAfterTheSixteenExceptions)
{
    ZEL_IN_OWN_PROCESS();
    const std::string svd = WriteFile("ints.svd", "<?xml version=\"1.0\"?>\n"
                                                  "<device><name>ZX</name><peripherals><peripheral>"
                                                  "<name>UART</name><baseAddress>0x40000000</baseAddress>"
                                                  "<interrupt><name>UART0</name><value>42</value></interrupt>"
                                                  "</peripheral></peripherals></device>\n");
    StartSession({"--cpu", "Cortex-M4", "--proc_device_desc_file", svd.c_str(), "--drv_vector_table_base",
                  "0x08000001"});
    FillVectors(kVectors);
    // An entry the caller already holds at id 3 keeps HardFault out.
    const std::vector<InterruptListEntry> list = List({{3, 0, "Fault"}});
    ASSERT_GE(list.size(), 2u);
    // The SVD value 42 plus the 16 exception slots gives id 58. Its handler is read at kVectors +
    // 58 * 4, that is offset 232, where FillVectors wrote 0x1000 + 232.
    EXPECT_EQ(list[1].id, 58u);
    EXPECT_EQ(list[1].name, "UART0");
    EXPECT_EQ(list[1].handler, 0x1000u + 232) << "read at the odd base with bit 0 cleared";
    const auto hardFaults = std::count_if(
        list.begin(), list.end(), [](const InterruptListEntry& entry) { return entry.name == "HardFault"; });
    EXPECT_EQ(hardFaults, 0);
    // The total is the seeded entry, UART0 and the eight system exceptions other than HardFault.
    EXPECT_EQ(list.size(), 2u + 8u);
}

TEST_F(Notifications, OnCoresOtherThanMProfileTheVectorsAreTheExceptionEntries)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "ARM7TDMI"});
    // On this core, address 0x1C counts as an exception entry and 0x20 does not.
    EXPECT_TRUE(IsExceptionEntryLocation(DkLocation{0, 0, 0x1C}));
    EXPECT_FALSE(IsExceptionEntryLocation(DkLocation{0, 0, 0x20}));
    // 0x100000000 truncated to its low 32 bits is 0, so it is treated like address 0.
    EXPECT_TRUE(IsExceptionEntryLocation(DkLocation{0, 0, 0x100000000ull})) << "the low 32 bits count";
}

TEST_F(InterruptList, OtherCoresKeepTheListAndReadNoMemory)
{
    ZEL_IN_OWN_PROCESS();
    StartSession({"--cpu", "ARM7TDMI"});
    // The log is cleared so that any memory read made while listing would show up in it.
    driver.log.clear();
    const std::vector<InterruptListEntry> list = List({{7, 1, "kept"}});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "kept");
    EXPECT_TRUE(driver.log.empty());
}

} // namespace
