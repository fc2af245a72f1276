// Location-expression breakpoints over the physical table and the recording probe: resolution
// into one request per location, failures that leave nothing behind, the enable and live state
// machine, a second apply of a live breakpoint, and the descriptions.
#include "UbreaksSupport.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbpUleBreakpoint.h"
#include "kernelapi/DkNotifications.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace
{

// Checks location-expression breakpoints against the recording probe driver and the physical break
// table. SetUp fakes a debug unit with four data and six code comparators by writing their counts
// into the driver's control words, then creates the three categories that the tests toggle
// breakpoints in. Each test makes the breakpoint system live before it needs requests to reach the
// table. It then drives the breakpoint through SetEnabled, SetLive and SetUle. The results are
// read back as table addresses, the core's requests, the driver's armed and refused breaks, change
// notifications and the text the kernel has shown.
constexpr uint32_t kDwtCtrl = 0xE0001000;

class LocationBreaks : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        // Gives the fake debug unit four data and six code comparators before any test toggles a
        // breakpoint.
        DebugUnit(4, 6);
        CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
        CreateBreakpointCategory("zel_std_breakpoint_simple_code");
        CreateBreakpointCategory("zel_std_breakpoint_data_size");
    }
    void DebugUnit(uint32_t dwtComparators, uint32_t codeComparators)
    {
        // Splits a 32-bit value into four bytes, low byte first, as Fill takes them; for example
        // 0x40000000 becomes 00 00 00 40.
        auto word = [](uint32_t v)
        {
            return std::vector<uint8_t>{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
        };
        // The data comparator count goes into the top four bits and the code count starts at bit
        // 4, so DebugUnit(4, 6) writes 0x40000000 and 0x60; a data count above 15 loses its high
        // bits in the shift.
        driver.Fill(kDwtCtrl, word(dwtComparators << 28));
        driver.Fill(kFpCtrl, word(codeComparators << 4));
    }
    // Reaches the core that holds the resolved requests, for RequestCount and Requests.
    Dbp::UleBreakpointCore& Ule(Dbp::UserBreakpoint* breakpoint)
    {
        return *dynamic_cast<Dbp::UleBreakpointCore*>(breakpoint);
    }
    // Collects the start address of every table entry; as a set it drops duplicates and ignores
    // order, so tests compare it directly with the expected addresses.
    static std::set<uint64_t> TableAddresses()
    {
        std::set<uint64_t> addresses;
        for (const PhysicalBreakEntry& entry : PhysicalBreakEntries())
            addresses.insert(entry.start.address);
        return addresses;
    }
    // The first line of the firmware's main file whose code lies at `wanted` or more places.
    std::string LineWithLocations(size_t wanted, std::vector<DkLocation>& at)
    {
        for (int line = 1; line < 200; ++line)
        {
            const std::string text = "main.c:" + std::to_string(line);
            const DkUle parsed = DkUle::Parse(text, false, 0, nullptr);
            at = parsed.Resolve(0);
            if (at.size() >= wanted)
                return text;
        }
        return {};
    }
    // Counts occurrences of the no-location message formatted for `location` in the shown text;
    // searching again from at + 1 also counts overlapping matches.
    size_t NoLocationLines(const std::string& location)
    {
        const std::string all = Shown();
        const std::string wanted = (ResFormat(25724) % location).Str();
        size_t count = 0;
        for (size_t at = all.find(wanted); at != std::string::npos; at = all.find(wanted, at + 1))
            ++count;
        return count;
    }
};

TEST_F(LocationBreaks, AFunctionAndAFileLineBecomeOneRequestPerResolvedLocation)
{
    ZEL_IN_OWN_PROCESS();
    // Requests reach the physical table only while the system is live; before this, enabling keeps
    // state only.
    Dbp::SetBreakpointSystemLive();
    Dbp::UserBreakpoint* function = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    ASSERT_NE(function, nullptr);
    ASSERT_TRUE(function->SetEnabled(true)) << Shown();
    const uint64_t accumulate = CodeOf("Accumulate");
    // A function name resolves to the single address that CodeOf reports, so the table holds
    // exactly that one entry.
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{accumulate});
    ASSERT_EQ(PhysicalBreakEntries().size(), 1u);
    // Each table entry points back to the breakpoint that asked for it: it carries the
    // breakpoint's short text and has the breakpoint as its owning break handler.
    EXPECT_EQ(PhysicalBreakEntries()[0].request->name, function->GetText(0));
    EXPECT_EQ(PhysicalBreakEntries()[0].request->owner, static_cast<Dbp::BreakHandler*>(function));

    std::vector<DkLocation> where;
    // A line with code in at least two places makes one breakpoint yield several requests.
    const std::string line = LineWithLocations(2, where);
    ASSERT_FALSE(line.empty()) << "the firmware has a line with code in two places";
    Dbp::UserBreakpoint* source = ToggleAt("zel_std_breakpoint_code_nosize", line);
    ASSERT_TRUE(source->SetEnabled(true)) << Shown();
    // There is one request per resolved location, and each of its addresses joins the function's
    // entry in the table.
    EXPECT_EQ(Ule(source).RequestCount(), where.size());
    for (const DkLocation& at : where)
        EXPECT_TRUE(TableAddresses().count(at.address)) << std::hex << at.address;
    for (const PhysicalBreakRequest* request : Ule(source).Requests())
        EXPECT_EQ(request->name, source->GetText(0)) << "every request is named by the short description";

    // Disabling both breakpoints withdraws every request from the table and from the driver's
    // armed code breaks.
    ASSERT_TRUE(source->SetEnabled(false));
    ASSERT_TRUE(function->SetEnabled(false));
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_TRUE(driver.codeBreaks.empty());
}

