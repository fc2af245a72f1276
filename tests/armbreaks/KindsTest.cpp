// The ARM data, data-log and trace kinds over the recording probe: their stored forms, the
// requests and comparators each setting makes, their descriptions and category constants, and
// what they leave behind when the driver refuses them.
#include "ArmBreaksSupport.h"

#include "breakpoints/TdArmBpTexts.h"
#include "breakpoints/TdBpRange.h"
#include "driver/TdBreakRecord.h"
#include "runtime/ResString.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

using ArmKinds = ArmBreakTest;

// Tests the ARM data, data-log and trace breakpoint kinds on the ArmBreakTest fixture, and Hex is
// a local shorthand for HexWord. Each test fills a kind's descriptor and makes a breakpoint with
// Make for a kTdArmCategories row. It then checks the stored text, the request type, access kind
// and description, or, once Dbp::SetBreakpointSystemLive, SetLive(true) and SetEnabled(true) have
// run in that order, the physical requests, comparator words and DWT entry count. A refused
// setting is checked by the message text in Shown(), and by PhysicalBreakEntries() being empty and
// DwtEntryCount() being zero.
std::string Hex(uint32_t value)
{
    return HexWord(value);
}

// The expected streams write the same items through the same UxPerOStream calls, so comparing the
// texts fixes both the order and the width of each field. The data kind writes location, int32
// access, cover, match, value and mask. The data-log kind writes only location, access and cover.
// The trace-stop kind adds reserved, option0 and option1 after the mask.
TEST_F(ArmKinds, StoredFormsFollowTheLocationWithTheKindsItemsInOrder)
{
    ZEL_IN_OWN_PROCESS();
    TdDataBpDescriptor data;
    data.location = "g_watched";
    data.accessType = 2;
    data.coverWholeRange = true;
    data.matchData = true;
    data.dataValue = 0x12;
    data.dataMask = 0xFF;
    UxPerOStream expected;
    expected.Write("g_watched");
    expected.Write(int32_t{2});
    expected.Write(true);
    expected.Write(true);
    expected.Write(uint32_t{0x12});
    expected.Write(uint32_t{0xFF});
    UxPerOStream written;
    ASSERT_TRUE(data.Write(written));
    EXPECT_EQ(written.Text(), expected.Text());
    TdDataBpDescriptor back;
    UxPerIStream in(written.Text());
    EXPECT_TRUE(back.Read(in));
    // Reading the written text back has to give a descriptor equal to the one that was written,
    // field for field.
    EXPECT_EQ(back, data);

    TdDataLogBpDescriptor log;
    log.location = "g_counter";
    log.accessType = 1;
    log.coverWholeRange = true;
    UxPerOStream logExpected;
    logExpected.Write("g_counter");
    logExpected.Write(int32_t{1});
    logExpected.Write(true);
    UxPerOStream logWritten;
    ASSERT_TRUE(log.Write(logWritten));
    EXPECT_EQ(logWritten.Text(), logExpected.Text());

    TdTraceStopBpDescriptor trace;
    trace.location = "Accumulate";
    trace.accessType = 3;
    trace.matchData = true;
    trace.dataValue = 5;
    trace.dataMask = 0xFFFF;
    trace.reserved = 77;
    trace.option1 = true;
    UxPerOStream traceExpected;
    traceExpected.Write("Accumulate");
    traceExpected.Write(int32_t{3});
    // coverWholeRange is never set on trace, so its default is written as false here, and option0
    // likewise at the later false.
    traceExpected.Write(false);
    traceExpected.Write(true);
    traceExpected.Write(uint32_t{5});
    traceExpected.Write(uint32_t{0xFFFF});
    // The stored form keeps the reserved word, although a trace breakpoint does not hand it back
    // through GetDescriptor (see ATraceBreakpointNeverCarriesTheReservedWord).
    traceExpected.Write(uint32_t{77});
    traceExpected.Write(false);
    traceExpected.Write(true);
    UxPerOStream traceWritten;
    ASSERT_TRUE(trace.Write(traceWritten));
    EXPECT_EQ(traceWritten.Text(), traceExpected.Text());
    TdTraceStopBpDescriptor traceBack;
    UxPerIStream traceIn(traceWritten.Text());
    EXPECT_TRUE(traceBack.Read(traceIn));
    EXPECT_EQ(traceBack, trace);

    // A stored form cut short makes no breakpoint.
    const std::string cut = written.Text().substr(0, written.Text().size() - 3);
    // The data kind's text is cut three characters short of its end, and the Data category's Load
    // must then return nullptr rather than a partly read breakpoint.
    UxPerIStream damaged(cut);
    auto* category = dynamic_cast<Dbp::BreakpointCategoryBase*>(
        FindBreakpointCategory(kTdArmCategories[TdArmCategory::Data].key));
    ASSERT_NE(category, nullptr);
    EXPECT_EQ(category->Load(damaged), nullptr);
}

