// Connecting to the probe from the options: the probe selection over USB and TCP/IP, the scan
// chain, the library's settings, the version lines, the interface and its speed, the reset and
// halt that end it; and disconnecting, also after a failure or a vanished probe.
#include "JLinkFixture.h"

#include "jlink/JLinkTexts.h"
#include "norfra/UxArgVarExpander.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{

class JLinkConnect : public JLinkTest
{
protected:
    void SetUp() override
    {
        JLinkTest::SetUp();
        JLinkSimProbe usb0;
        JLinkSimProbe usb1;
        usb1.usbNumber = 1;
        usb1.serialNumber = 600;
        usb1.host = "10.0.0.5";
        usb1.port = 2000;
        JLinkSim_SetProbes({usb0, usb1});
        StartBoard();
    }

    // Connects with these target options and the driver's own.
    std::string ConnectWith(const Words& targetOptions, const Words& driverOptions = {})
    {
        // The target options are applied before the driver options are parsed. The result of
        // ErrorOf is the error text of the connect, and an empty string means it succeeded.
        UseTarget(targetOptions);
        ParseDriverOptions(driverOptions);
        return ErrorOf([&] { driver.Connect(); });
    }

    // Whether the host log has the line (the line feeds some lines end with aside).
    static bool Logged(const std::string& line)
    {
        for (const auto& [kind, text] : ShownMessages::Instance().Lines())
        {
            std::string trimmed = text;
            while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n'))
                trimmed.pop_back();
            if (trimmed == line)
                return true;
        }
        return false;
    }
};

TEST_F(JLinkConnect, CommunicationTextsSelectTheirProbe)
{
    // Each row holds the communication text, the one selection function it must call, that call's
    // numeric arguments and its text argument. The text argument is empty for the USB forms.
    const struct
    {
        const char* communication;
        const char* function;
        std::vector<uint64_t> arguments;
        const char* text;
    } cases[] = {
        {"USB0", "JLINKARM_SelectUSB", {0}, ""},
        {"USB1", "JLINKARM_SelectUSB", {1}, ""},
        {"USB:#600", "JLINKARM_EMU_SelectByUSBSN", {600}, ""},
        {"TCPIP:10.0.0.5,2000", "JLINKARM_SelectIP", {2000}, "10.0.0.5"},
        {"TCPIP:#600", "JLINKARM_EMU_SelectIPBySN", {600}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.communication);
        // A new driver is built for each case, so no session or parsed option carries over from
        // the previous row.
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(kJLinkLibraryDir);
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", c.communication});
        ASSERT_EQ(fresh.ParseOptions(0, nullptr), 0);
        // The call record is cleared just before the connect. The size check of 1 then counts only
        // the selection made by this row's connect.
        JLinkSim_ClearCalls();
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), "");
        const std::vector<JLinkSimCall> calls = JLinkSim_CallsTo(c.function);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, c.arguments);
        EXPECT_EQ(calls[0].text, c.text);
        EXPECT_TRUE(JLinkSim_Status().open);
        EXPECT_TRUE(fresh.IsConnected());
        // Each case disconnects, so the simulated probe is closed before the next row opens it
        // again.
        EXPECT_EQ(fresh.Disconnect(), 0);
    }
}

TEST_F(JLinkConnect, AddressesWithoutAPortTakeTheDefaultPort)
{
    for (const char* communication : {"TCPIP:192.168.1.50", "TCPIP:", "tcpip:"})
    {
        SCOPED_TRACE(communication);
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(kJLinkLibraryDir);
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", communication});
        ASSERT_EQ(fresh.ParseOptions(0, nullptr), 0);
        JLinkSim_ClearCalls();
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), "");
        const std::vector<JLinkSimCall> calls = JLinkSim_CallsTo("JLINKARM_SelectIP");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].arguments, std::vector<uint64_t>{19020});
        EXPECT_EQ(calls[0].text, std::string(communication).size() > 6 ? "192.168.1.50" : "");
        EXPECT_EQ(fresh.Disconnect(), 0);
    }
}

