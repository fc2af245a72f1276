// The edit pages of the ARM data, data-log and trace kinds, driven as a user drives them: the
// data exchange with its rules, which controls the probe and the core allow, the range texts,
// and editing a live breakpoint in the dialog against a debug unit that refuses the new
// settings.
#include "ArmBreaksSupport.h"

#include "breakpoints/DbuUlePicker.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "breakpoints/TdDataBpPage.h"
#include "breakpoints/TdDataLogBpPage.h"
#include "breakpoints/TdTraceBpPages.h"
#include "kernelapi/DkZone.h"
#include "mfc/CDialog.h"
#include "norfra/UxHelpLauncher.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using namespace TdBpControl;

// Tests the edit pages of the ARM data, data-log and trace kinds, and the breakpoint edit dialog,
// by driving their controls as a user would. ArmPages chooses the core and probe type with Target,
// makes each page through the descriptor tag's Descriptor2Page adapter and initialises it with
// Open, and runs queued messages with Pump so handlers run before anything is checked.
// ArmEditDialog arms a data breakpoint on a debug unit with one comparator, then runs
// CategoryEditBreakpoint while a modal hook plays a list of steps against the dialog. TearDown
// clears that hook, because the lambdas tests install capture their locals by reference.
class ArmPages : public ArmBreakTest
{
protected:
    void TearDown() override
    {
        // The hook is cleared before the base teardown so no captured local from the finished test
        // can be called.
        AfxSetModalUser(nullptr);
        ArmBreakTest::TearDown();
    }
    void Target(const char* cpu, int driverType)
    {
        UseTarget({"--cpu", cpu});
        // The driver type is set after UseTarget, on the info object the base fixture holds.
        info->SetDriverType(driverType);
    }
    // A page as the dialog shows it: made by the descriptor's adapter, then initialised.
    template <typename P> std::unique_ptr<P> Open(size_t row, const Dbp::BpDescriptor& descriptor)
    {
        Dbp::Descriptor2PageBase* adapter = Dbp::FindDescriptor2Page(kTdArmCategories[row].descriptorTag);
        EXPECT_NE(adapter, nullptr);
        // If the adapter makes a page of another class, the cast gives null, the expectation
        // fails, and null is returned.
        std::unique_ptr<P> page(adapter ? dynamic_cast<P*>(adapter->CreatePage(descriptor)) : nullptr);
        EXPECT_NE(page, nullptr);
        if (page)
            page->OnInitPage();
        return page;
    }
    static void Pump()
    {
        // Click and typing handlers arrive as messages, so controls enabled or filled by them only
        // change once the queue is drained.
        while (AfxPeekMessage())
            AfxPumpMessage();
    }
    static std::string Text(CWnd& page, int id) { return page.GetDlgItem(id)->GetWindowText(); }
    static bool Checked(CWnd& page, int id) { return page.GetDlgItem(id)->GetCheck() == BST_CHECKED; }
};