// For all five rows it checks the same things: the id, the resource display name, an icon whose
// disabled form only adds "_DISABLED", a descriptor tag that has a page adapter, and no help tag.
// Access kinds 2 to 4 are taken by every kind, kind 1 only by the three trace kinds, and kinds 0
// and 5 by none.
TEST_F(ArmKinds, CategoriesNameTheirKindsAndTakeTheirAccessKinds)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        size_t row;
        const char* id;
        uint32_t name;
        const char* icon;
        const char* tag;
        // Whether AcceptsKind(1) holds: true only for the trace rows.
        bool takesFetch;
    };
    const Case cases[] = {
        {TdArmCategory::Data, "EMUL_DATA", 32401, "IDI_DBU_DATA_BP_MARK", "EMUL_DATA_DESCRIPTOR", false},
        {TdArmCategory::DataLog, "EMUL_DATA_LOG", 32402, "IDI_DBU_DATA_BP_MARK", "EMUL_DATA_LOG_DESCRIPTOR",
         false},
        {TdArmCategory::TraceFilter, "EMUL_TRACE_FILTER", 32429, "IDI_DBU_TRACE_FILTER_BP_MARK",
         "EMUL_TRACE_FILTER_DESCRIPTOR", true},
        {TdArmCategory::TraceStart, "EMUL_TRACE_START", 32426, "IDI_DBU_TRACE_START_BP_MARK",
         "EMUL_TRACE_START_DESCRIPTOR", true},
        {TdArmCategory::TraceStop, "EMUL_TRACE_STOP", 32428, "IDI_DBU_TRACE_STOP_BP_MARK",
         "EMUL_TRACE_STOP_DESCRIPTOR", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* category =
            dynamic_cast<Dbp::BreakpointCategoryBase*>(FindBreakpointCategory(kTdArmCategories[c.row].key));
        ASSERT_NE(category, nullptr);
        EXPECT_EQ(category->GetId(), c.id);
        EXPECT_EQ(category->GetDisplayName(), LoadStr(c.name));
        EXPECT_EQ(category->GetIcon(), std::string(c.icon));
        EXPECT_EQ(category->GetDisabledIcon(), std::string(c.icon) + "_DISABLED");
        EXPECT_EQ(category->GetDescriptorTag(), c.tag);
        EXPECT_FALSE(category->GetHelpTag().has_value());
        // The page tests make their edit pages through this adapter, so a category whose tag has
        // none could not be edited.
        EXPECT_NE(Dbp::FindDescriptor2Page(c.tag), nullptr);
        EXPECT_EQ(category->AcceptsKind(1), c.takesFetch);
        for (uint16_t kind : {2, 3, 4})
            EXPECT_TRUE(category->AcceptsKind(kind)) << kind;
        EXPECT_FALSE(category->AcceptsKind(0));
        EXPECT_FALSE(category->AcceptsKind(5));
    }
}