TEST_F(JLinkConnect, BadCommunicationTextsAreRefusedBeforeTheProbeIsOpened)
{
    // The host part is 300 characters of 'h'. The case expects the bad-address text rather than a
    // lookup attempt.
    const std::string longHost = "TCPIP:" + std::string(300, 'h');
    const struct
    {
        std::string communication;
        std::string expected;
    } cases[] = {
        {"TCPIP:10.0.0.5,70000", Text(JLinkText::TcpPortRange)},
        {"TCPIP:10.0.0.5,0", Text(JLinkText::TcpPortRange)},
        {"TCPIP:aaa.bbb.ccc.ddd", Text(JLinkText::TcpPlaceholderHost)},
        {"TCPIP:AAA.BBB.CCC.DDD,19020", Text(JLinkText::TcpPlaceholderHost)},
        {"tcpip:10.0.0.5", Text(JLinkText::TcpAddressBad)},
        {longHost, Text(JLinkText::TcpAddressBad)},
        {"COM1", Text(JLinkText::CommunicationBad)},
        {"usb0", Text(JLinkText::CommunicationBad)},
        {"USB", Text(JLinkText::CommunicationBad)},
        {"USB:#999", (ResFormat(JLinkText::NoProbeWithSerial) % 999).Str()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.communication);
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(kJLinkLibraryDir);
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", c.communication.c_str()});
        ASSERT_EQ(fresh.ParseOptions(0, nullptr), 0);
        JLinkSim_ClearCalls();
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), c.expected);
        // No case may reach JLINKARM_Open, so each refusal must come from checking the text or
        // looking up the probe list beforehand.
        EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_Open").empty());
        EXPECT_FALSE(fresh.IsConnected());
        // Disconnect answers 0 even though the connect failed and nothing was opened.
        EXPECT_EQ(fresh.Disconnect(), 0);
    }
}

TEST_F(JLinkConnect, AProbeThatIsNotThereFailsTheOpenWithTheLibrarysText)
{
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "TCPIP:10.9.9.9"}),
              "Could not connect to the J-Link probe at 10.9.9.9:19020.");
    EXPECT_FALSE(driver.IsConnected());
    EXPECT_EQ(driver.Disconnect(), 0);
    // After the failed open and a disconnect, the simulated library must report no open session.
    EXPECT_FALSE(JLinkSim_Status().open);
}

TEST_F(JLinkConnect, TheLibrarysTextIsNeverUsedAsAFormat)
{
    // The open error contains %s and %n directives. The expected error equals this text unchanged,
    // so it must be copied rather than formatted.
    JLinkSim_SetOpenError("Probe busy: 100%s done %n%n%n");
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}),
              "Probe busy: 100%s done %n%n%n");
}