// failsOn is the control that has focus after a failed exchange, and box is whether resource text
// 32645 was shown. "12" and "ffff" are read as hex, 0x12 and 0xFFFF. A blank mask stores
// 0xFFFFFFFF. 0xFF00 with a match on Cortex-M4 fails on the mask with the box. Without a match the
// mask is stored unchecked, and ARM7TDMI takes it. A 33-bit mask fails on the mask without a box,
// and "0x1g" fails on the value.
TEST_F(ArmPages, OnAnMProfileCoreADataCompareTakesOnlyAByteHalfwordOrWordMask)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        const char* cpu;
        bool match;
        const char* value;
        const char* mask;
        int failsOn; // 0: the exchange succeeds
        bool box;
        uint32_t storedMask;
    };
    const Case cases[] = {
        {"Cortex-M4", true, "0x12", "0xFF", 0, false, 0xFF},
        {"Cortex-M4", true, "12", "ffff", 0, false, 0xFFFF},
        {"Cortex-M4", true, "0x12", " ", 0, false, 0xFFFFFFFF},
        {"Cortex-M4", true, "0x12", "0xFF00", DataMask, true, 0},
        {"Cortex-M4", false, "0x12", "0xFF00", 0, false, 0xFF00},
        {"ARM7TDMI", true, "0x12", "0xFF00", 0, false, 0xFF00},
        {"Cortex-M4", true, "0x12", "0x1FFFFFFFF", DataMask, false, 0},
        {"Cortex-M4", true, "0x1g", "0xFF", DataValue, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.cpu << " match " << c.match << " " << c.value << " & " << c.mask);
        Target(c.cpu, TdDriverType::JLink);
        TdDataBpDescriptor d;
        d.location = "g_watched";
        auto page = Open<TdDataBpPage>(TdArmCategory::Data, d);
        ASSERT_NE(page, nullptr);
        if (c.match)
            ASSERT_TRUE(page->ClickCheckBox(MatchData));
        Pump();
        // With the match unticked the edits stay disabled and TypeText may fail, so the text is
        // set straight into those controls further down.
        ASSERT_TRUE(page->TypeText(DataValue, c.value) || !c.match);
        ASSERT_TRUE(page->TypeText(DataMask, c.mask) || !c.match);
        Pump();
        if (!c.match)
        {
            page->GetDlgItem(DataValue)->SetWindowText(c.value);
            page->GetDlgItem(DataMask)->SetWindowText(c.mask);
        }
        const size_t boxes = UxRecordedMessageBoxes().size();
        EXPECT_EQ(page->UpdateData(true), c.failsOn == 0);
        EXPECT_EQ(page->FocusedControl(), c.failsOn);
        EXPECT_EQ(UxRecordedMessageBoxes().size(), boxes + (c.box ? 1 : 0));
        if (c.box)
            EXPECT_EQ(UxRecordedMessageBoxes().back().text, LoadStr(32645));
        if (c.failsOn == 0)
        {
            TdDataBpDescriptor stored;
            page->StoreDescriptor(stored);
            EXPECT_EQ(stored.matchData, c.match);
            // Every passing case stores 0x12, including the one typed as "12".
            EXPECT_EQ(stored.dataValue, 0x12u);
            EXPECT_EQ(stored.dataMask, c.storedMask);
        }
    }
}

// The data group (DataGroupFirst to DataGroupLast) on both the data and trace-start pages is
// usable, disabled or hidden according to the core and the probe type. On Cortex-A9 with a J-Link
// it is visible but disabled, and on Cortex-M4 with driver type 3 it is hidden.
TEST_F(ArmPages, TheDataCompareGroupFollowsTheProbeAndTheCore)
{
    ZEL_IN_OWN_PROCESS();
    enum State
    {
        Usable,
        Disabled,
        Hidden
    };
    struct Case
    {
        const char* cpu;
        int driverType;
        State state;
    };
    const Case cases[] = {
        {"Cortex-M4", TdDriverType::StLink, Usable},
        {"ARM7TDMI", TdDriverType::JLink, Usable},
        {"ARM926EJ-S", 12, Usable},
        {"Cortex-A9", TdDriverType::JLink, Disabled},
        {"Cortex-M4", 3, Hidden},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.cpu << " driver " << c.driverType);
        Target(c.cpu, c.driverType);
        auto data = Open<TdDataBpPage>(TdArmCategory::Data, TdDataBpDescriptor{});
        auto trace = Open<TdTraceStartBpPage>(TdArmCategory::TraceStart, TdTraceStartBpDescriptor{});
        for (CWnd* page : {static_cast<CWnd*>(data.get()), static_cast<CWnd*>(trace.get())})
        {
            for (int id = DataGroupFirst; id <= DataGroupLast; ++id)
            {
                CWnd* control = page->GetDlgItem(id);
                EXPECT_EQ(control->IsWindowVisible(), c.state != Hidden) << id;
                if (c.state == Disabled)
                    EXPECT_FALSE(control->IsWindowEnabled()) << id;
            }
            // Only a usable group is checked further: its value and mask open once MatchData is
            // ticked and pumped.
            if (c.state != Usable)
                continue;
            // Value and mask open with the check box.
            EXPECT_FALSE(page->GetDlgItem(DataValue)->IsWindowEnabled());
            ASSERT_TRUE(page->ClickCheckBox(MatchData));
            Pump();
            EXPECT_TRUE(page->GetDlgItem(DataValue)->IsWindowEnabled());
            EXPECT_TRUE(page->GetDlgItem(DataMask)->IsWindowEnabled());
        }
        // The trace options are for M-profile cores, whatever the probe.
        const bool mProfile = std::string(c.cpu) == "Cortex-M4";
        // Only Cortex-M4 enables the trace options, including with driver type 3, where the data
        // group is hidden.
        for (const int id : {TraceCore, Option0, Option1Set, Option1Clear, OptionGroup})
            EXPECT_EQ(trace->GetDlgItem(id)->IsWindowEnabled(), mProfile) << id;
    }
}

