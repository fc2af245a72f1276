// Both breakpoint windows over a run of the test firmware on the simulated board through the
// ST-LINK probe driver: the breakpoint the user set is placed in the board's debug hardware and
// listed, the rows of the physical window are grey while the board runs, and after the board
// stopped at the breakpoint the user window draws it in the hit colour.
#include "../common/ZelOwnProcess.h"
#include "STLinkDriverFixture.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbuBreakpointWindows.h"
#include "breakpoints/DbuUserBreakpointWindow.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdHwComparators.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdPhysicalBreaks.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Category key the fixture creates in SetUp and looks up again in ToggleAt, so both must name the
// same category.
constexpr const char* kCode = "zel_std_breakpoint_code_nosize";

// A global rather than a fixture member because ReadThroughProbe is stored as a plain function
// pointer and cannot capture the fixture. SetUp fills it once the driver exists, and TearDown
// clears it.
TdEmulDriver* probe = nullptr;
int16_t ReadThroughProbe(uint32_t, const DkLocation* location, uint32_t count, uint8_t* buffer,
                         uint8_t* status)
{
    // With no driver bound, the read fails with -1 instead of dereferencing a null pointer.
    return probe ? probe->ReadMemory(location, count, buffer, status) : int16_t{-1};
}

class WindowsOnBoard : public STLinkDriverFixture
{
protected:
    // The probe is attached and connected before the registration wraps m_driver. The kernel table
    // is bound before the break tables are set up, and the image is loaded before routing, so
    // kernel symbol lookups and memory reads see the firmware.
    void SetUp() override
    {
        STLinkDriverFixture::SetUp();
        Attach();
        Connected();
        registration_ = std::make_unique<TdProbeDriverRegistration>(*m_driver, TdDriverType::StLink);
        int type = 0;
        JtagBindDriver(type);
        // A fatal failure here ends SetUp early, and gtest then skips the test body.
        ASSERT_EQ(BindKernel(kernel_.Table()), 0);
        InitDriverBreaks();
        SetProbeHandlesBreakpoints();
        std::string error;
        ASSERT_TRUE(kernel_.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        probe = m_driver.get();
        // entries_ starts zero-initialised, so memory read is the only driver entry the kernel can
        // reach through this route.
        entries_.DbMemoryRead = &ReadThroughProbe;
        kernel_.Target().Route().RouteToDriver(&entries_);
        CreateBreakpointCategory(kCode);
        Dbp::SetBreakpointSystemLive();
        DbuRegisterBreakpointWindows();
    }
    // Undoes SetUp roughly in reverse. The route is cleared before probe is nulled, so no kernel
    // read can reach ReadThroughProbe between the two steps.
    void TearDown() override
    {
        UxCloseAllListWindows();
        DestroyBreakpointCategories();
        kernel_.Target().Route().RouteToDriver(nullptr);
        probe = nullptr;
        FreeBreakTables();
        registration_.reset();
        int type = 0;
        JtagBindDriver(type);
        STLinkDriverFixture::TearDown();
    }

    // Parses the text into a kernel location and creates a breakpoint for it in the fixture's
    // category. An unknown handle falls back to a default KsUle. The result is null when the
    // kernel has no record of the new handle or the object is not a Dbp::UserBreakpoint.
    Dbp::UserBreakpoint* ToggleAt(const std::string& location)
    {
        const DkUle parsed = DkUle::Parse(location, false, 0, nullptr);
        const KsUle ule = kernel_.Interaction().Ule(parsed.GetHandle()).value_or(KsUle{});
        void* category = FindBreakpointCategory(kCode)->KernelObject();
        const DkHandle handle = KsDriverInteraction(kernel_).CategoryCreateBreakpointAt(category, ule, 1);
        const std::optional<KsUserBreakpoint> known = kernel_.Interaction().UserBreakpoint(handle);
        return known
                   ? dynamic_cast<Dbp::UserBreakpoint*>(DkUserBreakpointBase::FromKernelObject(known->object))
                   : nullptr;
    }
    // Queued UI work is pumped first, so the redraw reflects notifications posted since the last
    // call.
    static void Idle(UxListWindow& window)
    {
        UxPumpUiQueue();
        window.Redraw();
    }
    // Uses EXPECT rather than ASSERT because the helper returns a value. On failure the caller
    // gets a default-built row.
    static UxRowContent RowOf(UxListWindow& window, int64_t row)
    {
        UxRowContent content;
        UxRowInfo info;
        EXPECT_TRUE(window.Row(row, content, info));
        return content;
    }

    KernelSim kernel_;

private:
    std::unique_ptr<TdProbeDriverRegistration> registration_;
    DkDriverFunctions entries_{};
};

TEST_F(WindowsOnBoard, TheWindowsFollowABreakpointThroughARunOfTheFirmware)
{
    ZEL_IN_OWN_PROCESS();
    UxListWindow* user = UxOpenListWindow(DbuBreakpointWindowFactory::kName);
    UxListWindow* physical = UxOpenListWindow(DbuPhysicalBreaksWindowFactory::kName);
    ASSERT_TRUE(user && physical);

    Dbp::UserBreakpoint* breakpoint = ToggleAt("Accumulate");
    ASSERT_NE(breakpoint, nullptr);
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // Thumb function symbols carry bit 0 set; clearing it gives the instruction address the driver
    // programs into its comparator.
    const uint32_t accumulate = Sym("Accumulate") & ~1u;
    ASSERT_EQ(m_driver->CodeBreaks(), std::set<uint32_t>{accumulate});
    Idle(*user);
    Idle(*physical);
    ASSERT_EQ(user->RowCount(), 1);
    EXPECT_EQ(RowOf(*user, 0).checkMark, UxCheckMark::kSet);
    ASSERT_EQ(physical->RowCount(), 1);
    EXPECT_EQ(RowOf(*physical, 0).cells.at(0), L"1");
    std::vector<std::string> lines;
    ASSERT_EQ(ListPhysicalBreaks(lines), 0);
    ASSERT_EQ(lines.size(), 1u);
    // Takes the listing line up to " : " (or the whole line if there is none) and requires that
    // text to appear somewhere in the physical window.
    EXPECT_NE(physical->Text().find(lines[0].substr(0, lines[0].find(" : "))), std::string::npos)
        << physical->Text();

    // The host tells the driver that the target started; the board runs into the breakpoint.
    DispatchKernelNotification(1);
    ASSERT_EQ(ApplyComparators(false), 0);
    ASSERT_EQ(JtagGo(), 0);
    Idle(*physical);
    // While the board runs, the second cell of the physical row is drawn in grey.
    EXPECT_EQ(RowOf(*physical, 0).formats.at(1).secondColor, UxRGB(128, 128, 128));
    ASSERT_TRUE(m_board->WaitForHalt(2000000));
    // Once the core has halted, the comparators are reset and the halt is reported as a code hit
    // at the current PC. The hit action must then be to stop for the user.
    ResetComparators();
    ASSERT_EQ(Pc(), accumulate);
    ResetBreakHits(0);
    TdBreakRecord hit;
    hit.location = DkLocation{0, 0, Pc()};
    hit.type = TdBreakType::Code;
    DispatchPhysicalHit(hit, 0);
    ASSERT_EQ(GetBreakHitAction(0), Dbp::kStopForUser);
    DispatchKernelNotification(0);
    Idle(*user);
    Idle(*physical);
    EXPECT_EQ(RowOf(*user, 0).formats.at(1).style, 3);
    EXPECT_EQ(RowOf(*user, 0).formats.at(1).secondColor, UxRGB(0, 128, 0));
    // After the stop, the physical row loses its grey and returns to the default colour.
    EXPECT_EQ(RowOf(*physical, 0).formats.at(1).secondColor, UxCellFormat::kDefaultColor);

    // Deleted from the user window with the delete key: gone from the board and both lists.
    user->Click(0);
    // Character 127 is the delete key. Removing the row must also clear the code break from the
    // driver at once, before any idle pass.
    EXPECT_TRUE(user->TypeChar(127));
    EXPECT_TRUE(m_driver->CodeBreaks().empty());
    Idle(*user);
    Idle(*physical);
    EXPECT_EQ(user->RowCount(), 0);
    EXPECT_EQ(physical->RowCount(), 0);
}

} // namespace