TEST_F(JLinkConnect, ConnectRunsItsStepsInOrder)
{
    JLinkSim_ClearCalls();
    // The interface, speed and device come from the target options, and the extra library command
    // comes from the driver options.
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface", "SWD",
                           "--drv_interface_speed", "4000", "--device", "ZX32F103"},
                          {"--jlink_exec_command", "SetFoo = 1"}),
              "");
    std::vector<std::string> names = CallNames();
    const std::vector<std::string> order = {"JLINKARM_SelectUSB",
                                            "JLINKARM_SetEndian",
                                            "JLINKARM_ResetPullsTRST",
                                            "JLINKARM_EnableLog",
                                            "JLINKARM_SetErrorOutHandler",
                                            "JLINKARM_SetWarnOutHandler",
                                            "JLINKARM_Open",
                                            "JLINKARM_GetDLLVersion",
                                            "JLINKARM_GetFirmwareString",
                                            "JLINKARM_TIF_Select",
                                            "JLINKARM_SelectDeviceFamily",
                                            "JLINKARM_SetSpeed",
                                            "JLINKARM_Reset",
                                            "JLINKARM_Halt"};
    // Each step comes after the one before it.
    auto next = names.begin();
    for (const std::string& step : order)
    {
        // Each search starts where the previous step was found, so the list must appear as a
        // subsequence. Other calls may fall between the steps, but a step that ran before its
        // predecessor is not found.
        next = std::find(next, names.end(), step);
        ASSERT_NE(next, names.end()) << step;
    }
    // The batch-mode command comes first and the user's --jlink_exec_command comes last, after the
    // device, MTB base address and reset-type commands.
    EXPECT_EQ(JLinkSim_Commands(), (std::vector<std::string>{"SetBatchMode = 1", "device = ZX32F103",
                                                             "CORESIGHT_SetMTBBaseAddr 0xf0000000",
                                                             "SetResetType = 1", "SetFoo = 1"}));
    const JLinkSimStatus status = JLinkSim_Status();
    EXPECT_TRUE(status.open);
    EXPECT_EQ(status.interfaceKind, JLINK_TIF_SWD);
    // The family value 14 is what the simulated library was given for this Cortex-M4 target.
    EXPECT_EQ(status.deviceFamily, 14);
    EXPECT_EQ(status.speed, 4000u);
    EXPECT_FALSE(status.bigEndian);
    // All three output handlers installed before the open must still be set after the connect.
    EXPECT_TRUE(status.logHandler && status.warnHandler && status.errorHandler);
    EXPECT_TRUE(board->IsHalted());
    EXPECT_TRUE(driver.IsConnected());

    // The version line is checked twice: once through the text resource with the parts 7, 98 and
    // "e", and once as the literal English sentence.
    EXPECT_TRUE(Logged((ResFormat(JLinkText::LibraryVersion) % 7 % 98 % "e" % "Jan  1 2024 12:00:00").Str()));
    EXPECT_TRUE(Logged("J-Link library version 7.98e, compiled Jan  1 2024 12:00:00."));
    EXPECT_TRUE(Logged("Probe firmware: J-Link stand-in V11 compiled Jan  1 2024 12:00:00"));
    EXPECT_TRUE(Logged(Text(JLinkText::SwdSelected)));
    EXPECT_TRUE(Logged((ResFormat(JLinkText::InterfaceSpeed) % 4000).Str()));
    EXPECT_TRUE(Logged(Text(JLinkText::ResetDone)));
    // The reset at connect logs both the reset-done text and the reset-after-connect text.
    EXPECT_TRUE(Logged(Text(JLinkText::ResetAfterConnect)));
    // The refused command is logged with the library's answer, as it stands.
    EXPECT_TRUE(
        Logged((ResFormat(JLinkText::CommandRefused) % "SetFoo = 1" % "Unknown command: SetFoo").Str()));
}

TEST_F(JLinkConnect, TheVersionLineHasNoLetterForARelease)
{
    // Version 49800 is logged as "4.98", with no letter after the minor number.
    JLinkSim_SetVersion(49800);
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}), "");
    EXPECT_TRUE(Logged("J-Link library version 4.98, compiled Jan  1 2024 12:00:00."));
}

TEST_F(JLinkConnect, SpeedAtConnect)
{
    const struct
    {
        const char* speed;
        uint32_t caps;
        uint32_t expectedSpeed;
        std::string logged;
        std::string error;
    } cases[] = {
        {"1000", JLINK_CAP_ADAPTIVE_CLOCKING, 1000, (ResFormat(JLinkText::InterfaceSpeed) % 1000).Str(), ""},
        {"auto", JLINK_CAP_ADAPTIVE_CLOCKING, 32, (ResFormat(JLinkText::InitialSpeed) % 32).Str(), ""},
        {"adaptive", JLINK_CAP_ADAPTIVE_CLOCKING, 0xFFFF, Text(JLinkText::AdaptiveSpeed), ""},
        {"adaptive", 0, 0, "", Text(JLinkText::AdaptiveNotSupported)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.speed) + " " + std::to_string(c.caps));
        JLinkSimProbe probe;
        probe.capabilities = c.caps;
        // One probe with this row's capabilities replaces the two registered in SetUp.
        JLinkSim_SetProbes({probe});
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(kJLinkLibraryDir);
        UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface_speed", c.speed});
        ASSERT_EQ(fresh.ParseOptions(0, nullptr), 0);
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), c.error);
        if (c.error.empty())
        {
            EXPECT_EQ(JLinkSim_Status().speed, c.expectedSpeed);
            EXPECT_TRUE(Logged(c.logged));
        }
        EXPECT_EQ(fresh.Disconnect(), 0);
    }
}

