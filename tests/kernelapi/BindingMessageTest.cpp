// Where the binding's messages go: a box in the IDE, one line on standard error elsewhere.
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkPlugin.h"
#include "kernelapi/KernelApiTexts.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"

#include <gtest/gtest.h>

namespace
{

// The IDE's boxes are recorded for the program's life: a case looks at the ones it showed.
class BindingMessage : public testing::Test
{
protected:
    // The IDE mode is set before anything can show a box. Counting the recorded boxes here lets
    // Shown skip the ones from earlier cases. TearDown puts the mode back to Batch so later cases
    // do not run in IDE mode.
    void SetUp() override
    {
        UxSetUsingMode(UxUsingMode::IDE);
        shownBefore = UxRecordedMessageBoxes().size();
    }
    void TearDown() override { UxSetUsingMode(UxUsingMode::Batch); }

    std::vector<UxMessageBoxRecord> Shown() const
    {
        const std::vector<UxMessageBoxRecord> all = UxRecordedMessageBoxes();
        // Returns only the boxes recorded after SetUp. For example, 3 boxes at SetUp and 4 now
        // give the one box this case showed.
        return {all.begin() + static_cast<std::ptrdiff_t>(shownBefore), all.end()};
    }

    size_t shownBefore = 0;
};

TEST_F(BindingMessage, VersionMismatchShowsABoxInTheIdeAndNothingOnStandardError)
{
    KernelSim sim;
    // A kernel reporting version 6.25 is expected to be refused with DkVersionMismatch, with a box
    // as the only output.
    sim.Model().SetVersion(6, 25);
    testing::internal::CaptureStderr();
    EXPECT_EQ(BindKernel(sim.Table()), DkVersionMismatch);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<UxMessageBoxRecord> boxes = Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LoadStr(kTextVersionCaption));
    // The low four bits of a Win32 box style choose its buttons. Masking them checks for a plain
    // OK box whatever icon bits are also set.
    EXPECT_EQ(boxes[0].style & 0xF, static_cast<uint32_t>(MB_OK));
}

TEST_F(BindingMessage, MissingExportShowsAnErrorBoxInTheIde)
{
    DkPlugin plugin;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin.Load(ZEL_TEST_NOEXPORT_LIBRARY, "PluginApi_3"), DkExportMissing);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<UxMessageBoxRecord> boxes = Shown();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, LoadStr(kTextExportMissingCaption));
    // Only the error-icon bits are compared, so other style flags do not affect the check.
    EXPECT_EQ(boxes[0].style & MB_ICONERROR, static_cast<uint32_t>(MB_ICONERROR));
}

} // namespace
