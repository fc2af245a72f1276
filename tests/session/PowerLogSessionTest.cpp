// The power log in whole Orbeck sessions: liborbeck.so loaded by the host's session runner in
// its automated-test mode on the simulated Cortex-M4 board, whose current the J-Link library's
// stand-in measures (more while the firmware runs than while it is halted) and records. The
// probe side samples it on the SWO time line while the power log records; the host lists the
// log with the channel's smallest and largest value, and the timeline's Power stripe draws its
// samples.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"
#include "JLinkBoardSession.h"

#include "firmware/ZelFirmwarePaths.h"
#include "gdi/GdiCairoSurface.h"
#include "jlink/JLinkSim.h"
#include "norfra/UxUsingMode.h"
#include "target/SimBoard.h"
#include "vesk/VeskRunner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace
{

class PowerLogSession : public JLinkBoardSession
{
protected:
    VeskSessionOutcome Run(const std::vector<std::string>& lines, std::vector<VeskHostSetting> settings = {})
    {
        VeskRunOptions run = OrbeckPowerRun();
        run.hostSettings = std::move(settings);
        return RunVeskSession(std::move(run), lines);
    }
};

// The last "log power: ..." line: its state, entry count and the channel's extremes.
struct PowerListing
{
    bool found = false;
    std::string state;
    uint64_t entries = 0;
    uint32_t minimum = 0;
    uint32_t maximum = 0;
};

PowerListing LastPowerListing(const std::string& out)
{
    static const std::regex line(
        R"(log power: (on|off), (\d+) entr(?:y|ies)(?:; I0 min (\d+) \([^)]*\) max (\d+))?)");
    PowerListing listing;
    for (auto match = std::sregex_iterator(out.begin(), out.end(), line); match != std::sregex_iterator();
         ++match)
    {
        listing.found = true;
        listing.state = (*match)[1].str();
        listing.entries = std::stoull((*match)[2].str());
        listing.minimum = (*match)[3].matched ? static_cast<uint32_t>(std::stoul((*match)[3].str())) : 0;
        listing.maximum = (*match)[4].matched ? static_cast<uint32_t>(std::stoul((*match)[4].str())) : 0;
    }
    return listing;
}

// The Power stripe's row in a timeline picture whose selection spans the whole log: between the
// selection's two cursor lines (the first and the last reading lie under them) one column per
// reading, in order, each as tall as its reading on one scale.
void PowerTimelineColumnsFollow(const std::string& path, const std::vector<uint32_t>& readings)
{
    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(path, error)) << error;
    // The row: the label cells' colour at the left edge.
    const GdiColor label = GdiRGB(205, 133, 63);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.Height(); ++y)
        if (image.PixelAt(2, y) == label)
        {
            top = top < 0 ? y : top;
            bottom = y;
        }
    ASSERT_GT(top, 0) << "the Power stripe's row";
    std::vector<int> cursors;
    for (int x = 0; x < image.Width(); ++x)
        if (image.PixelAt(x, top + 1) == GdiRGB(0, 0, 128))
            cursors.push_back(x);
    ASSERT_EQ(cursors.size(), 2u);
    // Just above the row's bottom a column stands out from the band's background.
    const int base = bottom - 1;
    const GdiColor background = image.PixelAt(cursors[0] + 1, top + 2);
    std::vector<int> heights;
    for (int x = cursors[0] + 1; x < cursors[1]; ++x)
    {
        const GdiColor column = image.PixelAt(x, base);
        if (column == background)
            continue;
        int y = base;
        while (y > top && image.PixelAt(x, y - 1) == column)
            --y;
        heights.push_back(base - y + 1);
    }
    ASSERT_GE(readings.size(), 4u);
    ASSERT_EQ(heights.size(), readings.size() - 2)
        << "a column for each reading between the first and the last";
    const double scale = static_cast<double>(heights.front()) / readings[1];
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_NEAR(heights[i], readings[i + 1] * scale, 1.5)
            << "reading " << i + 1 << ": " << readings[i + 1];
}