TEST_F(JLinkConnect, TheScanChainIsReportedOnJtag)
{
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}), "");
    // With no interface option the connect logs the scan chain: the device count with the total IR
    // length, then one line per device.
    EXPECT_TRUE(Logged("Found 1 JTAG device, Total IRLen = 4:"));
    EXPECT_TRUE(Logged(" #0 Id: 0x4BA00477, IRLen:  4, IRPrint: 0x1 Cortex-M debug port"));
    // A Cortex-M core is no ARM7 or ARM9: its identity is not checked.
    EXPECT_FALSE(JLinkSim_CallsTo("JLINKARM_ETM_IsPresent").size());
}

TEST_F(JLinkConnect, ScanChainPositionFromTheOptions)
{
    EXPECT_EQ(
        ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}, {"--jlink_device_select", "2"}),
        "");
    // With --jlink_device_select 2, the library is given position 2 and an IR pre-length of 8.
    EXPECT_EQ(JLinkSim_Status().irPreLength, 8);
    EXPECT_EQ(JLinkSim_Status().devicePosition, 2);
}

TEST_F(JLinkConnect, AnIrLengthBeforeTheFirstDeviceIsRefused)
{
    // An explicit IR length together with device position 0 is refused with
    // IrLengthWithFirstDevice.
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"},
                          {"--jlink_device_select", "0", "--jlink_ir_length", "4"}),
              Text(JLinkText::IrLengthWithFirstDevice));
}

TEST_F(JLinkConnect, AClassicCoreIsCheckedOnItsScanChain)
{
    JLinkSimClassicCore core;
    // ETM version 0x31 must be logged as "ETM V3.1". The control value is restored by the second
    // register write checked below.
    core.etmVersion = 0x31;
    core.etmControl = 0x1;
    JLinkSim_UseClassicCore(core);
    EXPECT_EQ(
        ConnectWith({"--cpu", "ARM9TDMI", "--drv_communication", "USB0"}, {"--jlink_device_select", "0"}),
        "");
    // The core line carries the count 1, the JTAG id 0x0F0F0F0F and the name "ARM9".
    EXPECT_TRUE(Logged((ResFormat(JLinkText::ArmCoreFound) % 1 % 0x0F0F0F0Fu % "ARM9").Str()));
    EXPECT_TRUE(Logged((ResFormat(JLinkText::DevicePosition) % 0).Str()));
    EXPECT_TRUE(Logged("ETM V3.1"));
    EXPECT_TRUE(Logged("ETB V1.0: 2048x32 bit RAM"));
    // The ETM was powered up while the buffer was read and put back as it was.
    const std::vector<JLinkSimCall> writes = JLinkSim_CallsTo("JLINKARM_ETM_WriteReg");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].arguments, (std::vector<uint64_t>{0, 0, 1}));
    EXPECT_EQ(writes[1].arguments, (std::vector<uint64_t>{0, 1, 0}));
    // Classic cores are not reset at connect.
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_Reset").empty());
    EXPECT_TRUE(Logged(Text(JLinkText::ResetAfterConnect)));
}

TEST_F(JLinkConnect, AClassicCoreWithABadIdentityIsRefused)
{
    const struct
    {
        uint32_t id;
        uint8_t kind;
        std::string expected;
    } cases[] = {
        {0x0F0F0F0E, 5, (ResFormat(JLinkText::JtagIdBad) % 0x0F0F0F0Eu).Str()},
        {0xFFFFFFFF, 5, (ResFormat(JLinkText::JtagIdBad) % 0xFFFFFFFFu).Str()},
        {0x0F0F0F0F, 6, (ResFormat(JLinkText::CoreKindBad) % 6).Str()},
        {0, 4, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        JLinkSimClassicCore core;
        core.jtagId = c.id;
        core.coreKind = c.kind;
        JLinkSim_UseClassicCore(core);
        TdJLinkDriver fresh;
        fresh.SetLibraryDirectory(kJLinkLibraryDir);
        UseTarget({"--cpu", "ARM9TDMI", "--drv_communication", "USB0"});
        ASSERT_EQ(fresh.ParseOptions(0, nullptr), 0);
        EXPECT_EQ(ErrorOf([&] { fresh.Connect(); }), c.expected);
        EXPECT_EQ(fresh.Disconnect(), 0);
    }
}

TEST_F(JLinkConnect, ResetStrategyAtConnectAndAttach)
{
    // Strategy "2,50" gives the commands SetResetType = 2 and SetResetPulseLen = 200, and a reset
    // delay of 50.
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"},
                          {"--jlink_reset_strategy", "2,50"}),
              "");
    EXPECT_EQ(JLinkSim_Commands(), (std::vector<std::string>{
                                       "SetBatchMode = 1", "device = ", "CORESIGHT_SetMTBBaseAddr 0xf0000000",
                                       "SetResetType = 2", "SetResetPulseLen = 200"}));
    EXPECT_EQ(JLinkSim_Status().resetDelay, 50);
    EXPECT_TRUE(JLinkSim_Status().resetPullsReset);
    EXPECT_TRUE(Logged((ResFormat(JLinkText::ResetWithStrategyDone) % 2).Str()));
    ASSERT_EQ(driver.Disconnect(), 0);

    // Attaching to a running target: neither a reset nor a halt.
    board->PowerOn();
    TdJLinkDriver attaching;
    attaching.SetLibraryDirectory(kJLinkLibraryDir);
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0"});
    // The attach flag is set before ParseOptions, and the driver reads it there or later.
    info->SetAttach(true);
    ASSERT_EQ(attaching.ParseOptions(0, nullptr), 0);
    JLinkSim_ClearCalls();
    EXPECT_EQ(ErrorOf([&] { attaching.Connect(); }), "");
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_Reset").empty());
    EXPECT_TRUE(JLinkSim_CallsTo("JLINKARM_Halt").empty());
    EXPECT_FALSE(board->IsHalted());
    EXPECT_EQ(attaching.Disconnect(), 0);
}