// Each row maps a stored access setting to the request type, the access kind, the access text
// shown in brackets, and the access the descriptor reads back. For example, Data with access 2
// gives request 148, kind 3 and reads back 2. An out-of-range setting (7, -1, 5) behaves like
// access 0 and reads back as 0. Only the trace kinds take settings 3 and 4.
TEST_F(ArmKinds, AccessSettingsMapToRequestTypesKernelKindsAndTexts)
{
    ZEL_IN_OWN_PROCESS();
    struct Case
    {
        size_t row;
        int32_t access;
        uint32_t type;
        uint32_t kind;
        uint32_t text;
        int32_t readBack;
    };
    // The request types step by 16 within the data row (116, 132, 148) and by 2 within the
    // data-log and trace-start rows (164 to 168, 180 to 188).
    const Case cases[] = {
        {TdArmCategory::Data, 0, 116, 4, 32292, 0},       {TdArmCategory::Data, 1, 132, 2, 32288, 1},
        {TdArmCategory::Data, 2, 148, 3, 32289, 2},       {TdArmCategory::Data, 7, 116, 4, 32292, 0},
        {TdArmCategory::DataLog, 0, 164, 4, 32292, 0},    {TdArmCategory::DataLog, 1, 166, 2, 32288, 1},
        {TdArmCategory::DataLog, 2, 168, 3, 32289, 2},    {TdArmCategory::DataLog, -1, 164, 4, 32292, 0},
        {TdArmCategory::TraceStart, 0, 180, 4, 32292, 0}, {TdArmCategory::TraceStart, 1, 182, 2, 32288, 1},
        {TdArmCategory::TraceStart, 2, 184, 3, 32289, 2}, {TdArmCategory::TraceStart, 3, 186, 1, 32287, 3},
        {TdArmCategory::TraceStart, 4, 188, 4, 32427, 4}, {TdArmCategory::TraceStart, 5, 180, 4, 32292, 0},
        {TdArmCategory::TraceStop, 3, 202, 1, 32287, 3},  {TdArmCategory::TraceFilter, 4, 220, 4, 32427, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << kTdArmCategories[c.row].id << " access " << c.access);
        const std::string name = LoadStr(kTdArmCategories[c.row].displayNameText);
        // The breakpoint is not live, so the description has no block part: name, location, the
        // size text formatted with 4, then the access text.
        const std::string described =
            name + " @ g_watched " + (ResFormat(25609) % 4).Str() + " [" + LoadStr(c.text) + "]";
        // The descriptor is taken by value, so GetDescriptor fills a copy whose access was set to
        // the case's raw setting, and readBack checks how that setting was normalised.
        auto check = [&](auto* breakpoint, auto descriptor)
        {
            ASSERT_NE(breakpoint, nullptr);
            EXPECT_EQ(breakpoint->requestType, c.type);
            EXPECT_EQ(breakpoint->GetAccessKind(), c.kind);
            EXPECT_EQ(breakpoint->GetText(0), described);
            breakpoint->GetDescriptor(descriptor);
            EXPECT_EQ(descriptor.accessType, c.readBack);
        };
        // Each kind has its own breakpoint and descriptor class, so the row chooses which pair is
        // built.
        if (c.row == TdArmCategory::Data)
        {
            TdDataBpDescriptor d;
            d.location = "g_watched";
            d.accessType = c.access;
            check(Make<TdDataBreakpoint>(c.row, d), d);
        }
        else if (c.row == TdArmCategory::DataLog)
        {
            TdDataLogBpDescriptor d;
            d.location = "g_watched";
            d.accessType = c.access;
            check(Make<TdDataLogBreakpoint>(c.row, d), d);
        }
        else if (c.row == TdArmCategory::TraceStart)
        {
            TdTraceStartBpDescriptor d;
            d.location = "g_watched";
            d.accessType = c.access;
            check(Make<TdTraceStartBreakpoint>(c.row, d), d);
        }
        else if (c.row == TdArmCategory::TraceStop)
        {
            TdTraceStopBpDescriptor d;
            d.location = "g_watched";
            d.accessType = c.access;
            check(Make<TdTraceStopBreakpoint>(c.row, d), d);
        }
        else
        {
            TdTraceFilterBpDescriptor d;
            d.location = "g_watched";
            d.accessType = c.access;
            check(Make<TdTraceFilterBreakpoint>(c.row, d), d);
        }
    }
}

