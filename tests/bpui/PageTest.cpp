// The edit pages of the standard kinds: each loads a descriptor into its controls and stores
// them back, locations with a size travel in the location text, and what the user types is
// checked before anything is stored.
#include "BpuiSupport.h"

#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbuUserBreakpointDialog.h"
#include "kernelapi/DkUle.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The lookup helpers return false or an empty string for a control the page lacks, so a missing id
// fails the expectation instead of crashing.
class Pages : public BpuiTest
{
protected:
    // A page for the descriptor through its tag's adapter, with its window open.
    template <typename P> std::unique_ptr<P> Open(const std::string& tag, const Dbp::BpDescriptor& descriptor)
    {
        // EXPECT rather than ASSERT because this helper returns a value. Callers get null and
        // check it themselves.
        Dbp::Descriptor2PageBase* adapter = Dbp::FindDescriptor2Page(tag);
        EXPECT_NE(adapter, nullptr) << tag;
        if (!adapter)
            return nullptr;
        std::unique_ptr<Dbp::BreakpointPage> page(adapter->CreatePage(descriptor));
        auto* typed = dynamic_cast<P*>(page.get());
        EXPECT_NE(typed, nullptr) << tag;
        if (!typed)
            return nullptr;
        // Ownership moves from the base-typed pointer only after the cast succeeded. On a failed
        // cast, the base pointer still frees the page on return.
        page.release();
        typed->CreatePageWindow();
        return std::unique_ptr<P>(typed);
    }
    static bool Visible(const CWnd& page, int id)
    {
        const CWnd* control = page.GetDlgItem(id);
        return control && control->IsWindowVisible();
    }
    static bool Enabled(const CWnd& page, int id)
    {
        const CWnd* control = page.GetDlgItem(id);
        return control && control->IsWindowEnabled();
    }
    static std::string Text(const CWnd& page, int id)
    {
        const CWnd* control = page.GetDlgItem(id);
        return control ? control->GetWindowText() : std::string();
    }
    static void TypeInto(CWnd& page, int id, const std::string& text)
    {
        ASSERT_TRUE(page.TypeText(id, text)) << id;
        Pump();
    }
    static void Click(CWnd& page, int id)
    {
        ASSERT_TRUE(page.ClickCheckBox(id)) << id;
        Pump();
    }
};

// Every standard descriptor with every field away from its default goes through its page's
// controls and comes back unchanged.
template <typename D> struct RoundTrip
{
    // UpdateData(true) moves the control contents back into the page before StorePage reads them.
    // A refusal reports the page's own message.
    static void Check(const std::string& tag, const D& given)
    {
        Dbp::Descriptor2PageBase* adapter = Dbp::FindDescriptor2Page(tag);
        ASSERT_NE(adapter, nullptr) << tag;
        std::unique_ptr<Dbp::BreakpointPage> page(adapter->CreatePage(given));
        ASSERT_NE(page, nullptr) << tag;
        page->CreatePageWindow();
        ASSERT_TRUE(page->UpdateData(true)) << tag << ": " << page->LastMessage();
        D stored;
        adapter->StorePage(*page, stored);
        // Equality covers every descriptor field. The location is streamed because the long text
        // form, which may carry a size, is the part most likely to differ.
        EXPECT_TRUE(stored == given) << tag << ": stored " << stored.location;
    }
};

// Sets every shared field away from its default, so a field the page drops or mixes up breaks the
// round trip.
template <typename D> D WithConditions(D d)
{
    d.location = "LoopBody";
    d.condition = "g_calls > 3";
    d.conditionType = false;
    d.skipCount = 7;
    d.action = "g_calls = 0";
    d.taskSpecific = true;
    d.taskId = 5;
    return d;
}