// The data-log page has no MatchData or Option0 control at all. Its location, access, size and
// cover controls stay visible and enabled even with the Cortex-A9 core and driver type 3.
TEST_F(ArmPages, TheDataLogPageHasNoDataCompareAndOnlyTheSizeEditChanges)
{
    ZEL_IN_OWN_PROCESS();
    Target("Cortex-A9", 3);
    auto page = Open<TdDataLogBpPage>(TdArmCategory::DataLog, TdDataLogBpDescriptor{});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetDlgItem(MatchData), nullptr);
    EXPECT_EQ(page->GetDlgItem(Option0), nullptr);
    for (const int id : {Location, Browse, FirstAccess, FirstAccess + 2, SizeOwn, SizeTyped, CoverWholeRange})
    {
        EXPECT_TRUE(page->GetDlgItem(id)->IsWindowVisible()) << id;
        EXPECT_TRUE(page->GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    EXPECT_FALSE(page->GetDlgItem(SizeValue)->IsWindowEnabled()) << "the expression's own size";
    ASSERT_TRUE(page->ClickCheckBox(SizeTyped));
    Pump();
    EXPECT_TRUE(page->GetDlgItem(SizeValue)->IsWindowEnabled());
    // Ticking SizeTyped sets sizeMode to 1 and enables the size edit, which stays disabled while
    // the expression's own size is used.
    EXPECT_EQ(page->sizeMode, 1);
}

// Loading shows the own size of 4 in sizeMode 0, access 3 as the fourth access button, and value
// and mask as eight-digit hex. Storing writes access 4, a location text carrying the typed size,
// and option1 cleared.
TEST_F(ArmPages, LoadingAndStoringCarryTheLocationItsSizeAndTheSettings)
{
    ZEL_IN_OWN_PROCESS();
    TdTraceStopBpDescriptor d;
    d.location = "g_watched";
    d.accessType = 3;
    d.matchData = true;
    d.dataValue = 0xFF;
    d.dataMask = 0xFFFF;
    d.coverWholeRange = true;
    d.reserved = 0x99;
    d.option0 = true;
    d.option1 = true;
    auto page = Open<TdTraceStopBpPage>(TdArmCategory::TraceStop, d);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(*page, Location), "g_watched");
    EXPECT_EQ(page->sizeMode, 0);
    EXPECT_EQ(page->sizeValue, 4u);
    EXPECT_EQ(Text(*page, SizeValue), "4");
    EXPECT_TRUE(Checked(*page, FirstAccess + 3));
    EXPECT_TRUE(Checked(*page, MatchData));
    EXPECT_EQ(Text(*page, DataValue), "0x000000FF");
    EXPECT_EQ(Text(*page, DataMask), "0x0000FFFF");
    EXPECT_TRUE(Checked(*page, CoverWholeRange));
    EXPECT_TRUE(Checked(*page, Option0));
    EXPECT_TRUE(Checked(*page, Option1Set)) << "option 1 set shows as the first button";
    EXPECT_FALSE(Checked(*page, Option1Clear));

    // The user picks the fetch-free access, a typed size of 8 and clears option 1.
    ASSERT_TRUE(page->ClickCheckBox(FirstAccess + 4));
    ASSERT_TRUE(page->ClickCheckBox(SizeTyped));
    Pump();
    ASSERT_TRUE(page->TypeText(SizeValue, "8"));
    ASSERT_TRUE(page->ClickCheckBox(Option1Clear));
    Pump();
    ASSERT_TRUE(page->UpdateData(true));
    TdTraceStopBpDescriptor stored;
    // stored.reserved is preset so that a StoreDescriptor that wrote the field would change it.
    stored.reserved = 0x99;
    page->StoreDescriptor(stored);
    // The expected location is the same expression with size 8, turned back into its long text.
    DkUle sized = DkUle::Parse("g_watched", false, 1, nullptr);
    ASSERT_EQ(sized.SetSize(8), 0);
    EXPECT_EQ(stored.location, sized.ToLongText());
    EXPECT_EQ(stored.accessType, 4);
    EXPECT_FALSE(stored.option1);
    EXPECT_TRUE(stored.option0);
    EXPECT_EQ(stored.reserved, 0x99u) << "the page never touches it";

    // A text that is no location stays as typed, with the expression's own size of 1.
    TdDataBpDescriptor bad;
    bad.location = "((";
    auto data = Open<TdDataBpPage>(TdArmCategory::Data, bad);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->locationText, "((");
    // An unparsable location gets size mode 0 with size 1, and is stored back exactly as typed.
    EXPECT_EQ(data->sizeMode, 0);
    EXPECT_EQ(data->sizeValue, 1u);
    ASSERT_TRUE(data->UpdateData(true));
    TdDataBpDescriptor back;
    data->StoreDescriptor(back);
    EXPECT_EQ(back.location, "((");

    // A size that is not a number fails the exchange on its edit.
    ASSERT_TRUE(data->ClickCheckBox(SizeTyped));
    Pump();
    ASSERT_TRUE(data->TypeText(SizeValue, "four"));
    Pump();
    EXPECT_FALSE(data->UpdateData(true));
    // The failed exchange leaves focus on the size edit that held "four".
    EXPECT_EQ(data->FocusedControl(), SizeValue);
}