// ToggleAt passes an editor access kind. Data and data-log ignore it and get their access-0
// request types (116 with kind 2, 164 with kind 3). Trace-start maps the kind back through the
// table above: kind 1 gives 186 (access 3), 2 gives 182, 3 gives 184, and 4 gives 180 (access 0).
TEST_F(ArmKinds, TheEditorsToggleMakesDataKindsReadOrWriteAndTraceKindsFollowTheAccessKind)
{
    ZEL_IN_OWN_PROCESS();
    auto* data =
        dynamic_cast<TdDataBreakpoint*>(ToggleAt(kTdArmCategories[TdArmCategory::Data].key, "g_watched", 2));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->requestType, 116u);
    auto* log = dynamic_cast<TdDataLogBreakpoint*>(
        ToggleAt(kTdArmCategories[TdArmCategory::DataLog].key, "g_watched", 3));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->requestType, 164u);
    const std::string start = kTdArmCategories[TdArmCategory::TraceStart].key;
    struct Case
    {
        uint16_t kind;
        uint32_t type;
    };
    for (const Case c : {Case{1, 186}, Case{2, 182}, Case{3, 184}, Case{4, 180}})
    {
        auto* trace = dynamic_cast<TdTraceStartBreakpoint*>(ToggleAt(start, "Accumulate", c.kind));
        ASSERT_NE(trace, nullptr) << c.kind;
        EXPECT_EQ(trace->requestType, c.type) << c.kind;
    }
}

// GetDescriptor leaves the reserved word as it finds it in the target descriptor, which is 0 in a
// fresh one and 9 in the one preset to 9, while option0 is copied across.
TEST_F(ArmKinds, ATraceBreakpointNeverCarriesTheReservedWord)
{
    ZEL_IN_OWN_PROCESS();
    TdTraceFilterBpDescriptor loaded;
    loaded.location = "g_watched";
    loaded.reserved = 0x55;
    loaded.option0 = true;
    auto* trace = Make<TdTraceFilterBreakpoint>(TdArmCategory::TraceFilter, loaded);
    ASSERT_NE(trace, nullptr);
    TdTraceFilterBpDescriptor fresh;
    trace->GetDescriptor(fresh);
    EXPECT_EQ(fresh.reserved, 0u);
    EXPECT_TRUE(fresh.option0);
    TdTraceFilterBpDescriptor other;
    other.reserved = 9;
    trace->GetDescriptor(other);
    EXPECT_EQ(other.reserved, 9u);
}