TEST_F(Pages, EveryStandardDescriptorLoadsAndStoresThroughItsPage)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocOnlyDescriptor locOnly;
    locOnly.location = "Accumulate";
    RoundTrip<Dbp::LocOnlyDescriptor>::Check("LOC_ONLY_DESCRIPTOR", locOnly);
    RoundTrip<Dbp::LocEtcWithSizeDescriptor>::Check("LOC_ETC_SIZE_DESCRIPTOR",
                                                    WithConditions(Dbp::LocEtcWithSizeDescriptor{}));
    RoundTrip<Dbp::LocEtcWithoutSizeDescriptor>::Check("LOC_ETC_NOSIZE_DESCRIPTOR",
                                                       WithConditions(Dbp::LocEtcWithoutSizeDescriptor{}));
    // Each access value is tried on every data kind that has one; the immediate kind below is only
    // tried with two values.
    for (int32_t access : {0, 1, 2})
    {
        auto withSize = WithConditions(Dbp::DataLocEtcWithSizeDescriptor{});
        withSize.location = "g_calls";
        withSize.access = access;
        RoundTrip<Dbp::DataLocEtcWithSizeDescriptor>::Check("DATA_LOC_ETC_SIZE_DESCRIPTOR", withSize);
        auto withoutSize = WithConditions(Dbp::DataLocEtcWithoutSizeDescriptor{});
        withoutSize.location = "g_calls";
        withoutSize.access = access;
        RoundTrip<Dbp::DataLocEtcWithoutSizeDescriptor>::Check("DATA_LOC_ETC_NOSIZE_DESCRIPTOR", withoutSize);
        Dbp::DataLogDescriptor dataLog;
        dataLog.location = "g_calls";
        dataLog.access = access;
        RoundTrip<Dbp::DataLogDescriptor>::Check("DATA_LOG_DESCRIPTOR", dataLog);
    }
    for (int32_t access : {0, 1})
    {
        Dbp::DataImmDescriptor imm;
        imm.location = "g_calls";
        imm.access = access;
        imm.value = "0x2A";
        RoundTrip<Dbp::DataImmDescriptor>::Check("DATA_IMM_DESCRIPTOR", imm);
    }
    // conditionType and messageIsArguments flip together. With arguments set, the message is a
    // format string plus an argument list rather than plain text.
    for (bool arguments : {false, true})
    {
        Dbp::LogDescriptor log;
        log.location = "Accumulate";
        log.condition = "g_calls == 2";
        log.conditionType = arguments;
        log.message = arguments ? "\"calls %d\", g_calls" : "entered";
        log.messageIsArguments = arguments;
        log.taskSpecific = true;
        log.taskId = 9;
        RoundTrip<Dbp::LogDescriptor>::Check("LOG_DESCRIPTOR", log);
    }
}

TEST_F(Pages, AnExplicitSizeTravelsInTheLocationTextAndGoesAgainWithTheDefault)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor given;
    given.location = "0x00000200";
    auto page = Open<Dbp::BpLocEtcPage>("LOC_ETC_SIZE_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    // The expected default comes from the kernel's own parse of the same address instead of a
    // fixed number.
    const uint32_t defaultSize = DkUle::Parse("0x200", false, 1, nullptr).GetDefaultSize();
    EXPECT_TRUE(page->GetDlgItem(Dbp::PageCtl::kDefaultSize)->GetCheck() == BST_CHECKED);
    EXPECT_FALSE(Enabled(*page, Dbp::BpLocEtcPage::kSize));
    EXPECT_EQ(Text(*page, Dbp::BpLocEtcPage::kSize), std::to_string(defaultSize));

    Click(*page, Dbp::PageCtl::kExplicitSize);
    EXPECT_TRUE(Enabled(*page, Dbp::BpLocEtcPage::kSize));
    EXPECT_FALSE(page->GetDlgItem(Dbp::PageCtl::kDefaultSize)->GetCheck() == BST_CHECKED);
    TypeInto(*page, Dbp::BpLocEtcPage::kSize, "4");
    ASSERT_TRUE(page->UpdateData(true)) << page->LastMessage();
    Dbp::LocEtcWithSizeDescriptor stored;
    page->StoreDescriptor(stored);
    DkUle expected = DkUle::Parse("0x200", false, 1, nullptr);
    // SetSize returns 0 when it accepts the size; the expected text is built the same way the page
    // must build it.
    ASSERT_EQ(expected.SetSize(4), 0);
    EXPECT_EQ(stored.location, expected.ToLongText());
    EXPECT_NE(stored.location, given.location) << "the long form carries the size";

    // Going back to the default size disables the box, shows the default again and drops the size
    // from the long text.
    Click(*page, Dbp::PageCtl::kDefaultSize);
    EXPECT_FALSE(Enabled(*page, Dbp::BpLocEtcPage::kSize));
    EXPECT_EQ(Text(*page, Dbp::BpLocEtcPage::kSize), std::to_string(defaultSize));
    ASSERT_TRUE(page->UpdateData(true));
    page->StoreDescriptor(stored);
    EXPECT_EQ(stored.location, DkUle::Parse("0x200", false, 1, nullptr).ToLongText());
}