// Before the breakpoint system is live the requested range, comparator block and own-size caption
// are all empty. After it they show g_watched's four bytes.
TEST_F(ArmPages, TheRangeTextsAndTheOwnSizeCaptionNeedALoadedDebugFile)
{
    ZEL_IN_OWN_PROCESS();
    auto page = Open<TdDataBpPage>(TdArmCategory::Data, TdDataBpDescriptor{});
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->TypeText(Location, "g_watched"));
    Pump();
    EXPECT_EQ(page->locationText, "g_watched");
    EXPECT_EQ(Text(*page, RequestedRange), "");
    EXPECT_EQ(Text(*page, ComparatorBlock), "");
    EXPECT_EQ(Text(*page, SizeOwn), "");

    Dbp::SetBreakpointSystemLive();
    const uint32_t at = Address("g_watched");
    // The same text is typed again after going live so the page recomputes its range texts.
    ASSERT_TRUE(page->TypeText(Location, "g_watched"));
    Pump();
    EXPECT_EQ(Text(*page, RequestedRange), HexWord(at) + " - " + HexWord(at + 3));
    EXPECT_EQ(Text(*page, ComparatorBlock), HexWord(at) + " - " + HexWord(at + 3));
    EXPECT_EQ(Text(*page, SizeOwn), (ResFormat(25613) % 4).Str());

    // Six bytes: the largest block inside, or with the cover box the smallest that covers.
    ASSERT_TRUE(page->ClickCheckBox(SizeTyped));
    Pump();
    ASSERT_TRUE(page->TypeText(SizeValue, "6"));
    Pump();
    EXPECT_EQ(Text(*page, RequestedRange), HexWord(at) + " - " + HexWord(at + 5));
    // The comparator block starts at the address and spans 2^inside bytes. With the cover box,
    // cover bits are used instead and the start is aligned down by CoveringBlockMask. For an
    // 8-aligned address, the largest block inside six bytes is 4 bytes and the smallest that
    // covers them is 8.
    const uint32_t inside = CoveringBlockBits(at, 6, false);
    EXPECT_EQ(Text(*page, ComparatorBlock), HexWord(at) + " - " + HexWord(at + (1u << inside) - 1));
    ASSERT_TRUE(page->ClickCheckBox(CoverWholeRange));
    Pump();
    const uint32_t cover = CoveringBlockBits(at, 6, true);
    const uint32_t first = at & CoveringBlockMask(cover);
    EXPECT_EQ(Text(*page, ComparatorBlock), HexWord(first) + " - " + HexWord(first + (1u << cover) - 1));

    // A location with no single place shows no range.
    ASSERT_TRUE(page->TypeText(Location, "no_such_symbol"));
    Pump();
    EXPECT_EQ(Text(*page, RequestedRange), "");
}