TEST_F(ArmKinds, ADataBreakpointWatchesItsBlockAndComparesTheValueInTheLinkedComparator)
{
    ZEL_IN_OWN_PROCESS();
    // The breakpoint system must be live before SetLive and SetEnabled can arm comparators.
    Dbp::SetBreakpointSystemLive();
    const uint32_t watched = Address("g_watched");
    TdDataBpDescriptor d;
    d.location = "g_watched";
    d.accessType = 2;
    d.matchData = true;
    d.dataValue = 0x2A;
    d.dataMask = 0xFFFFFFFF;
    auto* breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
    ASSERT_NE(breakpoint, nullptr);
    ASSERT_TRUE(breakpoint->SetLive(true));
    ASSERT_TRUE(breakpoint->SetEnabled(true)) << Shown();

    // One place gives exactly one physical request, with a count of 1, and access 2 selects
    // request type 148.
    ASSERT_EQ(breakpoint->RequestCount(), 1u);
    const PhysicalBreakRequest& request = *breakpoint->Requests().front();
    EXPECT_EQ(request.type, 148u);
    EXPECT_EQ(request.count, 1u);
    const auto* info = dynamic_cast<const TdDataBpRequestInfo*>(request.extra.get());
    ASSERT_NE(info, nullptr);
    // 0xFFFFFFFC clears the two low address bits, so the block is the four bytes g_watched to
    // g_watched+3 that the description shows below.
    EXPECT_EQ(info->addressMask, 0xFFFFFFFCu);
    EXPECT_TRUE(info->dataMatch);
    EXPECT_EQ(info->dataValue, 0x2Au);
    EXPECT_EQ(info->dataMask, 0xFFFFFFFFu);

    // Comparator 0 qualifies the address; comparator 1 compares a word written there.
    EXPECT_EQ(Comparator(0), (std::vector<uint32_t>{watched, 2, 0}));
    // The third word of comparator 1 works out to 0x800 + 6 + 0x100 = 0xD06. Comparator 0's third
    // word stays 0 because the match is set on the linked comparator.
    EXPECT_EQ(Comparator(1), (std::vector<uint32_t>{0x2A, 0, (2u << 10) + 6 + 0x100}));

    const std::string text = breakpoint->GetText(0);
    // With an all-ones mask the data compare shows the value alone. The mask form appears in the
    // next test.
    EXPECT_NE(text.find(" [" + Hex(watched) + " - " + Hex(watched + 3) + "] [DATA == 0x0000002A]"),
              std::string::npos)
        << text;

    // Disabling removes every DWT entry and zeroes the third word of both comparators.
    ASSERT_TRUE(breakpoint->SetEnabled(false));
    EXPECT_EQ(DwtEntryCount(), 0u);
    EXPECT_EQ(Comparator(0)[2], 0u);
    EXPECT_EQ(Comparator(1)[2], 0u);
}

// The description gains its block part only once the breakpoint is live, and its DATA part only
// while matchData is set.
TEST_F(ArmKinds, DescriptionsShowTheBlockOnlyWhenLiveAndTheDataCompareWithItsMask)
{
    ZEL_IN_OWN_PROCESS();
    const uint32_t watched = Address("g_watched");
    TdDataBpDescriptor d;
    d.location = "g_watched";
    d.matchData = true;
    d.dataValue = 0xFF;
    d.dataMask = 0xFFFFFFFF;
    auto* breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
    ASSERT_NE(breakpoint, nullptr);
    const std::string head =
        LoadStr(32401) + " @ g_watched " + (ResFormat(25609) % 4).Str() + " [" + LoadStr(32292) + "]";
    // Access stays at its default, which shows the same text as access 0 in the table test.
    EXPECT_EQ(breakpoint->GetText(0), head + " [DATA == 0x000000FF]") << "not live: no block";
    d.dataMask = 0xFF00;
    breakpoint->SetDescriptor(d);
    // SetDescriptor replaces the settings in place. A mask that is not all ones is shown as (value
    // & mask).
    EXPECT_EQ(breakpoint->GetText(0), head + " [DATA == (0x000000FF & 0x0000FF00)]");

    Dbp::SetBreakpointSystemLive();
    ASSERT_TRUE(breakpoint->SetLive(true));
    d.matchData = false;
    breakpoint->SetDescriptor(d);
    // Live and with no data compare, the description ends with the four-byte block.
    EXPECT_EQ(breakpoint->GetText(0), head + " [" + Hex(watched) + " - " + Hex(watched + 3) + "]");

    // A one-byte block is named by its address alone.
    TdDataLogBpDescriptor log;
    log.location = "g_byteValue";
    auto* byteLog = Make<TdDataLogBreakpoint>(TdArmCategory::DataLog, log);
    ASSERT_NE(byteLog, nullptr);
    ASSERT_TRUE(byteLog->SetLive(true));
    // The data-log description here has no size text between the location and the access.
    EXPECT_EQ(byteLog->GetText(0), LoadStr(32402) + " @ g_byteValue [" + LoadStr(32292) + "] [" +
                                       Hex(Address("g_byteValue")) + "]");
}

