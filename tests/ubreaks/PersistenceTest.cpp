// User breakpoints in the project's stored settings and in their text form: save and load,
// migration of stored standard code breakpoints, damaged stored lists, the separate front end,
// settings that cannot be written, and the text round trip.
#include "UbreaksSupport.h"

#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/TableBreakpointServices.h"
#include "breakpoints/TdCodeBreakpoint.h"
#include "kernelapi/DkSourceUle.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxRecordingSourceDriver.h"
#include "norfra/UxUsingMode.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

namespace
{

constexpr const char* kSection = "Breakpoints2";

class Persistence : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
        storage = &UxPersistentStorage::Open("Debug");
        CreateCategories();
    }
    void TearDown() override
    {
        UxPersistentStorage::Close("Debug");
        UserBreakTest::TearDown();
    }
    static void CreateCategories()
    {
        LinkCodeBreakpointKind();
        TheTableBreakpointServices().CreateBreakpointCategory("zel_arm_breakpoint_code_kind");
        TheTableBreakpointServices().CreateBreakpointCategory("zel_std_breakpoint_log");
    }
    // The session ends and a new one begins: every breakpoint and category is gone.
    static void NewSession()
    {
        DestroyBreakpointCategories();
        CreateCategories();
    }
    static TdCodeKindBpDescriptor Settings(const std::string& location, uint32_t kind)
    {
        TdCodeKindBpDescriptor d;
        d.location = location;
        d.condition = "g_calls > 1";
        d.conditionType = kind != 2;
        d.skipCount = kind + 1;
        d.action = "g_counter";
        d.kind = kind;
        return d;
    }
    // The code breakpoints there are, by their settings and enabled states.
    static std::vector<std::pair<TdCodeKindBpDescriptor, bool>> CodeBreakpoints()
    {
        std::vector<std::pair<TdCodeKindBpDescriptor, bool>> all;
        for (DkUserBreakpointBase* given : AllBreakpoints())
            if (auto* breakpoint = dynamic_cast<TdCodeBreakpoint*>(given))
            {
                TdCodeKindBpDescriptor d;
                breakpoint->GetDescriptor(d);
                all.emplace_back(d, breakpoint->IsEnabled());
            }
        return all;
    }
    static std::string Record(bool enabled, const std::string& category, const Dbp::BpDescriptor& descriptor)
    {
        UxPerOStream stream;
        stream.Write(enabled);
        stream.Write(category);
        descriptor.Write(stream);
        return stream.Text();
    }
    void Store(const std::vector<std::string>& records)
    {
        storage->DeleteSection(kSection);
        for (size_t i = 0; i < records.size(); ++i)
            storage->Store(kSection, "Bp" + std::to_string(i), records[i]);
        storage->Store(kSection, "Count", static_cast<uint32_t>(records.size()));
    }
    uint32_t StoredCount()
    {
        uint32_t count = 0;
        EXPECT_TRUE(storage->Load(kSection, "Count", count));
        return count;
    }

    UxPersistentStorage* storage = nullptr;
};

TEST_F(Persistence, SavedBreakpointsComeBackInTheNextSessionWithoutThoseOfSetupMacros)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeBreakpoint* first = NewDriverCodeBreakpoint(Settings("Accumulate", 1));
    TdCodeBreakpoint* second = NewDriverCodeBreakpoint(Settings("LoopBody", 2));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->SetEnabled(true));
    TdMacroLogBreak log;
    log.location = "main";
    log.message = "in main";
    ASSERT_NE(TheTableBreakpointServices().NewMacroLogBreakpoint(log), 0u);
    const auto before = CodeBreakpoints();
    ASSERT_EQ(before.size(), 2u);

    EXPECT_TRUE(SaveBreakpoints()) << Shown();
    EXPECT_EQ(StoredCount(), 2u);
    EXPECT_FALSE(storage->HasKey(kSection, "Bp2")) << "the setup macro's breakpoint is not stored";

    NewSession();
    const size_t notified = ChangeNotifications();
    TheTableBreakpointServices().LoadBreakpoints();
    EXPECT_EQ(CodeBreakpoints(), before);
    EXPECT_EQ(AllBreakpoints().size(), 2u);
    EXPECT_GT(ChangeNotifications(), notified) << "the kernel hears of the loaded breakpoints";
    EXPECT_TRUE(PhysicalBreakEntries().empty()) << "loaded breakpoints wait until they are made live";

    TheTableBreakpointServices().RefreshAllBreakpoints();
    ASSERT_EQ(PhysicalBreakEntries().size(), 1u) << Shown();
    EXPECT_EQ(PhysicalBreakEntries()[0].request->type, 100u);
}