// With no modal hook installed the picker is cancelled. Afterwards, on each of the three pages,
// the hook checks that a DbuUlePicker opened with its expression, absolute and source choices all
// enabled, and picks g_calls. The context help topic depends on the kind and, for trace filter, on
// the target.
TEST_F(ArmPages, BrowsingTakesThePickedLocationAndHelpNamesThePagesTopic)
{
    ZEL_IN_OWN_PROCESS();
    LoadZoneTable();
    auto page = Open<TdTraceFilterBpPage>(TdArmCategory::TraceFilter, TdTraceFilterBpDescriptor{});
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->ClickButton(Browse));
    Pump();
    EXPECT_EQ(page->locationText, "") << "nobody at the picker: it is cancelled and nothing is picked";

    // The data, data-log and trace pages all open the location picker with every kind of
    // location allowed, and take what the person picks there.
    auto data = Open<TdDataBpPage>(TdArmCategory::Data, TdDataBpDescriptor{});
    auto log = Open<TdDataLogBpPage>(TdArmCategory::DataLog, TdDataLogBpDescriptor{});
    for (TdRangeBpPage* browsing :
         {static_cast<TdRangeBpPage*>(page.get()), static_cast<TdRangeBpPage*>(data.get()),
          static_cast<TdRangeBpPage*>(log.get())})
    {
        bool everyKind = false;
        bool picker = false;
        AfxSetModalUser(
            [&](CDialog& dialog)
            {
                auto* shown = dynamic_cast<DbuUlePicker*>(&dialog);
                picker = shown != nullptr;
                // Returning false leaves any dialog other than the picker to the default handling.
                if (!shown)
                    return false;
                everyKind = true;
                for (int radio : {DbuUlePicker::kExpressionRadio, DbuUlePicker::kAbsoluteRadio,
                                  DbuUlePicker::kSourceRadio})
                    everyKind = everyKind && dialog.GetDlgItem(radio)->IsWindowEnabled();
                dialog.ClickButton(DbuUlePicker::kExpressionRadio);
                dialog.GetDlgItem(DbuUlePicker::kExpression)->SetWindowText("g_calls");
                dialog.ClickButton(IDOK);
                return true;
            });
        ASSERT_TRUE(browsing->ClickButton(Browse));
        Pump();
        // The hook captures this iteration's locals, so it is cleared before they go out of scope.
        AfxSetModalUser(nullptr);
        EXPECT_TRUE(picker);
        EXPECT_TRUE(everyKind);
        EXPECT_EQ(Text(*browsing, Location), "g_calls");
        EXPECT_EQ(browsing->locationText, "g_calls");
    }

    ASSERT_TRUE(page->OnContextHelp());
    EXPECT_EQ(UxHelpLauncher::Instance().LookedUp().back(), "HelpTag_Jlink_Dlg_TraceFilterPoints");
    // The log page was opened before this target change, so its help tag below comes from the
    // default target.
    Target("Cortex-M4", 3);
    auto other = Open<TdTraceFilterBpPage>(TdArmCategory::TraceFilter, TdTraceFilterBpDescriptor{});
    ASSERT_TRUE(other->OnContextHelp());
    EXPECT_EQ(UxHelpLauncher::Instance().LookedUp().back(), "HelpTag_Jlink_Dlg_DataBreakPoints");
    ASSERT_TRUE(log->OnContextHelp());
    EXPECT_EQ(UxHelpLauncher::Instance().LookedUp().back(), "HelpTag_Jlink_Dlg_DataLogBreakPoints");
}

// The shared breakpoint is armed on g_watched with no data compare, and comparator 0's third word
// is 7 while it stays armed that way.
class ArmEditDialog : public ArmPages
{
protected:
    using Step = std::function<void(DbuUserBreakpointDialog&)>;