TEST_F(ArmKinds, ALocationWithSeveralPlacesMakesARequestEachButDescribesNoBlock)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    std::string line;
    std::vector<DkLocation> at;
    for (int number = 1; number < 200 && line.empty(); ++number)
    {
        const std::string text = "main.c:" + std::to_string(number);
        at = DkUle::Parse(text, false, 0, nullptr).Resolve(0);
        if (at.size() >= 2 && at.size() <= 4)
            line = text;
    }
    ASSERT_FALSE(line.empty()) << "the firmware has a line with two to four places";
    TdDataBpDescriptor d;
    d.location = line;
    auto* data = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
    ASSERT_NE(data, nullptr);
    // SetSize returns 0 on success. Each place then gets a request whose mask comes from
    // CoveringBlockBits for a 2-byte range at that place's address.
    ASSERT_TRUE(data->location.ule.SetSize(2) == 0);
    ASSERT_TRUE(data->SetLive(true));
    ASSERT_TRUE(data->SetEnabled(true)) << Shown();
    const std::vector<const PhysicalBreakRequest*> requests = data->Requests();
    ASSERT_EQ(requests.size(), at.size());
    for (size_t i = 0; i < requests.size(); ++i)
    {
        EXPECT_EQ(requests[i]->location.address, at[i].address);
        EXPECT_EQ(requests[i]->count, 1u);
        const auto* info = dynamic_cast<const TdDataBpRequestInfo*>(requests[i]->extra.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->addressMask,
                  CoveringBlockMask(CoveringBlockBits(static_cast<uint32_t>(at[i].address), 2, false)));
    }
    // One DWT entry per place, because no data compare is asked for.
    EXPECT_EQ(DwtEntryCount(), at.size());
    // With several places there is no single block, so the text has no " [0x" part and
    // ComputeBpRange fails.
    EXPECT_EQ(data->GetText(0).find(" [0x"), std::string::npos) << data->GetText(0);
    TdBpRange range;
    EXPECT_FALSE(ComputeBpRange(data->location.ule, false, range));
}

// Data-log is refused with resource text 32660 and trace-filter with 32440. Neither stays enabled,
// and no physical or DWT entry is left.
TEST_F(ArmKinds, WithoutAnEngineDataLogAndTraceBreakpointsAreRefusedAndLeaveNothingArmed)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    TdDataLogBpDescriptor log;
    log.location = "g_watched";
    auto* logBreak = Make<TdDataLogBreakpoint>(TdArmCategory::DataLog, log);
    ASSERT_NE(logBreak, nullptr);
    ASSERT_TRUE(logBreak->SetLive(true));
    EXPECT_FALSE(logBreak->SetEnabled(true));
    EXPECT_FALSE(logBreak->IsEnabled());
    EXPECT_NE(Shown().find(LoadStr(32660)), std::string::npos) << Shown();

    TdTraceFilterBpDescriptor trace;
    trace.location = "g_watched";
    auto* traceBreak = Make<TdTraceFilterBreakpoint>(TdArmCategory::TraceFilter, trace);
    ASSERT_NE(traceBreak, nullptr);
    ASSERT_TRUE(traceBreak->SetLive(true));
    EXPECT_FALSE(traceBreak->SetEnabled(true));
    EXPECT_FALSE(traceBreak->IsEnabled());
    EXPECT_NE(Shown().find(LoadStr(32440)), std::string::npos) << Shown();

    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_EQ(DwtEntryCount(), 0u);
}