// The host's source driver moves the marks of source breakpoints as the text is edited; the
// breakpoints follow their marks before they are stored (and before they are made live, and as
// the user window refreshes). A mark of a breakpoint that is no
// source position, or of no breakpoint, moves nothing; every reference the host handed out is
// given back.
TEST_F(Persistence, StoredSourcePositionsFollowTheEditorsMarks)
{
    ZEL_IN_OWN_PROCESS();
    const std::string file = "/project/src/main.c";
    TdCodeBreakpoint* moved = NewDriverCodeBreakpoint(Settings(file + ":85:5", 1));
    TdCodeBreakpoint* deleted = NewDriverCodeBreakpoint(Settings(file + ":90:1", 1));
    TdCodeBreakpoint* named = NewDriverCodeBreakpoint(Settings("Accumulate", 1));
    ASSERT_TRUE(moved && deleted && named);

    UxRecordingSourceDriver editor;
    UxRegisterComponent("SrcDriver", &editor);
    editor.SetMark(static_cast<int32_t>(moved->GetId()), file, 85, 5);
    editor.SetMark(static_cast<int32_t>(deleted->GetId()), file, 90, 1);
    editor.SetMark(static_cast<int32_t>(named->GetId()), file, 70, 1);
    editor.SetMark(4242, file, 60, 1);
    editor.InsertLines(file, 10, 3); // 85 -> 88, 90 -> 93, 70 -> 73
    editor.DeleteLines(file, 91, 4); // 93 lies in the lines deleted: -> 91
    editor.InsertLines("/other.c", 1, 50);

    EXPECT_TRUE(SaveBreakpoints()) << Shown();
    EXPECT_EQ(editor.References(), 0) << "the driver, the enumerator and every mark are released";
    auto positionOf = [](TdCodeBreakpoint* breakpoint)
    {
        TdCodeKindBpDescriptor d;
        breakpoint->GetDescriptor(d);
        const DkUle ule = DkUle::Parse(d.location, false, 1, nullptr);
        const DkUleSourcePosition at = ule.AsSourceUle().GetPosition();
        return at.file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
    };
    EXPECT_EQ(positionOf(moved), file + ":88:5");
    EXPECT_EQ(positionOf(deleted), file + ":91:1");
    TdCodeKindBpDescriptor d;
    named->GetDescriptor(d);
    EXPECT_EQ(d.location, "Accumulate") << "a breakpoint that is no source position stays";
    UxUnregisterComponent("SrcDriver");

    // The next session finds the breakpoints where the editor has their marks.
    NewSession();
    TheTableBreakpointServices().LoadBreakpoints();
    std::vector<std::string> lines;
    for (const auto& [stored, enabled] : CodeBreakpoints())
        lines.push_back(stored.location);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("main.c:88:5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("main.c:91:1"), std::string::npos) << lines[1];
}

TEST_F(Persistence, AStoredStandardCodeBreakpointBecomesAnAutomaticArmCodeBreakpoint)
{
    ZEL_IN_OWN_PROCESS();
    Dbp::LocEtcWithSizeDescriptor old;
    old.location = "Accumulate";
    old.condition = "g_calls == 4";
    old.conditionType = false;
    old.skipCount = 3;
    old.action = "g_counter";
    old.taskSpecific = true;
    old.taskId = 2;
    Store({Record(true, "STD_CODE2", old), Record(false, "STD_CODE2", old)});

    TheTableBreakpointServices().LoadBreakpoints();
    const auto loaded = CodeBreakpoints();
    ASSERT_EQ(loaded.size(), 2u) << Shown();
    TdCodeKindBpDescriptor expected;
    static_cast<Dbp::LocEtcDescriptor&>(expected) = old;
    expected.kind = 0;
    EXPECT_EQ(loaded[0].first, expected);
    EXPECT_EQ(loaded[1].first, expected);
    EXPECT_NE(loaded[0].second, loaded[1].second) << "each keeps its enabled state";
    EXPECT_EQ(Shown().find("STD_CODE2"), std::string::npos) << "a migrated record is no warning";

    // The next save stores them under their new category.
    ASSERT_TRUE(SaveBreakpoints());
    std::string record;
    ASSERT_TRUE(storage->Load(kSection, "Bp0", record));
    EXPECT_NE(record.find("EMUL_CODE"), std::string::npos);
}

// A record of a category this session lacks is named; the rest load. Damaged or missing records
// are reported together and the others still load, also when the count is far too large.
TEST_F(Persistence, ADamagedStoredListLoadsWhatItCanAndReportsTheRest)
{
    ZEL_IN_OWN_PROCESS();
    const std::string good = Record(true, "EMUL_CODE", Settings("Accumulate", 0));
    const std::string cut = good.substr(0, good.size() - 3);
    // Bp1 cut short, Bp2 garbage, Bp5 and later missing although the count names them.
    Store({good, cut, "garbage", Record(true, "EMUL_TRACE_START", Settings("main", 0)), good});
    storage->Store(kSection, "Count", uint32_t{4000000000u});

    TheTableBreakpointServices().LoadBreakpoints();
    EXPECT_EQ(CodeBreakpoints().size(), 2u);
    const std::string shown = Shown();
    EXPECT_NE(shown.find("category EMUL_TRACE_START was not loaded"), std::string::npos) << shown;
    EXPECT_NE(shown.find("damaged and were not loaded: Bp1, Bp2, Bp5-Bp3999999999."), std::string::npos)
        << shown;
}

TEST_F(Persistence, AnUnreadableCountLoadsNothingAndSaysSo)
{
    ZEL_IN_OWN_PROCESS();
    Store({Record(true, "EMUL_CODE", Settings("Accumulate", 0))});
    storage->Store(kSection, "Count", std::string("two"));
    TheTableBreakpointServices().LoadBreakpoints();
    EXPECT_TRUE(AllBreakpoints().empty());
    EXPECT_NE(Shown().find("damaged and were not loaded: Count."), std::string::npos) << Shown();
}

// Behind the separate front end the stored list belongs to the front end: a save there used to
// empty it.
TEST_F(Persistence, ASaveBehindTheSeparateFrontEndLeavesTheStoredListAlone)
{
    ZEL_IN_OWN_PROCESS();
    const std::string stored = Record(true, "EMUL_CODE", Settings("Accumulate", 1));
    Store({stored});
    ASSERT_NE(NewDriverCodeBreakpoint(Settings("LoopBody", 2)), nullptr);
    UxSetUsingMode(UxUsingMode::Eclipse);
    EXPECT_TRUE(SaveBreakpoints());
    UxSetUsingMode(UxUsingMode::Testing);
    EXPECT_EQ(StoredCount(), 1u);
    std::string record;
    ASSERT_TRUE(storage->Load(kSection, "Bp0", record));
    EXPECT_EQ(record, stored);
}

// Settings that cannot be written used to end the save silently, with the stored list deleted.
TEST_F(Persistence, ASaveTheSettingsRefuseIsReportedAndKeepsTheListStoredBefore)
{
    ZEL_IN_OWN_PROCESS();
    const std::string stored = Record(true, "EMUL_CODE", Settings("Accumulate", 1));
    Store({stored});
    ASSERT_NE(NewDriverCodeBreakpoint(Settings("LoopBody", 2)), nullptr);
    ASSERT_NE(NewDriverCodeBreakpoint(Settings("main", 0)), nullptr);
    storage->SetReadOnly(true);
    EXPECT_FALSE(SaveBreakpoints());
    storage->SetReadOnly(false);
    EXPECT_NE(Shown().find("The breakpoints could not be saved"), std::string::npos) << Shown();
    EXPECT_EQ(StoredCount(), 1u);
    std::string record;
    ASSERT_TRUE(storage->Load(kSection, "Bp0", record));
    EXPECT_EQ(record, stored);
}

TEST_F(Persistence, ABreakpointGoesToTextAndBackAsAnEqualBreakpointWithANewId)
{
    ZEL_IN_OWN_PROCESS();
    TdCodeBreakpoint* original = NewDriverCodeBreakpoint(Settings("Accumulate", 2));
    ASSERT_NE(original, nullptr);
    ASSERT_TRUE(original->SetEnabled(true));
    std::string text;
    ASSERT_TRUE(TheTableBreakpointServices().BreakpointToText(original->GetId(), text));
    const int32_t id = TheTableBreakpointServices().BreakpointFromText(text);
    ASSERT_GT(id, 0);
    EXPECT_NE(static_cast<uint32_t>(id), original->GetId());
    const auto all = CodeBreakpoints();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], all[1]);

    EXPECT_EQ(SerializeBreakpointById(9999, text), -1);
    EXPECT_EQ(text, "---Id not found");
    EXPECT_EQ(CreateBreakpointFromText("not a breakpoint"), -1);
    EXPECT_EQ(CreateBreakpointFromText(text), -1);
    EXPECT_EQ(AllBreakpoints().size(), 2u);
}

TEST_F(Persistence, BreakpointsThatCannotBeAppliedWhenMadeLiveAreReportedOnce)
{
    ZEL_IN_OWN_PROCESS();
    for (const char* location : {"main.c:1", "main.c:2", "Accumulate"})
    {
        TdCodeBreakpoint* breakpoint = NewDriverCodeBreakpoint(Settings(location, 0));
        ASSERT_NE(breakpoint, nullptr) << location;
        ASSERT_TRUE(breakpoint->SetEnabled(true));
    }
    TheTableBreakpointServices().RefreshAllBreakpoints();
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);
    const std::string shown = Shown();
    const std::string warning = "Some breakpoints could not be set in the target";
    const size_t at = shown.find(warning);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.find(warning, at + 1), std::string::npos) << "once, whatever their number";
}

} // namespace