TEST_F(Pages, AnUnreadableLocationLoadsAsTypedAndIsRefusedOnSaveWithTheFocusOnIt)
{
    ZEL_IN_OWN_PROCESS();
    const std::string bad = "Accumulate +";
    std::string reason;
    ASSERT_EQ(DkUle::Parse(bad, false, 0, &reason).GetHandle(), 0u);
    Dbp::LocEtcWithSizeDescriptor given;
    given.location = bad;
    auto page = Open<Dbp::BpLocEtcPage>("LOC_ETC_SIZE_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    // An unparsable location is kept verbatim in the page with size 1 and size mode 0; the refusal
    // waits for UpdateData(true).
    EXPECT_EQ(page->location, bad);
    EXPECT_EQ(page->size, 1u);
    EXPECT_EQ(page->sizeMode, 0);
    EXPECT_FALSE(page->UpdateData(true));
    // The message is formatted from the same resource with the typed text and the parser's reason,
    // so both must reach it.
    EXPECT_EQ(page->LastMessage(), (ResFormat(25723) % bad % reason).Str());
    EXPECT_EQ(page->FocusedControl(), Dbp::BpLocEtcPage::kLocation);

    // Every page checks its location the same way.
    Dbp::LocOnlyDescriptor locOnly;
    locOnly.location = bad;
    auto simple = Open<Dbp::BpLocOnlyPage>("LOC_ONLY_DESCRIPTOR", locOnly);
    EXPECT_FALSE(simple->UpdateData(true));
    EXPECT_EQ(simple->FocusedControl(), Dbp::BpLocOnlyPage::kLocation);
    Dbp::DataLogDescriptor dataLog;
    dataLog.location = bad;
    auto log = Open<Dbp::BpDataLogPage>("DATA_LOG_DESCRIPTOR", dataLog);
    EXPECT_FALSE(log->UpdateData(true));
    EXPECT_EQ(log->FocusedControl(), Dbp::BpDataLogPage::kLocation);
}

TEST_F(Pages, TypingAnUnreadableLocationShowsSizeZeroAndAReadableOneItsDefaultSize)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::DataLocEtcWithSizeDescriptor given;
    given.location = "g_calls";
    auto page = Open<Dbp::BpDataLocEtcPage>("DATA_LOC_ETC_SIZE_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    TypeInto(*page, Dbp::BpDataLocEtcPage::kLocation, "g_calls +");
    // The size box follows the location as it is typed: 0 while the text does not parse, and the
    // location's default size once it does.
    EXPECT_EQ(Text(*page, Dbp::BpDataLocEtcPage::kSize), "0");
    TypeInto(*page, Dbp::BpDataLocEtcPage::kLocation, "0x20000000");
    EXPECT_EQ(Text(*page, Dbp::BpDataLocEtcPage::kSize),
              std::to_string(DkUle::Parse("0x20000000", false, 1, nullptr).GetDefaultSize()));
}

TEST_F(Pages, ASizeOrSkipCountThatIsNoUnsignedNumberIsRefusedWithTheFrameworksMessage)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor given;
    given.location = "0x200";
    auto page = Open<Dbp::BpLocEtcPage>("LOC_ETC_SIZE_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    Click(*page, Dbp::PageCtl::kExplicitSize);
    struct Case
    {
        int control;
        const char* text;
    };
    // The size cases cover a word, trailing letters, a negative number and 4294967296, which is
    // one past the largest 32-bit value. The skip count case is a fraction.
    for (const Case& c : {Case{Dbp::BpLocEtcPage::kSize, "four"}, Case{Dbp::BpLocEtcPage::kSize, "4x"},
                          Case{Dbp::BpLocEtcPage::kSize, "-1"}, Case{Dbp::BpLocEtcPage::kSize, "4294967296"},
                          Case{Dbp::PageCtl::kSkipCount, "1.5"}})
    {
        // Restores the controls from the page's members, so each case starts from accepted values
        // rather than the previous bad text.
        page->UpdateData(false);
        TypeInto(*page, c.control, c.text);
        EXPECT_FALSE(page->UpdateData(true)) << c.text;
        EXPECT_EQ(page->FocusedControl(), c.control) << c.text;
        EXPECT_EQ(page->LastMessage(), LoadStr(25725)) << c.text;
    }
}

TEST_F(Pages, SizeControlsShowOnlyForKindsWithASizeAndTheTaskButtonOnlyWithTasks)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor sized;
    sized.location = "Accumulate";
    Dbp::LocEtcWithoutSizeDescriptor unsized;
    unsized.location = "Accumulate";
    Dbp::DataLocEtcWithoutSizeDescriptor dataUnsized;
    dataUnsized.location = "g_calls";
    Dbp::LogDescriptor log;
    log.location = "Accumulate";
    auto withSize = Open<Dbp::BpLocEtcPage>("LOC_ETC_SIZE_DESCRIPTOR", sized);
    auto withoutSize = Open<Dbp::BpLocEtcPage>("LOC_ETC_NOSIZE_DESCRIPTOR", unsized);
    auto data = Open<Dbp::BpDataLocEtcPage>("DATA_LOC_ETC_NOSIZE_DESCRIPTOR", dataUnsized);
    auto logPage = Open<Dbp::BpLogPage>("LOG_DESCRIPTOR", log);
    // The same five ids are shown only on the page whose kind has a size. The unsized code page
    // and the log page hide them all.
    for (int id : {11559, 11558, 11557, 11590, 11591})
    {
        EXPECT_TRUE(Visible(*withSize, id)) << id;
        EXPECT_FALSE(Visible(*withoutSize, id)) << id;
        EXPECT_FALSE(Visible(*logPage, id)) << id;
    }
    for (int id : {11555, 11556, 11536, 11590, 11591})
        EXPECT_FALSE(Visible(*data, id)) << id;
    // The stand-in kernel knows no RTOS.
    for (CWnd* page : {static_cast<CWnd*>(withSize.get()), static_cast<CWnd*>(data.get()),
                       static_cast<CWnd*>(logPage.get())})
        EXPECT_FALSE(Visible(*page, Dbp::PageCtl::kTask));
}