TEST_F(LocationBreaks, ALocationThatResolvesToNothingIsLoggedAndLeavesTheBreakpointDisabled)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    // main.c:1 is the line these tests use as resolving to no code.
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "main.c:1");
    ASSERT_NE(breakpoint, nullptr);
    // The enable fails and leaves the breakpoint disabled. Each failed apply logs the no-location
    // line again, which takes the count from 1 to 2.
    EXPECT_FALSE(breakpoint->SetEnabled(true));
    EXPECT_FALSE(breakpoint->IsEnabled());
    EXPECT_EQ(NoLocationLines("main.c:1"), 1u) << Shown();
    EXPECT_FALSE(breakpoint->SetEnabled(true));
    EXPECT_EQ(NoLocationLines("main.c:1"), 2u) << "once per apply";
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    // No probe call and no message box are made; the failure is reported only through the shown
    // log.
    EXPECT_TRUE(driver.breakCalls.empty());
    EXPECT_TRUE(UxRecordedMessageBoxes().empty()) << "no message box";

    // A second breakpoint in the same category still enables, so the failure stays with its own
    // breakpoint.
    Dbp::UserBreakpoint* other = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    EXPECT_TRUE(other->SetEnabled(true)) << "other breakpoints are not touched";
}

TEST_F(LocationBreaks, ARefusedLocationWithdrawsTheRequestsAlreadyEntered)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    std::vector<DkLocation> where;
    // Three locations are needed so that the refusal of the last one comes after earlier requests
    // were already entered.
    const std::string line = LineWithLocations(3, where);
    ASSERT_FALSE(line.empty());
    // The probe refuses the last of them.
    driver.refusedBreaks.insert(static_cast<uint32_t>(where.back().address));
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", line);
    EXPECT_FALSE(breakpoint->SetEnabled(true));
    EXPECT_FALSE(breakpoint->IsEnabled());
    // The failed enable rolls everything back: the breakpoint keeps no requests, the table is
    // empty and the driver has nothing armed.
    EXPECT_EQ(Ule(breakpoint).RequestCount(), 0u);
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_TRUE(driver.codeBreaks.empty()) << "what was set is cleared again";
}

// A live, enabled breakpoint made live again (every debug-file load does it) must not double its
// requests, and when its expression moved meanwhile it must leave its old place.
TEST_F(LocationBreaks, ApplyingALiveBreakpointAgainReplacesItsRequests)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // SetLive(true) on a live, enabled breakpoint applies it again. The count staying at 1 shows
    // the old request was replaced, not added to.
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_EQ(Ule(breakpoint).RequestCount(), 1u);
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);

    const uint64_t accumulate = CodeOf("Accumulate");
    const uint64_t loopBody = CodeOf("LoopBody");
    // Swapping the expression leaves the table untouched until the next SetLive applies it.
    dynamic_cast<DkUleUserBreakpointBase*>(breakpoint)->SetUle(DkUle::Parse("LoopBody", false, 0, nullptr));
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{accumulate})
        << "a new expression waits for the next apply";
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{loopBody});
    // The old address must leave the driver's armed code breaks as well as the table.
    EXPECT_EQ(driver.codeBreaks.count(static_cast<uint32_t>(accumulate)), 0u) << "not armed at the old place";
    EXPECT_EQ(Ule(breakpoint).RequestCount(), 1u);

    ASSERT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_TRUE(driver.codeBreaks.empty());
}

TEST_F(LocationBreaks, BeforeTheSessionIsLiveOnlyTheStateIsKept)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    // Without SetBreakpointSystemLive the breakpoint is not live, so enabling only changes state.
    ASSERT_FALSE(breakpoint->IsLive());
    const size_t before = ChangeNotifications();
    EXPECT_TRUE(breakpoint->SetEnabled(true));
    EXPECT_TRUE(breakpoint->IsEnabled());
    // Each real state change sends one notification. Enabling an already enabled breakpoint sends
    // none, so the count stays at before + 1 until the disable makes it before + 2.
    EXPECT_EQ(ChangeNotifications(), before + 1);
    EXPECT_TRUE(breakpoint->SetEnabled(true)) << "enabling an enabled breakpoint";
    EXPECT_EQ(ChangeNotifications(), before + 1) << "sends nothing";
    EXPECT_TRUE(PhysicalBreakEntries().empty());

    EXPECT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_EQ(ChangeNotifications(), before + 2);
    EXPECT_TRUE(driver.breakCalls.empty()) << "the probe is never touched";

    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // The order matters: the system goes live first, then SetLive applies the enabled breakpoint
    // to the table.
    Dbp::SetBreakpointSystemLive();
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_EQ(TableAddresses(), std::set<uint64_t>{CodeOf("Accumulate")}) << "going live applies it";
    // Going offline withdraws the request but keeps the enabled flag.
    ASSERT_TRUE(breakpoint->SetLive(false));
    EXPECT_TRUE(PhysicalBreakEntries().empty()) << "going offline withdraws it";
    EXPECT_TRUE(breakpoint->IsEnabled());
}

