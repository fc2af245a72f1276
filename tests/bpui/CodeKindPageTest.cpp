// The ARM code kind's page, the page of every user code breakpoint: the location with its
// picker, condition, skip count, action and task restriction, the kind controls, what it refuses
// and what OK stores; and the page reached through the breakpoint dialog as a person types into
// it.
#include "BpuiSupport.h"

#include "breakpoints/DbuTaskPicker.h"
#include "breakpoints/DbuUlePicker.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "breakpoints/TdCodeBreakpoint.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkZone.h"
#include "mfc/AfxDialogScript.h"
#include "mfc/CListBox.h"
#include "norfra/UxHelpLauncher.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr const char* kCodeKey = "zel_arm_breakpoint_code_kind";
using Page = TdCodeKindBpPage;

class CodeKindPage : public BpuiTest
{
protected:
    void SetUp() override
    {
        BpuiTest::SetUp();
        LoadZoneTable();
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        LinkCodeBreakpointKind();
        CreateBreakpointCategory(kCodeKey);
    }
    // The page the adapter makes for the descriptor, its window open as the dialog opens it.
    static std::unique_ptr<Page> Open(const TdCodeKindBpDescriptor& descriptor)
    {
        Dbp::Descriptor2PageBase* adapter = Dbp::FindDescriptor2Page("CODE_WITH_KIND_DESCRIPTOR");
        EXPECT_NE(adapter, nullptr);
        if (!adapter)
            return nullptr;
        std::unique_ptr<Dbp::BreakpointPage> made(adapter->CreatePage(descriptor));
        auto* page = dynamic_cast<Page*>(made.get());
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        made.release();
        page->CreatePageWindow();
        return std::unique_ptr<Page>(page);
    }
    static TdCodeKindBpDescriptor Stored(Page& page)
    {
        TdCodeKindBpDescriptor stored;
        Dbp::FindDescriptor2Page("CODE_WITH_KIND_DESCRIPTOR")->StorePage(page, stored);
        return stored;
    }
    static bool Checked(const CWnd& page, int id) { return page.GetDlgItem(id)->GetCheck() == BST_CHECKED; }
    static bool Enabled(const CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
    static bool Visible(const CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowVisible(); }
    static std::string Text(const CWnd& page, int id) { return page.GetDlgItem(id)->GetWindowText(); }
    static void Click(CWnd& page, int id)
    {
        ASSERT_TRUE(page.ClickCheckBox(id)) << id;
        Pump();
    }
    static void TypeInto(CWnd& page, int id, const std::string& text)
    {
        ASSERT_TRUE(page.TypeText(id, text)) << id;
        Pump();
    }
    // A person doing what a `dialog` line of the host's script says.
    static Step Script(const std::string& script)
    {
        return [script](CDialog& dialog)
        {
            std::vector<AfxDialogAction> actions;
            std::string error;
            ASSERT_TRUE(AfxParseDialogScript(script, actions, error)) << error;
            EXPECT_TRUE(AfxRunDialogScript(dialog, actions, error)) << error;
        };
    }
    // The location as the page stores it, with an explicit size.
    static std::string Sized(const std::string& text, uint32_t size)
    {
        DkUle ule = DkUle::Parse(text, false, 1, nullptr);
        ule.SetSize(size);
        return ule.ToLongText();
    }
};

// Every setting away from its default goes into the controls and comes back unchanged, the size
// inside the location text although the page never shows it.
TEST_F(CodeKindPage, EverySettingTravelsThroughTheControlsAndTheSizeIsKeptButNeverShown)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeKindBpDescriptor given;
    given.location = Sized("LoopBody", 4);
    given.condition = "g_calls > 3";
    given.conditionType = false;
    given.skipCount = 7;
    given.action = "g_calls = 0";
    given.kind = kCodeKindSoftware;
    auto page = Open(given);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Text(*page, Page::kLocation), "LoopBody");
    EXPECT_EQ(Text(*page, Dbp::PageCtl::kCondition), "g_calls > 3");
    EXPECT_TRUE(Checked(*page, Dbp::PageCtl::kConditionTrue + 1));
    EXPECT_EQ(Text(*page, Dbp::PageCtl::kSkipCount), "7");
    EXPECT_EQ(Text(*page, Page::kAction), "g_calls = 0");
    for (int id : {11557, 11558, 11559, 11590, 11591})
        EXPECT_FALSE(Visible(*page, id)) << id;
    EXPECT_FALSE(Visible(*page, Dbp::PageCtl::kTask)) << "the stand-in kernel knows no RTOS";
    ASSERT_TRUE(page->UpdateData(true)) << page->LastMessage();
    const TdCodeKindBpDescriptor stored = Stored(*page);
    EXPECT_TRUE(stored == given) << stored.location;
}