// Each case sets a size that no comparator block can watch, so enabling fails with the "larger
// than" message and nothing is armed.
TEST_F(ArmKinds, RangesNoComparatorCanWatchAreRefusedAndLeaveNothingArmed)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    struct Case
    {
        const char* location;
        uint32_t size;
        bool cover;
        const char* why;
    };
    const Case cases[] = {
        {"0x7FFFFFFC", 8, true, "no block short of the whole address space covers a range across 0x80000000"},
        {"0x20000000", 0x20000, false, "a 128 KB block is wider than a DWT mask"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        TdDataBpDescriptor d;
        d.location = c.location;
        d.coverWholeRange = c.cover;
        auto* breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
        ASSERT_NE(breakpoint, nullptr);
        // The size as the page's typed size gives it to the expression.
        ASSERT_EQ(breakpoint->location.ule.SetSize(c.size), 0);
        ASSERT_TRUE(breakpoint->SetLive(true));
        EXPECT_FALSE(breakpoint->SetEnabled(true));
        EXPECT_NE(Shown().find("is larger than a data watchpoint comparator can cover"), std::string::npos)
            << Shown();
        EXPECT_TRUE(PhysicalBreakEntries().empty());
        EXPECT_EQ(DwtEntryCount(), 0u);
    }
}

} // namespace

namespace
{

// An armed value match takes two DWT entries, one for the address and one for the value, and one
// physical entry. A refused one takes none and shows resource text 32645. The breakpoint is
// disabled after each case so the counts start from zero again, and SetEnabled(false) is expected
// to succeed even when nothing was armed.
TEST_F(ArmKinds, AValueMatchTheDwtCannotMakeIsRefusedAndLeavesNothingArmed)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::SetBreakpointSystemLive();
    struct Case
    {
        const char* location;
        uint32_t size; // 0: the variable's own
        uint32_t mask;
        bool armed;
    };
    const Case cases[] = {
        {"g_byteValue", 0, 0xFF, true},        {"g_halfValue", 0, 0xFFFF, true},
        {"g_array", 0, 0xFFFFFFFF, true},      // any word of the array
        {"g_halfValue", 0, 0xFFFFFFFF, false}, // no word is ever written there
        {"0x20000002", 4, 0xFFFFFFFF, false},  // a misaligned word
        {"0x20000000", 6, 0xFFFFFFFF, false},  // not whole words
        {"g_watched", 0, 0xFF00, false},       // a mask the DWT cannot compare under
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.location << " size " << c.size << " mask " << std::hex << c.mask);
        TdDataBpDescriptor d;
        d.location = c.location;
        d.matchData = true;
        d.dataValue = 0x11;
        d.dataMask = c.mask;
        auto* breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
        ASSERT_NE(breakpoint, nullptr);
        // Only a nonzero size replaces the variable's own size in the location expression.
        if (c.size != 0)
            ASSERT_EQ(breakpoint->location.ule.SetSize(c.size), 0);
        ASSERT_TRUE(breakpoint->SetLive(true));
        EXPECT_EQ(breakpoint->SetEnabled(true), c.armed);
        EXPECT_EQ(DwtEntryCount(), c.armed ? 2u : 0u);
        EXPECT_EQ(PhysicalBreakEntries().size(), c.armed ? 1u : 0u);
        if (!c.armed)
            EXPECT_NE(Shown().find(LoadStr(32645)), std::string::npos);
        ASSERT_TRUE(breakpoint->SetEnabled(false));
    }
    // Other cores compare under any mask.
    UseTarget({"--cpu", "ARM7TDMI"});
    TdDataBpDescriptor d;
    d.location = "g_halfValue";
    d.matchData = true;
    d.dataMask = 0xFF00;
    auto* breakpoint = Make<TdDataBreakpoint>(TdArmCategory::Data, d);
    ASSERT_TRUE(breakpoint->SetLive(true));
    EXPECT_TRUE(breakpoint->SetEnabled(true)) << Shown();
}

} // namespace