TEST_F(Pages, TheConditionKindIsTheFirstRadioForTrueAndTheSecondClearsTheFlag)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithoutSizeDescriptor given;
    given.location = "Accumulate";
    given.condition = "g_calls > 1";
    given.conditionType = true;
    auto page = Open<Dbp::BpLocEtcPage>("LOC_ETC_NOSIZE_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetDlgItem(Dbp::PageCtl::kConditionTrue)->GetCheck(), BST_CHECKED);
    EXPECT_EQ(page->GetDlgItem(Dbp::PageCtl::kConditionTrue + 1)->GetCheck(), BST_UNCHECKED);
    // Clicking the second radio clears the flag but leaves the condition text untouched.
    Click(*page, Dbp::PageCtl::kConditionTrue + 1);
    ASSERT_TRUE(page->UpdateData(true));
    Dbp::LocEtcWithoutSizeDescriptor stored;
    page->StoreDescriptor(stored);
    EXPECT_FALSE(stored.conditionType);
    EXPECT_EQ(stored.condition, "g_calls > 1");
}

TEST_F(Pages, HexadecimalFieldsShowTheirWidthAndTakeOnlyNumbersThatFit)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocOnlyDescriptor given;
    auto page = Open<Dbp::BpLocOnlyPage>("LOC_ONLY_DESCRIPTOR", given);
    ASSERT_NE(page, nullptr);
    const int field = Dbp::BpLocOnlyPage::kLocation;
    struct Shown
    {
        uint32_t value;
        int bits;
        const char* text;
    };
    // Output is zero-padded to bits / 4 hex digits after 0x. For example, 0x1F at 16 bits gives
    // four digits, 0x001F.
    for (const Shown& s : {Shown{0x2A, 8, "0x2A"}, Shown{0x1F, 16, "0x001F"}, Shown{0xABC, 32, "0x00000ABC"}})
    {
        uint32_t value = s.value;
        page->ExchangeHex(false, field, value, 0, s.bits);
        EXPECT_EQ(Text(*page, field), s.text);
    }
    struct Typed
    {
        const char* text;
        int bits;
        uint64_t defaultValue;
        bool taken;
        uint32_t value;
    };
    // Input may omit 0x or carry surrounding spaces. An empty field takes the default only if it
    // fits the width, so 7 fits 8 bits but ~0ull does not fit 32. A bare 0x, a non-hex digit, 256
    // in 8 bits and 0x100000000 in 32 bits are all refused.
    for (const Typed& t :
         {Typed{"0xff", 8, 0, true, 255}, Typed{" FF ", 8, 0, true, 255}, Typed{"100", 8, 0, false, 0},
          Typed{"", 8, 7, true, 7}, Typed{"", 32, ~0ull, false, 0}, Typed{"0x", 8, 0, false, 0},
          Typed{"12g", 16, 0, false, 0}, Typed{"ffffffff", 32, 0, true, 0xFFFFFFFFu},
          Typed{"100000000", 32, 0, false, 0}})
    {
        page->GetDlgItem(field)->SetWindowText(t.text);
        uint32_t value = 0xDEADu;
        const bool taken = page->ExchangeHex(true, field, value, t.defaultValue, t.bits);
        EXPECT_EQ(taken, t.taken) << t.text;
        // A refused entry must leave the sentinel value untouched and put the focus on the field.
        EXPECT_EQ(value, t.taken ? t.value : 0xDEADu) << t.text;
        if (!t.taken)
            EXPECT_EQ(page->FocusedControl(), field) << t.text;
    }
    // The same exchange also fills an 8-bit variable directly.
    uint8_t narrow = 0;
    page->GetDlgItem(field)->SetWindowText("0x7f");
    EXPECT_TRUE(page->ExchangeHex(true, field, narrow, 0, 8));
    EXPECT_EQ(narrow, 0x7F);
}