// The kind controls: kind 0 and 1 check hardware, only 1 and 2 force a kind, and the pair is
// usable only while a kind is forced; unchecking the force stores the automatic kind.
TEST_F(CodeKindPage, TheKindControlsShowTheKindAndTheClicksChooseIt)
{
    ZEL_IN_OWN_PROCESS();
    struct Shown
    {
        uint32_t kind;
        bool forced;
        bool hardware;
    };
    for (const Shown c : {Shown{kCodeKindAuto, false, true}, Shown{kCodeKindHardware, true, true},
                          Shown{kCodeKindSoftware, true, false}})
    {
        TdCodeKindBpDescriptor given;
        given.location = "Accumulate";
        given.kind = c.kind;
        auto page = Open(given);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Checked(*page, Page::kForceKind), c.forced) << c.kind;
        EXPECT_EQ(Checked(*page, Page::kHardware), c.hardware) << c.kind;
        EXPECT_EQ(Checked(*page, Page::kSoftware), !c.hardware) << c.kind;
        EXPECT_EQ(Enabled(*page, Page::kHardware), c.forced) << c.kind;
        EXPECT_EQ(Enabled(*page, Page::kSoftware), c.forced) << c.kind;
    }

    TdCodeKindBpDescriptor software;
    software.location = "Accumulate";
    software.kind = kCodeKindSoftware;
    auto page = Open(software);
    Click(*page, Page::kForceKind);
    EXPECT_FALSE(Enabled(*page, Page::kHardware));
    EXPECT_FALSE(Enabled(*page, Page::kSoftware));
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(Stored(*page).kind, kCodeKindAuto);
    Click(*page, Page::kForceKind);
    Click(*page, Page::kHardware);
    EXPECT_FALSE(Checked(*page, Page::kSoftware)) << "one radio of the pair";
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(Stored(*page).kind, kCodeKindHardware);
    Click(*page, Page::kSoftware);
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(Stored(*page).kind, kCodeKindSoftware);
}

// A location the kernel cannot read, or a skip count that is no number, keeps the page open with
// the focus on the control and nothing stored.
TEST_F(CodeKindPage, WhatThePageCannotTakeIsRefusedWithTheFocusOnIt)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeKindBpDescriptor given;
    given.location = "Accumulate";
    auto page = Open(given);
    ASSERT_NE(page, nullptr);
    const std::string bad = "Accumulate +";
    std::string reason;
    ASSERT_EQ(DkUle::Parse(bad, false, 0, &reason).GetHandle(), 0u);
    TypeInto(*page, Page::kLocation, bad);
    EXPECT_FALSE(page->UpdateData(true));
    EXPECT_EQ(page->LastMessage(), (ResFormat(25723) % bad % reason).Str());
    EXPECT_EQ(page->FocusedControl(), Page::kLocation);

    TypeInto(*page, Page::kLocation, "LoopBody");
    for (const char* skip : {"two", "-1", "4294967296"})
    {
        TypeInto(*page, Dbp::PageCtl::kSkipCount, skip);
        EXPECT_FALSE(page->UpdateData(true)) << skip;
        EXPECT_EQ(page->FocusedControl(), Dbp::PageCtl::kSkipCount) << skip;
        EXPECT_EQ(page->LastMessage(), LoadStr(25725)) << skip;
    }
    TypeInto(*page, Dbp::PageCtl::kSkipCount, "2");
    ASSERT_TRUE(page->UpdateData(true));
    EXPECT_EQ(Stored(*page).skipCount, 2u);
}

