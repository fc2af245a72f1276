// The ARM code breakpoint kind: how its kind turns into the physical request, its description,
// its edit page's kind controls, and its creation by the driver (setup macros, migration).
#include "UbreaksSupport.h"

#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/TableBreakpointServices.h"
#include "breakpoints/TdCodeBreakpoint.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

// Tests the ARM code breakpoint kind registered under this key. Before each test the fixture fills
// the driver, links the kind and creates its category, and NewAt builds a driver breakpoint from a
// descriptor holding only a location and a kind. The tests check the category's identity and
// accepted kinds, how FillRequest maps a kind to a request type and count, and how GetText ends
// with the kind or with the automatic kind's default. They also check that descriptors come back
// and survive a bad location, that the edit page's force and hardware controls map to kinds, and
// how the table services create breakpoints from setup macros.
constexpr const char* kCodeKey = "zel_arm_breakpoint_code_kind";

class CodeBreakpoints : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        // Fills the driver's kFpCtrl entry before the kind is linked and its category created, so
        // both run against that content.
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        // Links the code kind, then creates its category under kCodeKey, which every test here
        // looks up.
        LinkCodeBreakpointKind();
        CreateBreakpointCategory(kCodeKey);
    }
    // Builds a breakpoint through the driver from a descriptor with only a location and a kind,
    // leaving condition, skip count, action and task filter at their defaults; answers null when
    // the driver creates nothing, as the test without categories expects.
    TdCodeBreakpoint* NewAt(const std::string& location, uint32_t kind)
    {
        TdCodeKindBpDescriptor d;
        d.location = location;
        d.kind = kind;
        return NewDriverCodeBreakpoint(d);
    }
};

TEST_F(CodeBreakpoints, TheCategoryIsTheDriversOwnCodeKind)
{
    ZEL_IN_OWN_PROCESS();
    // The cast gives null if the object under kCodeKey is not a Dbp category, and the assert stops
    // the test before any member is used.
    auto* category = dynamic_cast<Dbp::BreakpointCategoryBase*>(FindBreakpointCategory(kCodeKey));
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->GetId(), "EMUL_CODE");
    EXPECT_EQ(category->GetDisplayName(), "ARM code");
    // Of the kinds 0 through 4, only kind 1 is accepted.
    EXPECT_TRUE(category->AcceptsKind(1));
    for (uint16_t kind : {0, 2, 3, 4})
        EXPECT_FALSE(category->AcceptsKind(kind)) << kind;
    EXPECT_EQ(category->GetDescriptorTag(), "CODE_WITH_KIND_DESCRIPTOR");
    // The lookup by id must return the very object found by key, and the descriptor tag must name
    // a registered page adapter, which the page test fetches.
    EXPECT_EQ(FindBreakpointCategoryById("EMUL_CODE"), category);
    ASSERT_NE(Dbp::FindDescriptor2Page("CODE_WITH_KIND_DESCRIPTOR"), nullptr);
}

// Kind 1 takes a comparator, kind 2 an instruction, anything else is left to the probe; always one
// physical breakpoint, whatever the location's size.
TEST_F(CodeBreakpoints, TheKindChoosesTheRequestTypeAndTheCountIsAlwaysOne)
{
    ZEL_IN_OWN_PROCESS();
    // With the system live, SetEnabled below places an entry in the physical table, which the loop
    // then checks.
    Dbp::SetBreakpointSystemLive();
    struct Case
    {
        uint32_t kind;
        uint32_t type;
    };
    // Kind 7 is unknown and gets type 0, like the automatic kind 0; kind 1 gives 100 and kind 2
    // gives 101.
    for (const Case c : {Case{0, 0}, Case{1, 100}, Case{2, 101}, Case{7, 0}})
    {
        TdCodeBreakpoint* breakpoint = NewAt("Accumulate", c.kind);
        ASSERT_NE(breakpoint, nullptr);
        PhysicalBreakRequest request;
        // Starting count at 4 proves that FillRequest writes 1 rather than leaving the caller's
        // value.
        uint32_t count = 4;
        breakpoint->FillRequest(DkLocation{}, request, count);
        EXPECT_EQ(request.type, c.type) << c.kind;
        EXPECT_EQ(count, 1u) << c.kind;

        // Enabling places one entry at Accumulate's code address with the same request type, and
        // deleting through the category empties the table, so each pass starts clean.
        ASSERT_TRUE(breakpoint->SetEnabled(true)) << Shown();
        ASSERT_EQ(PhysicalBreakEntries().size(), 1u);
        EXPECT_EQ(PhysicalBreakEntries()[0].request->type, c.type) << c.kind;
        EXPECT_EQ(PhysicalBreakEntries()[0].start.address, CodeOf("Accumulate"));
        ASSERT_TRUE(FindBreakpointCategory(kCodeKey)->DeleteBreakpoint(breakpoint));
        EXPECT_TRUE(PhysicalBreakEntries().empty());
    }
}