    void SetUp() override
    {
        ArmPages::SetUp();
        // One DWT comparator: a plain data breakpoint fits, a data compare does not.
        DebugUnit(1);
        Dbp::SetBreakpointSystemLive();
        TdDataBpDescriptor d;
        d.location = "g_watched";
        breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
        ASSERT_NE(breakpoint, nullptr);
        ASSERT_TRUE(breakpoint->SetLive(true));
        ASSERT_TRUE(breakpoint->SetEnabled(true)) << Shown();
        ASSERT_EQ(Comparator(0)[2], 7u);
    }
    // Each time the edit dialog is shown modally, the next step runs on it. The hook returns true
    // while steps remain and false after the last one or for any other dialog. Edit's result is
    // CategoryEditBreakpoint's result for the Data category and this breakpoint.
    bool Edit(std::vector<Step> steps)
    {
        size_t next = 0;
        AfxSetModalUser(
            [&](CDialog& shown)
            {
                auto* dialog = dynamic_cast<DbuUserBreakpointDialog*>(&shown);
                if (!dialog || next >= steps.size())
                    return false;
                steps[next++](*dialog);
                return next < steps.size();
            });
        auto* category = FindBreakpointCategory(kTdArmCategories[TdArmCategory::Data].key);
        return Host().CategoryEditBreakpoint(category->KernelObject(), breakpoint->KernelObject());
    }
    static Step OnPage(std::function<void(TdDataBpPage&)> act)
    {
        // The step asserts that the dialog's current page is a data page before acting on it.
        return [act](DbuUserBreakpointDialog& dialog)
        {
            auto* page = dynamic_cast<TdDataBpPage*>(dialog.Page());
            ASSERT_NE(page, nullptr);
            act(*page);
        };
    }
    // Ticks the data compare, then (once the page has enabled them) types value and mask.
    static std::vector<Step> CompareWith(const char* value)
    {
        // The two ticks are separate steps so the check-box message is handled, enabling value and
        // mask, before the typing.
        return {OnPage([](TdDataBpPage& page) { EXPECT_TRUE(page.ClickCheckBox(MatchData)); }),
                OnPage(
                    [value](TdDataBpPage& page)
                    {
                        EXPECT_TRUE(page.TypeText(DataValue, value));
                        EXPECT_TRUE(page.TypeText(DataMask, "0xFFFFFFFF"));
                    })};
    }
    static std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more)
    {
        first.insert(first.end(), more.begin(), more.end());
        return first;
    }
    static Step Press(int button)
    {
        return [button](DbuUserBreakpointDialog& dialog) { EXPECT_TRUE(dialog.ClickButton(button)); };
    }

    TdDataBreakpoint* breakpoint = nullptr;
};

// Choosing the third access button gives request 148, and the still-enabled comparator's third
// word changes from 7 to 6.
TEST_F(ArmEditDialog, AnEditThatTheDebugUnitTakesReachesTheComparator)
{
    ZEL_IN_OWN_PROCESS();
    EXPECT_TRUE(Edit(
        {OnPage([](TdDataBpPage& page) { EXPECT_TRUE(page.ClickCheckBox(FirstAccess + 2)); }), Press(IDOK)}));
    EXPECT_EQ(breakpoint->requestType, 148u);
    EXPECT_TRUE(breakpoint->IsEnabled());
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{Address("g_watched"), 2, 6}));
}

TEST_F(ArmEditDialog, ADataCompareTheDebugUnitRefusesIsKeptDisabledOrEditingGoesOn)
{
    ZEL_IN_OWN_PROCESS();
    // OK in the failure box: the new settings stay, disabled, and nothing is armed.
    UxQueueMessageBoxAnswers({0});
    EXPECT_TRUE(Edit(Then(CompareWith("0x5"), {Press(IDOK)})));
    EXPECT_EQ(UxRecordedMessageBoxes().back().text, "Failed! Ok = disable, Cancel = continue editing");
    EXPECT_TRUE(breakpoint->matchData);
    EXPECT_EQ(breakpoint->dataValue, 5u);
    EXPECT_FALSE(breakpoint->IsEnabled());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_EQ(DwtEntryCount(), 0u);
    EXPECT_EQ(Comparator(0)[2], 0u);
}

TEST_F(ArmEditDialog, CancelAfterARefusedDataCompareArmsTheEarlierSettingsAgain)
{
    ZEL_IN_OWN_PROCESS();
    // Answer 2 picks Cancel, so the dialog stays open, and pressing Cancel in it makes Edit return
    // false and re-arms the earlier settings: no compare, one DWT entry and word 7.
    UxQueueMessageBoxAnswers({2});
    EXPECT_FALSE(Edit(Then(CompareWith("0x5"), {Press(IDOK),
                                                [](DbuUserBreakpointDialog& dialog)
                                                { EXPECT_TRUE(dialog.IsModal()) << "still open"; },
                                                Press(IDCANCEL)})));
    EXPECT_FALSE(breakpoint->matchData);
    EXPECT_TRUE(breakpoint->IsEnabled());
    EXPECT_EQ(DwtEntryCount(), 1u);
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{Address("g_watched"), 2, 7}));
}

} // namespace