// The host's argument variables of a project in the IDE.
class ProjectVariables : public UxArgVarExpander
{
public:
    explicit ProjectVariables(std::string directory) : directory_(std::move(directory)) {}
    // Only the three names shown are replaced. Any other text is left as it was, and false is
    // returned for it.
    bool Expand(std::string& text) override
    {
        if (text == "$PROJ_FNAME$")
            text = "app.v2.prj";
        else if (text == "$PROJ_DIR$")
            text = directory_;
        else if (text == "$CONFIG_NAME$")
            text = "Debug";
        else
            return false;
        return true;
    }

private:
    std::string directory_;
};

TEST_F(JLinkConnect, TheIdeHandsTheLibraryAProjectSettingsFile)
{
    const std::string directory = ::testing::TempDir() + "jlink_project";
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    ProjectVariables variables(directory);
    UxSetUsingMode(UxUsingMode::IDE);
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}), "");
    // "app.v2.prj" loses only its last extension, giving "app.v2". The configuration "Debug" is
    // appended with an underscore, and the file goes under a settings folder in the project
    // directory.
    const std::string path = directory + "/settings/app.v2_Debug.jlink";
    const std::vector<std::string> commands = JLinkSim_Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ProjectFile = " + path), commands.end());
    // In IDE mode the batch-mode command is not sent.
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "SetBatchMode = 1"), commands.end());
    EXPECT_TRUE(std::filesystem::is_directory(directory + "/settings"));
    // The accepted command is logged with the library's answer 0.
    EXPECT_TRUE(Logged((ResFormat(JLinkText::CommandAccepted) % ("ProjectFile = " + path) % 0).Str()));
    std::filesystem::remove_all(directory);
}

TEST_F(JLinkConnect, NoSettingsFileWithoutTheFlashLoaderOrOutsideTheIde)
{
    ProjectVariables variables(::testing::TempDir());
    UxSetUsingMode(UxUsingMode::IDE);
    // With --jlink_no_jlinkflashloader, no project settings file is handed over even in IDE mode.
    EXPECT_EQ(
        ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}, {"--jlink_no_jlinkflashloader"}),
        "");
    ASSERT_EQ(driver.Disconnect(), 0);
    UxSetUsingMode(UxUsingMode::Batch);
    // A second driver is connected in batch mode to check the other path.
    TdJLinkDriver batch;
    batch.SetLibraryDirectory(kJLinkLibraryDir);
    ASSERT_EQ(batch.ParseOptions(0, nullptr), 0);
    EXPECT_EQ(ErrorOf([&] { batch.Connect(); }), "");
    for (const std::string& command : JLinkSim_Commands())
        EXPECT_NE(command.rfind("ProjectFile", 0), 0u) << command;
    EXPECT_EQ(batch.Disconnect(), 0);
}

