// Which probe a connect opens: listing and naming the probes attached, the command line's
// choice, the choice of last time, and the probe selection dialog.
#include "STLinkDriverFixture.h"

#include "mfc/CListBox.h"
#include "stlink/TdProbeSelectDlg.h"

namespace
{
// These two serials differ only in their tails, and connects name probes by the last eight
// characters, "431AAAAA" and "431BBBBB".
constexpr const char* kSerialA = "0669FF3632584B30431AAAAA";
constexpr const char* kSerialB = "066DFF3632584B30431BBBBB";

// This is the storage section where the driver keeps the list of probes it found; the test for the
// remembered choice reads it back.
std::string StLinkSection()
{
    return TdTargetInfo::DriverKeyName(TdDriverType::StLink);
}

// The probe the driver's device layer has open: the one its next block goes to.
std::optional<uint32_t> ProbeInUse(DbgDev& device)
{
    // Any request through the device layer will do here. Reading the mode only makes the simulator
    // log a block, and that block's probe is answered. The answer is empty when nothing was
    // logged.
    device.ReadCurrentMode();
    const auto blocks = StlinkSim_Blocks();
    if (blocks.empty())
        return std::nullopt;
    return blocks.back().probe;
}

// A modal user that records the selection dialog's rows and picks the row that shows `pick`.
struct PickingUser
{
    std::string pick;
    int shown = 0;
    std::vector<std::string> rows;

    // The closure captures `this`, so the PickingUser has to outlive every dialog shown while it
    // is installed. A row is selected when its text starts with `pick` (rfind at position 0 is a
    // prefix test). If several rows match, the last one stays selected.
    AfxModalUser Install()
    {
        return [this](CDialog& dialog)
        {
            ++shown;
            CListBox list(dialog.GetDlgItem(kProbeListControl));
            rows.clear();
            for (int row = 0; row < list.GetCount(); ++row)
            {
                rows.push_back(list.GetText(row));
                if (rows.back().rfind(pick, 0) == 0)
                    list.SetCurSel(row);
            }
            // An empty `pick` presses Cancel instead of OK.
            dialog.ClickButton(pick.empty() ? IDCANCEL : IDOK);
            return true;
        };
    }
};
} // namespace

using STLinkProbeChoice = STLinkDriverFixture;

TEST_F(STLinkProbeChoice, ProbesAreNamedByFamilyAndShortSerial)
{
    StlinkSimProbe inUse = V2Probe("0669FF3632584B3043CCCCCC", 0x3748);
    inUse.usedByAnother = true;
    Attach({V1Probe(), V2Probe("066DFF3632584B3043DDDDDD", 0x3748), V1Probe(), V2Probe("12345", 0x374B),
            V2Probe("0669FF", 0x3752), inUse});
    Options({"--cpu", "Cortex-M4"});
    const std::vector<TdProbeRecord> records = m_driver->ListProbes();
    struct Expected
    {
        const char* name;
        const char* type;
    };
    // The naming rules as this table shows them. V2 serials of full length are cut to their last
    // eight characters ("…43DDDDDD" gives "43DDDDDD"), and the short serial "12345" is kept whole.
    // V1 probes are numbered USB0 and USB1 in attach order. The six-character serial gets the next
    // number, USB2. The probe already in use is named "FFFFFFFF" and its type gets "-- Already in
    // use". By product id, 0x3748 reads as V2, 0x374B as V2-1 and 0x3752 as plain "ST-Link".
    const Expected expected[] = {
        {"USB0", "ST-Link/V1"},    {"43DDDDDD", "ST-Link/V2"}, {"USB1", "ST-Link/V1"},
        {"12345", "ST-Link/V2-1"}, {"USB2", "ST-Link"},        {"FFFFFFFF", "ST-Link/V2 -- Already in use"},
    };
    ASSERT_EQ(records.size(), std::size(expected));
    for (size_t i = 0; i < records.size(); ++i)
    {
        // Each record's index is its position in the list.
        EXPECT_EQ(records[i].index, i);
        EXPECT_EQ(records[i].name, expected[i].name) << i;
        EXPECT_EQ(records[i].type, expected[i].type) << i;
    }
    // The record keeps the full serial even though its name is shortened.
    EXPECT_EQ(records[1].serial, "066DFF3632584B3043DDDDDD");
}