TEST_F(CodeBreakpoints, TheDescriptionEndsWithTheKindAndAnAutomaticOneNamesTheDefault)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        uint32_t kind;
        uint32_t defaultKind;
        const char* ending;
    };
    // Defaults 0 and 9 both end in a plain " (auto)": only defaults 1 and 2 are named after an
    // automatic kind, and a forced kind ignores the default.
    for (const Case c :
         {Case{1, 0, " (hardware)"}, Case{2, 1, " (software)"}, Case{0, 0, " (auto)"},
          Case{0, 1, " (auto: hardware)"}, Case{0, 2, " (auto: software)"}, Case{0, 9, " (auto)"}})
    {
        SetDefaultCodeBreakpointKind(c.defaultKind);
        TdCodeKindBpDescriptor d;
        d.location = "Accumulate";
        d.condition = "g_calls > 2";
        d.skipCount = 2;
        d.kind = c.kind;
        TdCodeBreakpoint* breakpoint = NewDriverCodeBreakpoint(d);
        ASSERT_NE(breakpoint, nullptr);
        const std::string text = breakpoint->GetText(0);
        EXPECT_EQ(text.rfind("ARM code @ ", 0), 0u) << text;
        // A new breakpoint has its whole skip count left, so a skip count of 2 shows as "skip 2 (2
        // left)".
        EXPECT_NE(text.find("if g_calls > 2, skip 2 (2 left)"), std::string::npos) << text;
        const std::string ending = c.ending;
        // std::min keeps substr in range when the text is shorter than the ending, so such a text
        // fails the compare instead of throwing.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending) << text;
        // The automatic kind stays a request of any method: the default changes only the text.
        PhysicalBreakRequest request;
        uint32_t count = 1;
        breakpoint->FillRequest(DkLocation{}, request, count);
        // A forced kind maps to 99 plus the kind (1 gives 100, 2 gives 101), while kind 0 gives 0
        // whatever default was set.
        EXPECT_EQ(request.type, c.kind == 0 ? 0u : 99u + c.kind);
    }
}

TEST_F(CodeBreakpoints, SettingsGoInAndComeBackAndABadLocationKeepsTheOldOne)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeKindBpDescriptor d;
    d.location = "Accumulate";
    d.condition = "g_calls == 3";
    d.conditionType = false;
    d.skipCount = 5;
    d.action = "g_counter";
    d.taskSpecific = true;
    d.taskId = 4;
    d.kind = 2;
    TdCodeBreakpoint* breakpoint = NewDriverCodeBreakpoint(d);
    ASSERT_NE(breakpoint, nullptr);
    TdCodeKindBpDescriptor back;
    breakpoint->GetDescriptor(back);
    // Every field set above, task filter and action included, must come back unchanged.
    EXPECT_EQ(back, d);

    TdCodeKindBpDescriptor bad = d;
    // An unparseable location together with a changed kind: SetDescriptor keeps the old location
    // and its handle but still takes kind 1.
    bad.location = "no such ((";
    bad.kind = 1;
    breakpoint->SetDescriptor(bad);
    breakpoint->GetDescriptor(back);
    EXPECT_EQ(back.location, "Accumulate");
    EXPECT_NE(breakpoint->location.ule.GetHandle(), 0u) << "the breakpoint still has its place";
    EXPECT_EQ(back.kind, 1u) << "the other settings are taken";
}