// Bad input in the breakpoint dialog: the page says why, the dialog stays open, and the
// breakpoint keeps its settings when the user gives up.
TEST_F(Pages, RefusedInputInTheDialogLeavesTheBreakpointAsItWas)
{
    ZEL_IN_OWN_PROCESS();
    constexpr const char* kCode = "zel_std_breakpoint_code_size";
    CreateBreakpointCategory(kCode);
    Dbp::UserBreakpoint* breakpoint = ToggleAt(kCode, "0x200");
    ASSERT_NE(breakpoint, nullptr);
    auto* code = dynamic_cast<Dbp::CodeBreakpointWithSize*>(breakpoint);
    ASSERT_NE(code, nullptr);
    Dbp::LocEtcWithSizeDescriptor before;
    code->GetDescriptor(before);

    for (const auto& typed : std::vector<std::pair<int, std::string>>{
             {Dbp::BpLocEtcPage::kLocation, "Accumulate +"}, {Dbp::BpLocEtcPage::kSize, "lots"}})
    {
        const int control = typed.first;
        const std::string text = typed.second;
        std::string message;
        bool stillOpen = false;
        // Each step runs on one modal turn. The size box is unlocked first so the size text can be
        // typed, then OK, then the dialog is inspected, then Cancel ends it.
        Act({[&](CDialog& dialog)
             {
                 auto* page = dynamic_cast<DbuUserBreakpointDialog&>(dialog).Page();
                 EXPECT_TRUE(page->ClickCheckBox(Dbp::PageCtl::kExplicitSize));
             },
             [&](CDialog& dialog)
             {
                 auto* page = dynamic_cast<DbuUserBreakpointDialog&>(dialog).Page();
                 EXPECT_TRUE(page->TypeText(control, text)) << text;
             },
             Press(IDOK),
             [&](CDialog& dialog)
             {
                 stillOpen = dialog.IsModal();
                 message = dynamic_cast<DbuUserBreakpointDialog&>(dialog).Page()->LastMessage();
             },
             Press(IDCANCEL)});
        // Cancelling makes the edit return false, and the breakpoint's descriptor must equal the
        // one read before the attempt.
        EXPECT_FALSE(Host().CategoryEditBreakpoint(CategoryObject(kCode), breakpoint->KernelObject()));
        EXPECT_TRUE(stillOpen) << text;
        EXPECT_FALSE(message.empty()) << text;
        Dbp::LocEtcWithSizeDescriptor after;
        code->GetDescriptor(after);
        EXPECT_TRUE(after == before) << text << ": " << after.location;
    }
}

} // namespace