TEST_F(JLinkConnect, ScriptFileAndDeviceNameOfTheProbeOptions)
{
    // The target's --device is "Generic", while the probe option names "ZX32F407". The device
    // command checked below carries the probe option's name.
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--device", "Generic"},
                          {"--jlink_script_file", "/p/board.jlinkscript", "--jlink_device_name", "ZX32F407"}),
              "");
    const std::vector<std::string> commands = JLinkSim_Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "scriptfile = /p/board.jlinkscript"),
              commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "device = ZX32F407"), commands.end());
}

TEST_F(JLinkConnect, IsConnectedOnlyWhileASessionIsOpen)
{
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0"});
    ParseDriverOptions({});
    EXPECT_FALSE(driver.IsConnected());
    Connect();
    EXPECT_TRUE(driver.IsConnected());
    EXPECT_EQ(driver.Disconnect(), 0);
    EXPECT_FALSE(driver.IsConnected());
    EXPECT_FALSE(JLinkSim_Status().open);
    // Disconnect closes the library exactly once.
    EXPECT_EQ(JLinkSim_CallsTo("JLINKARM_Close").size(), 1u);
}

TEST_F(JLinkConnect, AVanishedProbeIsAClearErrorAndTheSessionStillEnds)
{
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0"});
    ParseDriverOptions({});
    Connect();
    // The probe disappears after a successful connect, so the failure happens during a memory read
    // rather than at the open.
    board->Faults().SetProbeGone(true);
    uint8_t bytes[4] = {};
    const DkLocation location = At(7, 0x20000000);
    EXPECT_EQ(ErrorOf([&] { driver.ReadMemory(&location, 4, bytes, nullptr); }),
              "Communication with the J-Link probe failed: the probe does not answer.");
    // The read must report the error while the simulated library records zero exceptions crossed.
    EXPECT_EQ(JLinkSim_ExceptionsCrossed(), 0u);
    // Even with the probe gone, the disconnect answers 0 and ends the session.
    EXPECT_EQ(driver.Disconnect(), 0);
    EXPECT_FALSE(JLinkSim_Status().open);
    EXPECT_FALSE(driver.IsConnected());
}

TEST_F(JLinkConnect, AProbeThatVanishedBeforeTheConnectFailsTheOpen)
{
    // The probe is gone before the connect, so the open fails with the same communication text.
    board->Faults().SetProbeGone(true);
    EXPECT_EQ(ConnectWith({"--cpu", "Cortex-M4", "--drv_communication", "USB0"}),
              "Communication with the J-Link probe failed: the probe does not answer.");
    EXPECT_EQ(driver.Disconnect(), 0);
}

TEST_F(JLinkConnect, SetSpeedAnswersTheSpeedInUseAfterIt)
{
    UseTarget({"--cpu", "Cortex-M4", "--drv_communication", "USB0", "--drv_interface_speed", "1000"});
    ParseDriverOptions({});
    Connect();
    // The return value is the speed in use after the call, and 2000 is within the probe's range.
    EXPECT_EQ(driver.SetSpeed(2000), 2000);
    EXPECT_EQ(JLinkSim_Status().speed, 2000u);
    EXPECT_TRUE(Logged((ResFormat(JLinkText::SpeedRequested) % 2000).Str()));
    // The probe limits the speed to what it can do: the answer is that limit.
    EXPECT_EQ(driver.SetSpeed(20000), 12000);
    EXPECT_EQ(driver.SetSpeed(2000), 2000);
    EXPECT_EQ(driver.SetSpeed(0), 12000);
    EXPECT_EQ(JLinkSim_Status().speed, 12000u);
    // Speed 0xFFFF is returned through int16_t, so the comparison is against -1.
    EXPECT_EQ(driver.SetSpeed(0xFFFF), static_cast<int16_t>(0xFFFF));
    EXPECT_EQ(JLinkSim_Status().speed, 0xFFFFu);
    // -1 raises the speed only when the options left it to the probe.
    driver.SetSpeed(1000);
    // 0xFFFFFFFF leaves the speed at 1000, because --drv_interface_speed set 1000 for this
    // session.
    driver.SetSpeed(0xFFFFFFFF);
    EXPECT_EQ(JLinkSim_Status().speed, 1000u);
}

} // namespace