TEST_F(CodeBreakpoints, ThePageShowsAForcedKindAndUncheckingItStoresAutomatic)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::Descriptor2PageBase* adapter = Dbp::FindDescriptor2Page("CODE_WITH_KIND_DESCRIPTOR");
    ASSERT_NE(adapter, nullptr);
    struct Case
    {
        uint32_t kind;
        bool forced;
        bool hardware;
    };
    // Kind 0 shows unforced with hardware checked; kinds 1 and 2 show forced, with hardware
    // checked only for kind 1.
    for (const Case c : {Case{0, false, true}, Case{1, true, true}, Case{2, true, false}})
    {
        TdCodeKindBpDescriptor d;
        d.location = "Accumulate";
        d.kind = c.kind;
        std::unique_ptr<Dbp::BreakpointPage> page(adapter->CreatePage(d));
        auto* kindPage = dynamic_cast<TdCodeKindBpPage*>(page.get());
        ASSERT_NE(kindPage, nullptr);
        EXPECT_EQ(kindPage->forceKind, c.forced) << c.kind;
        // The kind pair's enabled state follows forceKind.
        EXPECT_EQ(kindPage->KindPairEnabled(), c.forced) << c.kind;
        EXPECT_EQ(kindPage->hardware, c.hardware) << c.kind;
    }

    TdCodeKindBpDescriptor software;
    software.kind = 2;
    std::unique_ptr<Dbp::BreakpointPage> page(adapter->CreatePage(software));
    auto& kindPage = dynamic_cast<TdCodeKindBpPage&>(*page);
    // OnKindClicked runs after forceKind changes, as a click on the box would, and brings the
    // pair's enabled state in line.
    kindPage.forceKind = false;
    kindPage.OnKindClicked();
    EXPECT_FALSE(kindPage.KindPairEnabled());
    TdCodeKindBpDescriptor stored;
    // Unforced stores kind 0 even though hardware is still unchecked from the software kind.
    adapter->StorePage(*page, stored);
    EXPECT_EQ(stored.kind, 0u);
    kindPage.forceKind = true;
    kindPage.hardware = true;
    // Forced with hardware checked stores kind 1.
    adapter->StorePage(*page, stored);
    EXPECT_EQ(stored.kind, 1u);
}

TEST_F(CodeBreakpoints, WithoutTheCategoryTheDriverCreatesNothing)
{
    ZEL_IN_OWN_PROCESS();
    // With every category destroyed, both creation paths fail: NewAt answers null and the macro
    // path answers id 0.
    DestroyBreakpointCategories();
    EXPECT_EQ(NewAt("Accumulate", 0), nullptr);
    TdMacroCodeBreak macro;
    macro.location = "Accumulate";
    EXPECT_EQ(TheTableBreakpointServices().NewMacroCodeBreakpoint(macro), 0u);
}

// "__setCodeBreak" makes an enabled ARM code breakpoint of the automatic kind, which the next
// save leaves out.
TEST_F(CodeBreakpoints, ASetupMacroMakesAnAutomaticCodeBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    TdMacroCodeBreak macro;
    macro.location = "Accumulate";
    macro.skipCount = 2;
    macro.condition = "g_calls > 1";
    macro.conditionTrue = false;
    macro.action = "g_counter";
    // Id 0 means no breakpoint was made; Shown() puts the displayed messages into the failure
    // output.
    const uint32_t id = TheTableBreakpointServices().NewMacroCodeBreakpoint(macro);
    ASSERT_NE(id, 0u) << Shown();
    // The macro's breakpoint must be the only one, so all[0] is the one it made.
    const std::vector<DkUserBreakpointBase*> all = AllBreakpoints();
    ASSERT_EQ(all.size(), 1u);
    auto* breakpoint = dynamic_cast<TdCodeBreakpoint*>(all[0]);
    ASSERT_NE(breakpoint, nullptr);
    EXPECT_TRUE(breakpoint->IsEnabled());
    TdCodeKindBpDescriptor d;
    breakpoint->GetDescriptor(d);
    EXPECT_EQ(d.location, "Accumulate");
    EXPECT_EQ(d.skipCount, 2u);
    EXPECT_EQ(d.condition, "g_calls > 1");
    EXPECT_FALSE(d.conditionType);
    EXPECT_EQ(d.action, "g_counter");
    // Kind 0 is the automatic kind; the condition's false value arrives as conditionType false.
    EXPECT_EQ(d.kind, 0u);
    // Made enabled while the system is live, the breakpoint is already in the physical table.
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);
}

} // namespace