TEST_F(STLinkProbeChoice, OneProbeIsTakenWithoutAskingUnlessTheUserAsks)
{
    UxSetUsingMode(UxUsingMode::IDE);
    PickingUser user;
    user.pick = "43123456";
    AfxSetModalUser(user.Install());
    Attach();
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    // A single probe in IDE use is taken without showing the dialog.
    EXPECT_EQ(user.shown, 0);
    EXPECT_EQ(m_driver->GetProbeName(), "43123456");
    m_driver->Disconnect();

    Attach();
    // "USB:#select" brings up the dialog even with one probe attached. A row is laid out as: name,
    // two spaces, the nickname or "[no name]" in brackets, five spaces, then the type in
    // parentheses.
    Connected({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_communication", "USB:#select"});
    EXPECT_EQ(user.shown, 1);
    EXPECT_EQ(user.rows, std::vector<std::string>{"43123456  [no name]     ( ST-Link/V2-1 )"});
}

TEST_F(STLinkProbeChoice, TheCommandLineNamesTheProbe)
{
    struct Case
    {
        const char* communication;
        uint32_t probe;
    };
    // Probes 0 and 2 are V1 probes, named by their place among such probes.
    const Case cases[] = {{"USB:#431BBBBB", 1}, {"usb:#431AAAAA", 3}, {"USB1", 2}, {"USB0", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.communication);
        Attach({V1Probe(), V2Probe(kSerialB), V1Probe(), V2Probe(kSerialA)});
        Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_communication", c.communication});
        ASSERT_EQ(ErrorOf([&] { m_driver->Connect(); }), "");
        EXPECT_EQ(ProbeInUse(*m_dev), c.probe);
        m_driver->Disconnect();
    }
}

TEST_F(STLinkProbeChoice, AProbeTheCommandLineNamesMustBeAttached)
{
    // A nickname names a probe in the dialog only, not on the command line.
    UxPersistentStorage::Open("Global").Store("DebugProbeNicknames", "STLINK_431AAAAA", "bench");
    Attach({V2Probe(kSerialA), V2Probe(kSerialB)});
    for (const char* communication : {"USB:#43CCCCCC", "USB7", "USB:#bench", "USB:#"})
    {
        Options({"--cpu", "Cortex-M4", "--drv_interface", "swd", "--drv_communication", communication});
        const std::string error = ErrorOf([&] { m_driver->Connect(); });
        // "USB:#" with nothing after it names no probe, so two attached probes lead to the
        // several-probes error instead of not-found.
        if (std::string(communication) == "USB:#")
        {
            // Names no probe: the choice is left to the probes attached.
            EXPECT_NE(error.find("Several probes found"), std::string::npos) << error;
            continue;
        }
        // The error quotes the text after the five characters of "USB:#". For "USB7" it quotes the
        // whole option, for example "Serial no: USB7".
        const std::string name =
            std::string(communication).substr(std::string(communication) == "USB7" ? 0 : 5);
        EXPECT_NE(error.find("Debug probe (Serial no: " + name +
                             ") specified by command line option was not found"),
                  std::string::npos)
            << error;
    }
    // None of the failed connects left a probe open.
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
}

TEST_F(STLinkProbeChoice, SeveralProbesInBatchUseAskForTheSerialNumber)
{
    UxSetUsingMode(UxUsingMode::Batch);
    Attach({V2Probe(kSerialA), V2Probe(kSerialB)});
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    // Batch use shows errors on the standard error stream.
    testing::internal::CaptureStderr();
    // The ErrorOf result is ignored here; in batch use the message is checked on stderr.
    ErrorOf([&] { m_driver->Connect(); });
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        error.find(
            "Several probes found, use option --drv_communication=USB:#serialnumber to specify which one "
            "to use"),
        std::string::npos)
        << error;
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    // The session can still end cleanly.
    EXPECT_EQ(m_driver->Disconnect(), 0);
}

TEST_F(STLinkProbeChoice, TheChoiceOfLastTimeHoldsWhileTheSameProbesAreAttached)
{
    UxSetUsingMode(UxUsingMode::IDE);
    UxPersistentStorage& debug = UxPersistentStorage::Open("Debug");
    PickingUser user;
    user.pick = "431BBBBB";
    AfxSetModalUser(user.Install());
    Attach({V2Probe(kSerialA), V2Probe(kSerialB)});
    // No choice is stored yet, so the dialog appears once and "431BBBBB", probe 1, is picked.
    Connected();
    EXPECT_EQ(user.shown, 1) << "no choice yet";
    EXPECT_EQ(ProbeInUse(*m_dev), 1u);
    std::string stored;
    ASSERT_TRUE(debug.Load(StLinkSection(), "stlinkfoundProbes", stored));
    // The stored list holds the short names in attach order, each followed by a colon.
    EXPECT_EQ(stored, "431AAAAA:431BBBBB:");
    m_driver->Disconnect();

    Attach({V2Probe(kSerialA), V2Probe(kSerialB)});
    Connected();
    EXPECT_EQ(user.shown, 1) << "the same probes: the remembered one, unasked";
    EXPECT_EQ(ProbeInUse(*m_dev), 1u);
    m_driver->Disconnect();

    // A third probe: the remembered one is still there, but the list changed.
    Attach({V2Probe(kSerialA), V2Probe(kSerialB), V1Probe()});
    // The stored choice is still attached, but the list no longer matches, so the dialog is shown
    // again. The V1 probe comes last as "USB0".
    Connected();
    EXPECT_EQ(user.shown, 2);
    EXPECT_EQ(user.rows.size(), 3u);
    EXPECT_EQ(user.rows[0], "431AAAAA  [no name]     ( ST-Link/V2-1 )");
    EXPECT_EQ(user.rows[2], "USB0  [no name]     ( ST-Link/V1 )");
}

TEST_F(STLinkProbeChoice, CancellingTheDialogEndsTheConnectButKeepsTheNicknames)
{
    UxSetUsingMode(UxUsingMode::IDE);
    UxPersistentStorage& global = UxPersistentStorage::Open("Global");
    global.Store("DebugProbeNicknames", "STLINK_431AAAAA", "bench board");
    int turn = 0;
    std::vector<std::string> rows;
    // On turn 1 the second row is selected and Edit Nickname is pressed. The nickname dialog, on
    // whatever turn it appears, gets "lab probe" and OK. Any later turn of the selection dialog
    // records its rows and cancels.
    AfxSetModalUser(
        [&](CDialog& dialog)
        {
            ++turn;
            if (dialog.TemplateName() == kProbeEditNickTemplate)
            {
                dialog.GetDlgItem(kNicknameEditControl)->SetWindowText("lab probe");
                dialog.ClickButton(IDOK);
                return true;
            }
            CListBox list(dialog.GetDlgItem(kProbeListControl));
            if (turn == 1)
            {
                list.SetCurSel(1);
                dialog.ClickButton(kEditNicknameCommand);
                return true;
            }
            for (int row = 0; row < list.GetCount(); ++row)
                rows.push_back(list.GetText(row));
            dialog.ClickButton(IDCANCEL);
            return true;
        });
    Attach({V2Probe(kSerialA), V2Probe(kSerialB)});
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    const std::string error = ErrorOf([&] { m_driver->Connect(); });
    EXPECT_NE(error.find("Cancel debugging"), std::string::npos) << error;
    // The rows show the nickname stored beforehand and the one just entered, so the edit takes
    // effect while the dialog is still open.
    EXPECT_EQ(rows, (std::vector<std::string>{"431AAAAA  [bench board]     ( ST-Link/V2-1 )",
                                              "431BBBBB  [lab probe]     ( ST-Link/V2-1 )"}));
    std::string nickname;
    // The nickname is stored under "STLINK_" plus the short name, and it is kept even though the
    // connect was cancelled.
    ASSERT_TRUE(global.Load("DebugProbeNicknames", "STLINK_431BBBBB", nickname));
    EXPECT_EQ(nickname, "lab probe");
    EXPECT_EQ(StlinkSim_OpenCount(), 0u);
    EXPECT_EQ(m_driver->Disconnect(), 0);
}

TEST_F(STLinkProbeChoice, NoProbeOrNoLibraryEndsTheConnectWithItsMessage)
{
    Attach({});
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    EXPECT_NE(ErrorOf([&] { m_driver->Connect(); }).find("No debug probe found connected to the USB port"),
              std::string::npos);
    // Disconnect after a failed connect still returns 0.
    EXPECT_EQ(m_driver->Disconnect(), 0);

    StartBoard();
    // A new driver is given a library path with nothing there. That gives a different message from
    // "no probe attached".
    m_driver = std::make_unique<TdSTLinkDriver>(*m_dev, "/nonexistent/stlink");
    Options({"--cpu", "Cortex-M4", "--drv_interface", "swd"});
    EXPECT_NE(ErrorOf([&] { m_driver->Connect(); }).find("Failed the search for probes"), std::string::npos);
    EXPECT_EQ(m_driver->Disconnect(), 0);
}