// Every reading of the board's current that the probe answered during the session became one
// entry of the power log, and the listing's extremes are the readings' own. On the timeline (the
// session offers Data, Interrupts, Power and Events; with 100, 101 and 103 hidden the stripe there
// is the Power stripe, whose Enabled 10001 switches its graph on) each reading is a column of its channel's
// row, as tall as its value, in the order the probe measured them. (The window is opened after
// the run: the power log exists from the first run on.)
TEST_F(PowerLogSession, ThePowerLogHoldsEveryCurrentTheProbeMeasured)
{
    ZEL_IN_OWN_PROCESS();
    const std::string picture = testing::TempDir() + "/power-timeline-" + std::to_string(::getpid()) + ".png";
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "logs list", "logs on power", "go", "until log power 6 60s",
             "stop", "logs list", "timeline menu 100", "timeline menu 101", "timeline menu 103",
             "timeline menu 10001", "timeline select 0 1000s", "timeline png " + picture + " 1920x1080"});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "log power: off, 0 entries")) << "the log starts off and empty";
    const std::vector<uint32_t> readings = JLinkSim_PowerStatus().currentReadings;
    ASSERT_FALSE(readings.empty()) << "the probe measured nothing while the firmware ran";
    const PowerListing listing = LastPowerListing(run.out);
    ASSERT_TRUE(listing.found);
    EXPECT_EQ(listing.state, "on");
    EXPECT_EQ(listing.entries, readings.size());
    EXPECT_EQ(listing.minimum, *std::min_element(readings.begin(), readings.end()));
    EXPECT_EQ(listing.maximum, *std::max_element(readings.begin(), readings.end()));
    EXPECT_GE(listing.maximum, kJLinkSimRunningCurrent) << "the running firmware draws its running current";
    EXPECT_FALSE(Has(run.log + run.shown, "Power condition")) << "no threshold was set";
    PowerTimelineColumnsFollow(picture, readings);
    std::filesystem::remove(picture);
}

// A threshold the user stored in an earlier session, with the action that halts above it: the
// first reading beyond it stops the running firmware, which the host reports.
TEST_F(PowerLogSession, AStoredThresholdHaltsTheFirmwareOnceItsCurrentExceedsIt)
{
    ZEL_IN_OWN_PROCESS();
    constexpr uint32_t kThreshold = kJLinkSimRunningCurrent + 5;
    const VeskSessionOutcome run =
        Run({"load " ZEL_FIRMWARE_ELF, "reset", "logs on power", "go", "wait 60s", "logs list"},
            {{"Debug", "PowerProbe", "ProbeSetup0", "2 1 1 2 " + std::to_string(kThreshold) + " 3"}});
    SCOPED_TRACE(run.out + run.shown + run.log);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.out, "target halted: DbTargetGo answered"));
    EXPECT_TRUE(Has(run.log + run.shown, "Power condition trigged after approx "));
    const std::vector<uint32_t> readings = JLinkSim_PowerStatus().currentReadings;
    const auto beyond =
        std::find_if(readings.begin(), readings.end(), [](uint32_t value) { return value > kThreshold; });
    ASSERT_NE(beyond, readings.end()) << "the firmware halted before its current exceeded the threshold";
    EXPECT_TRUE(std::all_of(readings.begin(), beyond, [](uint32_t value) { return value <= kThreshold; }));
    const PowerListing listing = LastPowerListing(run.out);
    ASSERT_TRUE(listing.found);
    EXPECT_EQ(listing.entries, readings.size());
    EXPECT_GT(listing.maximum, kThreshold);
}

// The same as a user types it: vesk's board of a Cortex-M4 and the threshold stored with
// --setting, as an earlier session left it.
TEST(PowerLogCommandLine, AThresholdStoredFromTheCommandLineHaltsTheFirmware)
{
    const std::string threshold = std::to_string(kJLinkSimRunningCurrent + 5);
    const std::string script = " --setting 'PowerProbe/ProbeSetup0=2 1 1 2 " + threshold +
                               " 3' -c 'load " ZEL_FIRMWARE_ELF "' -c reset -c 'logs on power' -c go" +
                               " -c 'wait 60s' -c 'logs list' " + VeskLibraryPath("liborbeck.so") +
                               " --cpu Cortex-M4 --drv_communication USB0 --drv_interface SWD" +
                               " --drv_swo_clock_setup 4000000,0,2000000";
    const VeskProgramRun run =
        RunVeskProgram(std::string(ZEL_VESK_PROGRAM) + " --board Cortex-M4 --testing" + script);
    SCOPED_TRACE(run.output);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Has(run.output, "target halted: DbTargetGo answered"));
    const PowerListing listing = LastPowerListing(run.output);
    ASSERT_TRUE(listing.found);
    EXPECT_EQ(listing.state, "on");
    EXPECT_GT(listing.entries, 0u);
    EXPECT_GT(listing.maximum, kJLinkSimRunningCurrent + 5);
}

} // namespace
