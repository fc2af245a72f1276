// The timeline window in whole Talvik sessions: vesk opens the window the library registers,
// draws it into a PNG after a run on the simulated Cortex-M4 board, and closes it again.
#include "../common/VeskSessionFixture.h"
#include "../common/ZelOwnProcess.h"

#include "firmware/ZelFirmwarePaths.h"
#include "gdi/GdiCairoSurface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

class TimelineSession : public TalvikBoardSession
{
};

// The axis alone (no stripe kind is registered yet): white under a black line over the whole
// width, a tick every 10 pixels from the left edge, the labelled ones every 100 pixels from
// time 0, the last one at x = 1910.
TEST_F(TimelineSession, APngAfterARunShowsTheAxisAcrossTheWholeWidth)
{
    ZEL_IN_OWN_PROCESS();
    const std::string directory = testing::TempDir() + "/timeline-session";
    std::filesystem::create_directories(directory);
    const std::string path = directory + "/timeline.png";
    std::filesystem::remove(path);
    const VeskSessionOutcome run = Run({"load " ZEL_FIRMWARE_ELF, "reset", "go", "sleep 200ms", "stop",
                                        "timeline png " + path + " 1920x1080", "timeline close"});
    SCOPED_TRACE(run.out + run.shown);
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("wrote the timeline to " + path + " (1920x1080)"), std::string::npos);

    GdiPngImage image;
    std::string error;
    ASSERT_TRUE(image.Load(path, error)) << error;
    ASSERT_EQ(image.Width(), 1920);
    ASSERT_EQ(image.Height(), 1080);
    const GdiColor black = GdiRGB(0, 0, 0);
    const GdiColor white = GdiRGB(255, 255, 255);
    // The axis line: the lowest row that is black from one end to the other.
    int base = -1;
    for (int y = 1079; y > 1000 && base < 0; --y)
        if (image.PixelAt(5, y) == black && image.PixelAt(1915, y) == black && image.PixelAt(960, y) == black)
            base = y;
    ASSERT_GT(base, 1000);
    EXPECT_EQ(image.PixelAt(960, base + 1), GdiRGB(225, 225, 225)) << "the line's shadow";
    EXPECT_EQ(image.PixelAt(965, base - 3), white) << "the band above the line";
    EXPECT_EQ(image.PixelAt(965, base - 5), GdiRGB(105, 105, 105)) << "the separator's dark bottom row";
    // Labelled ticks reach 3 pixels below the line, medium ones 1, short ones none.
    for (int x = 0; x < 1920; x += 10)
    {
        SCOPED_TRACE(x);
        const bool labelled = x % 100 == 0;
        const bool medium = x % 50 == 0;
        EXPECT_EQ(image.PixelAt(x, base - 1), black);
        EXPECT_EQ(image.PixelAt(x, base + 3) == black, labelled);
        EXPECT_EQ(image.PixelAt(x, base + 1) == black, labelled || medium);
        EXPECT_EQ(image.PixelAt(x + 5, base - 1), white);
    }
    // The last tick fits inside the window; nothing past the right edge.
    EXPECT_EQ(image.PixelAt(1910, base - 1), black);
    EXPECT_EQ(image.PixelAt(1919, base - 1), white);
    // Above the axis, with no stripes, the window's colour.
    EXPECT_EQ(image.PixelAt(960, 500), white);
}

TEST_F(TimelineSession, TimelineCommandsReportWhatTheyCannotDo)
{
    ZEL_IN_OWN_PROCESS();
    const VeskSessionOutcome closed = Run({"timeline close"});
    EXPECT_NE(closed.status, 0);
    EXPECT_NE(closed.shown.find("the timeline window is not open"), std::string::npos) << closed.shown;
    const VeskSessionOutcome unwritable =
        Run({"timeline open", "timeline png " + testing::TempDir() + "/no/such/folder/t.png 64x64"});
    EXPECT_NE(unwritable.status, 0);
    EXPECT_NE(unwritable.shown.find("cannot write"), std::string::npos) << unwritable.shown;
}

} // namespace