// The picker button offers every kind of location and puts the pick into the location edit; the
// task button restricts the breakpoint to the task chosen; the page's help is its own.
TEST_F(CodeKindPage, ThePickerTheTaskDialogAndHelpServeThePage)
{
    ZEL_IN_OWN_PROCESS();
    kernel.Interaction().SetTasks({{3, "idle"}, {7, "worker"}}, 3);
    TdCodeKindBpDescriptor given;
    given.location = "Accumulate";
    auto page = Open(given);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Visible(*page, Dbp::PageCtl::kTask)) << "the kernel knows tasks";

    bool everyKind = false;
    Act({[&](CDialog& picker)
         {
             everyKind = true;
             for (int radio :
                  {DbuUlePicker::kExpressionRadio, DbuUlePicker::kAbsoluteRadio, DbuUlePicker::kSourceRadio})
                 everyKind = everyKind && picker.GetDlgItem(radio)->IsWindowEnabled();
         },
         Script("11533=on\n11539=LoopBody\nok\n")});
    ASSERT_TRUE(page->ClickButton(Dbp::PageCtl::kEditLocation));
    Pump();
    EXPECT_TRUE(everyKind);
    EXPECT_EQ(Text(*page, Page::kLocation), "LoopBody");

    Act({[](CDialog& tasks)
         {
             EXPECT_TRUE(tasks.SelectRow(CDbuTaskSpecificDlg::kTasks, 1));
             tasks.GetDlgItem(CDbuTaskSpecificDlg::kTaskSpecific)->SetCheck(BST_CHECKED);
         },
         Press(IDOK)});
    ASSERT_TRUE(page->ClickButton(Dbp::PageCtl::kTask));
    Pump();
    ASSERT_TRUE(page->UpdateData(true));
    const TdCodeKindBpDescriptor stored = Stored(*page);
    EXPECT_TRUE(stored.taskSpecific);
    EXPECT_EQ(stored.taskId, 7u);
    EXPECT_EQ(stored.location, DkUle::Parse("LoopBody", false, 1, nullptr).ToLongText());

    ASSERT_TRUE(page->OnContextHelp());
    EXPECT_EQ(UxHelpLauncher::Instance().LookedUp().back(), "DBU_PAGE_CODE_BREAKPOINT");
}

// Editing a user code breakpoint: the person types into the page inside the breakpoint dialog as
// a `dialog` line says, and OK moves the breakpoint with its new settings; a refused location
// keeps the dialog open and changes nothing.
TEST_F(CodeKindPage, TypingIntoThePageOfTheDialogEditsTheBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeKindBpDescriptor first;
    first.location = "Accumulate";
    TdCodeBreakpoint* breakpoint = NewDriverCodeBreakpoint(first);
    ASSERT_NE(breakpoint, nullptr);
    DkUserBreakCategoryProvider* category = FindBreakpointCategory(kCodeKey);
    std::string help;
    Act({[&](CDialog& dialog) { help = dynamic_cast<DbuUserBreakpointDialog&>(dialog).HelpTopic(); },
         Script("11520=LoopBody\n56136=on\n56133=on\n11529=2\n11528=g_calls > 1\nok\n")});
    EXPECT_TRUE(Host().CategoryEditBreakpoint(category->KernelObject(), breakpoint->KernelObject()));
    EXPECT_EQ(help, "DBU_PAGE_CODE_BREAKPOINT");
    TdCodeKindBpDescriptor now;
    breakpoint->GetDescriptor(now);
    EXPECT_EQ(now.location, DkUle::Parse("LoopBody", false, 1, nullptr).ToLongText());
    EXPECT_EQ(now.kind, kCodeKindSoftware);
    EXPECT_EQ(now.skipCount, 2u);
    EXPECT_EQ(now.condition, "g_calls > 1");

    Act({Script("11520=LoopBody +\nok\n")});
    EXPECT_FALSE(Host().CategoryEditBreakpoint(category->KernelObject(), breakpoint->KernelObject()));
    TdCodeKindBpDescriptor after;
    breakpoint->GetDescriptor(after);
    EXPECT_TRUE(after == now) << after.location;
}

} // namespace