TEST_F(LocationBreaks, GoingLiveWithALocationThatResolvesToNothingDisablesTheBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "main.c:1");
    // Enabling succeeds while not live, because nothing is resolved yet. The failure appears only
    // when SetLive resolves main.c:1; the call then returns false and also clears the enabled
    // flag.
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    Dbp::SetBreakpointSystemLive();
    EXPECT_FALSE(breakpoint->SetLive(true));
    EXPECT_FALSE(breakpoint->IsEnabled());
}

TEST_F(LocationBreaks, DescriptionsNameTheCategoryTheLocationAndTheConditions)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UserBreakpoint* simple = ToggleAt("zel_std_breakpoint_simple_code", "0x08000200");
    // The short text is the category's resource string, then " @ ", then the location exactly as
    // typed.
    EXPECT_EQ(simple->GetText(0), LoadStr(25705) + " @ 0x08000200");
    // Without requests, the long form GetText(1) adds no resource lines and equals the short form.
    EXPECT_EQ(simple->GetText(1), simple->GetText(0)) << "no requests, no resource lines";

    auto* code = dynamic_cast<Dbp::CodeBreakpointWithoutSize*>(
        ToggleAt("zel_std_breakpoint_code_nosize", "0x08000200"));
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->GetText(0), LoadStr(25608) + " @ 0x08000200") << "an empty condition adds nothing";

    // Gives the kernel one task, id 7 named Idle, so the task-specific part of the text shows
    // Idle.
    kernel.Interaction().SetTasks({{7, "Idle"}}, 7);
    Dbp::LocEtcWithoutSizeDescriptor d;
    d.location = "0x08000200";
    d.condition = "g_counter > 3";
    d.skipCount = 2;
    d.action = "g_calls = 0";
    d.taskSpecific = true;
    d.taskId = 7;
    code->SetDescriptor(d);
    // The parts follow the location in this order: task, condition, skip count, action. Only the
    // condition and the skip count are joined by a comma, and the skip count 2 fills both
    // arguments of resource 25607.
    EXPECT_EQ(code->GetText(0), LoadStr(25608) + " @ 0x08000200 " + (ResFormat(25610) % "Idle").Str() + " " +
                                    (ResFormat(25605) % "g_counter > 3").Str() + ", " +
                                    (ResFormat(25607) % 2 % 2).Str() + " " +
                                    (ResFormat(25603) % "g_calls = 0").Str());
    // A false conditionType switches the condition to resource 25606. With skip count 0, no action
    // and no task, those parts drop out.
    d.conditionType = false;
    d.skipCount = 0;
    d.action.clear();
    d.taskSpecific = false;
    code->SetDescriptor(d);
    EXPECT_EQ(code->GetText(0),
              LoadStr(25608) + " @ 0x08000200 " + (ResFormat(25606) % "g_counter > 3").Str());

    auto* data = dynamic_cast<Dbp::DataBreakpointWithSize*>(
        ToggleAt("zel_std_breakpoint_data_size", "g_wideValue", 4));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetText(0), LoadStr(25616) + " @ g_wideValue " + (ResFormat(25609) % 8).Str())
        << "a size of two or more is named";

    Dbp::SetBreakpointSystemLive();
    // Once live and enabled, the long form starts with the short form and adds at least one line
    // indented by four spaces for the probe's resources.
    ASSERT_TRUE(code->SetLive(true));
    ASSERT_TRUE(code->SetEnabled(true));
    const std::string longText = code->GetText(1);
    EXPECT_EQ(longText.rfind(code->GetText(0), 0), 0u);
    EXPECT_NE(longText.find("\n    "), std::string::npos)
        << "the long form lists the probe's resources: " << longText;
}

TEST_F(LocationBreaks, AnInvalidLocationTextKeepsTheTextButLeavesNoExpression)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::UleHolder holder;
    // A failed Parse keeps the last accepted text but drops the expression, leaving a handle of 0.
    ASSERT_TRUE(holder.Parse("Accumulate"));
    EXPECT_EQ(holder.text, "Accumulate");
    EXPECT_FALSE(holder.Parse("main.c:0"));
    EXPECT_EQ(holder.text, "Accumulate");
    EXPECT_EQ(holder.ule.GetHandle(), 0u);
}

} // namespace
