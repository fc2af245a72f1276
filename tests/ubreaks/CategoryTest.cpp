// Categories as the kernel reaches them: registration by key, the standard categories' table,
// creating, deleting and loading breakpoints through the category callbacks, and driver exit.
#include "UbreaksSupport.h"

#include "breakpoints/DbpStandardBreakpoints.h"
#include "breakpoints/DbpUleBreakpoint.h"

#include "../common/ZelOwnProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace
{

// Fixture for category tests: SetUp presets the simulated driver at kFpCtrl, and Category casts
// the registry entry to the base category type.
class Categories : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        // The driver contents at kFpCtrl are set before any category in the test is created.
        driver.Fill(kFpCtrl, {6 << 4, 0, 0, 0});
    }
    Dbp::BreakpointCategoryBase* Category(const std::string& key)
    {
        // dynamic_cast gives null both when no category has the key and when the category found is
        // not a BreakpointCategoryBase.
        return dynamic_cast<Dbp::BreakpointCategoryBase*>(FindBreakpointCategory(key));
    }
};

// A factory that counts its Create calls and returns null; registered under a name that is already
// taken, its count shows whether it was used.
class NeverCreated final : public Dbp::BreakpointCategoryFactoryBase
{
public:
    DkUserBreakCategoryProvider* Create() override
    {
        ++calls;
        return nullptr;
    }
    int calls = 0;
};

TEST_F(Categories, TheFirstFactoryRegisteredUnderANameStays)
{
    ZEL_IN_OWN_PROCESS();
    // Static, so the registered factory stays alive after the test body returns.
    static NeverCreated late;
    RegisterBreakpointCategoryFactory(late, "zel_std_breakpoint_log");
    CreateBreakpointCategory("zel_std_breakpoint_log");
    // The standard log factory registered first is the one used, so late.calls stays 0 and the
    // category carries the standard id STD_LOG2.
    EXPECT_EQ(late.calls, 0);
    ASSERT_NE(Category("zel_std_breakpoint_log"), nullptr);
    EXPECT_EQ(Category("zel_std_breakpoint_log")->GetId(), "STD_LOG2");

    // A key with no factory behind it creates nothing.
    CreateBreakpointCategory("zel_std_breakpoint_no_such_kind");
    EXPECT_EQ(FindBreakpointCategory("zel_std_breakpoint_no_such_kind"), nullptr)
        << "an unknown name is ignored";
}

TEST_F(Categories, TheStandardCategoriesAnswerTheKernelFromTheirTable)
{
    ZEL_IN_OWN_PROCESS();
    // One row per standard key: the expected id, display-name string id, accepted access kinds,
    // mark icons, optional help tag and descriptor tag.
    struct Row
    {
        const char* key;
        const char* id;
        uint32_t nameText;
        std::vector<uint16_t> kinds;
        const char* icon;
        const char* disabledIcon;
        std::optional<std::string> help;
        const char* descriptorTag;
    };
    // Several keys share an id and a display name and differ only in their descriptor tag, such as
    // the code size and nosize pairs; the three data-log keys agree in every column.
    const Row rows[] = {
        {"zel_std_breakpoint_code_size",
         "STD_CODE2",
         25608,
         {1},
         "IDI_DBU_CODE_BP_MARK",
         "IDI_DBU_CODE_BP_MARK_DISABLED",
         "DBU_PAGE_CODE_BREAKPOINT",
         "LOC_ETC_SIZE_DESCRIPTOR"},
        {"zel_std_breakpoint_code_nosize",
         "STD_CODE2",
         25608,
         {1},
         "IDI_DBU_CODE_BP_MARK",
         "IDI_DBU_CODE_BP_MARK_DISABLED",
         "DBU_PAGE_CODE_BREAKPOINT",
         "LOC_ETC_NOSIZE_DESCRIPTOR"},
        {"zel_std_breakpoint_simple_code",
         "STD_SIMPLE_CODE2",
         25705,
         {1},
         "IDI_DBU_CODE_BP_MARK",
         "IDI_DBU_CODE_BP_MARK_DISABLED",
         std::nullopt,
         "LOC_ONLY_DESCRIPTOR"},
        {"zel_std_breakpoint_trace_start",
         "STD_TRACE_START2",
         25712,
         {1},
         "IDI_DBU_TRACE_START_BP_MARK",
         "IDI_DBU_TRACE_START_BP_MARK_DISABLED",
         "DBU_PAGE_TRACE_START_BREAKPOINT",
         "LOC_ONLY_DESCRIPTOR"},
        {"zel_std_breakpoint_trace_stop",
         "STD_TRACE_STOP2",
         25713,
         {1},
         "IDI_DBU_TRACE_STOP_BP_MARK",
         "IDI_DBU_TRACE_STOP_BP_MARK_DISABLED",
         "DBU_PAGE_TRACE_STOP_BREAKPOINT",
         "LOC_ONLY_DESCRIPTOR"},
        {"zel_std_breakpoint_data_size",
         "STD_DATA2",
         25616,
         {2, 3, 4},
         "IDI_DBU_DATA_BP_MARK",
         "IDI_DBU_DATA_BP_MARK_DISABLED",
         "DBU_PAGE_DATA_BREAKPOINT",
         "DATA_LOC_ETC_SIZE_DESCRIPTOR"},
        {"zel_std_breakpoint_data_nosize",
         "STD_DATA2",
         25616,
         {2, 3, 4},
         "IDI_DBU_DATA_BP_MARK",
         "IDI_DBU_DATA_BP_MARK_DISABLED",
         "DBU_PAGE_DATA_BREAKPOINT",
         "DATA_LOC_ETC_NOSIZE_DESCRIPTOR"},
        {"zel_std_breakpoint_data_imm",
         "STD_IMM2",
         25618,
         {},
         "DEFAULT",
         "DEFAULT",
         "DBU_PAGE_IMM_BREAKPOINT",
         "DATA_IMM_DESCRIPTOR"},
        {"zel_std_breakpoint_log",
         "STD_LOG2",
         25619,
         {1},
         "IDI_DBU_TRACE_BP_MARK",
         "IDI_DBU_TRACE_BP_MARK_DISABLED",
         "DBU_PAGE_TRACE_BREAKPOINT",
         "LOG_DESCRIPTOR"},
        {"zel_std_breakpoint_data_log",
         "STD_DATA_LOG",
         26046,
         {2, 3, 4},
         "DEFAULT",
         "DEFAULT",
         "DBU_PAGE_DATA_LOG_BREAKPOINT",
         "DATA_LOG_DESCRIPTOR"},
        {"zel_std_breakpoint_data_log_small",
         "STD_DATA_LOG",
         26046,
         {2, 3, 4},
         "DEFAULT",
         "DEFAULT",
         "DBU_PAGE_DATA_LOG_BREAKPOINT",
         "DATA_LOG_DESCRIPTOR"},
        {"zel_std_breakpoint_data_log_tiny",
         "STD_DATA_LOG",
         26046,
         {2, 3, 4},
         "DEFAULT",
         "DEFAULT",
         "DBU_PAGE_DATA_LOG_BREAKPOINT",
         "DATA_LOG_DESCRIPTOR"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.key);
        CreateBreakpointCategory(row.key);
        Dbp::BreakpointCategoryBase* category = Category(row.key);
        ASSERT_NE(category, nullptr);
        EXPECT_NE(category->GetCategoryHandle(), 0u) << "registered with the kernel";
        EXPECT_EQ(category->GetId(), row.id);
        EXPECT_EQ(category->GetDisplayName(), LoadStr(row.nameText));
        // Each kind from 0 to 5 is checked against the row, so a kind missing from the list must
        // be refused; the immediate data row, with an empty list, refuses all six.
        for (uint16_t kind = 0; kind <= 5; ++kind)
        {
            const bool accepted = std::find(row.kinds.begin(), row.kinds.end(), kind) != row.kinds.end();
            // Asked through the kernel's callback with the category's kernel object, the way the
            // kernel reaches it.
            EXPECT_EQ(Host().CategoryAcceptsAccessType(category->KernelObject(), kind), accepted) << kind;
        }
        EXPECT_EQ(Host().CategoryMarkIcon(category->KernelObject()), row.icon);
        EXPECT_EQ(Host().CategoryDisabledMarkIcon(category->KernelObject()), row.disabledIcon);
        EXPECT_EQ(category->GetHelpTag(), row.help);
        EXPECT_EQ(category->GetDescriptorTag(), row.descriptorTag);
        EXPECT_NE(Dbp::FindDescriptor2Page(row.descriptorTag), nullptr) << "every tag has its edit page";
    }
    // Lookup by id gives the same object as lookup by key, and an id no category has gives null;
    // the check uses STD_LOG2, which only one key carries.
    EXPECT_EQ(FindBreakpointCategoryById("STD_LOG2"), FindBreakpointCategory("zel_std_breakpoint_log"));
    EXPECT_EQ(FindBreakpointCategoryById("EMUL_NOTHING"), nullptr);
}

// A category that takes no location from the editor.
class NoToggleCategory final
    : public Dbp::NonUleBreakpointCategory<Dbp::LocOnlyDescriptor, Dbp::SimpleCodeBreakpoint>
{
public:
    std::string GetId() override { return "TEST_NO_TOGGLE"; }
    std::string GetDisplayName() override { return "No toggle"; }
    bool AcceptsKind(uint16_t kind) override { return kind == 1; }
    std::string GetDescriptorTag() override { return "LOC_ONLY_DESCRIPTOR"; }
};

TEST_F(Categories, ACategoryWithoutLocationCreationCreatesNothingAtALocation)
{
    ZEL_IN_OWN_PROCESS();
    NoToggleCategory category;
    // Instance() returns the live object of this category type, here the local one.
    EXPECT_EQ(NoToggleCategory::Instance(), &category);
    // Creating at a location returns handle 0 and makes no breakpoint, while the plain create
    // below does make one.
    EXPECT_EQ(Host().CategoryCreateBreakpointAt(category.KernelObject(), ParseUle("Accumulate"), 1), 0u);
    EXPECT_TRUE(AllBreakpoints().empty());
    const DkHandle fresh = Host().CategoryCreateBreakpoint(category.KernelObject());
    ASSERT_NE(fresh, 0u);
    // Breakpoint maps the handle to its user breakpoint, and deleting it through the same
    // category's callback succeeds.
    EXPECT_TRUE(Host().CategoryDeleteBreakpoint(category.KernelObject(), Breakpoint(fresh)->KernelObject()));
}

TEST_F(Categories, BreakpointsAreCreatedThroughTheKernelsCallbacks)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_code_size");
    Dbp::SetBreakpointSystemLive();
    // The count is taken after setup, so each later creation can be checked to add exactly one
    // notification.
    const size_t notifications = ChangeNotifications();

    // A breakpoint made without a location has the category's code-with-size type and starts
    // disabled.
    const DkHandle fresh = Host().CategoryCreateBreakpoint(CategoryObject("zel_std_breakpoint_code_size"));
    ASSERT_NE(fresh, 0u);
    Dbp::UserBreakpoint* byDefault = Breakpoint(fresh);
    ASSERT_NE(dynamic_cast<Dbp::CodeBreakpointWithSize*>(byDefault), nullptr);
    EXPECT_FALSE(byDefault->IsEnabled());
    EXPECT_EQ(ChangeNotifications(), notifications + 1);

    // Created at a location: its ULE keeps the expression as given, and its access type is kind 1.
    Dbp::UserBreakpoint* toggled = ToggleAt("zel_std_breakpoint_code_size", "Accumulate");
    ASSERT_NE(toggled, nullptr);
    EXPECT_EQ(ChangeNotifications(), notifications + 2);
    EXPECT_EQ(Host().BreakpointGetUle(toggled->KernelObject())->expression, "Accumulate");
    EXPECT_EQ(Host().BreakpointGetAccessType(toggled->KernelObject()), 1u);
    // Enabling through the kernel callback places one physical entry; the disabled default
    // breakpoint adds none, though both breakpoints are listed.
    EXPECT_TRUE(Host().BreakpointEnable(toggled->KernelObject(), 1));
    EXPECT_TRUE(Host().BreakpointIsEnabled(toggled->KernelObject()));
    EXPECT_EQ(PhysicalBreakEntries().size(), 1u);
    EXPECT_EQ(AllBreakpoints().size(), 2u);
}

TEST_F(Categories, DeletingAnEnabledBreakpointWithdrawsItFirst)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
    Dbp::SetBreakpointSystemLive();
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // Something else took the request out of the table: the withdrawal is refused, and the
    // breakpoint stays.
    auto& request =
        const_cast<PhysicalBreakRequest&>(*dynamic_cast<Dbp::UleBreakpointCore&>(*breakpoint).Requests()[0]);
    // The request is removed from the physical table behind the breakpoint's back, so the
    // deletion's own withdrawal finds nothing to remove.
    ASSERT_TRUE(RemovePhysicalRequest(request));
    // Deletion is refused when the withdrawal fails, which keeps the breakpoint enabled and
    // listed.
    EXPECT_FALSE(Host().CategoryDeleteBreakpoint(CategoryObject("zel_std_breakpoint_code_nosize"),
                                                 breakpoint->KernelObject()));
    EXPECT_EQ(AllBreakpoints().size(), 1u);
    EXPECT_TRUE(breakpoint->IsEnabled());

    // With the request back in the table, the withdrawal succeeds and the deletion goes through.
    ASSERT_TRUE(AddPhysicalRequest(request));
    const size_t notifications = ChangeNotifications();
    EXPECT_TRUE(Host().CategoryDeleteBreakpoint(CategoryObject("zel_std_breakpoint_code_nosize"),
                                                breakpoint->KernelObject()));
    EXPECT_TRUE(AllBreakpoints().empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_TRUE(driver.codeBreaks.empty());
    EXPECT_EQ(ChangeNotifications(), notifications + 2) << "the disable and the deletion";
}

// Another owner at the same address, asked during the dispatch, has a second thread delete the
// user breakpoint (as a host does while the run thread dispatches a hit): the breakpoint stays
// until the dispatch is over, so nobody asks a freed breakpoint.
class DeletesOnAnotherThread : public Dbp::BreakHandler
{
public:
    explicit DeletesOnAnotherThread(std::function<void()> deletion) : deletion_(std::move(deletion)) {}
    // Runs the deletion on a second thread and joins it, then records which breakpoints still
    // exist before it returns kResume to the dispatch.
    int32_t OnHit(int32_t) override
    {
        std::thread other(deletion_);
        other.join();
        breakpointsLeftInTheDispatch = AllBreakpointsNow();
        return Dbp::kResume;
    }
    // Set by the test to read the breakpoint list at the moment of the hit.
    std::function<std::vector<DkUserBreakpointBase*>()> AllBreakpointsNow;
    std::vector<DkUserBreakpointBase*> breakpointsLeftInTheDispatch;

private:
    std::function<void()> deletion_;
};

TEST_F(Categories, ABreakpointDeletedWhileAHitIsDispatchedGoesWhenTheDispatchEnds)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
    Dbp::SetBreakpointSystemLive();
    Dbp::UserBreakpoint* breakpoint = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    ASSERT_TRUE(breakpoint->SetEnabled(true));
    // The location the enabled breakpoint requested, so a second request can share it.
    const DkLocation at = dynamic_cast<Dbp::UleBreakpointCore&>(*breakpoint).Requests()[0]->location;

    bool deleted = false;
    DeletesOnAnotherThread host(
        [&]
        {
            deleted = Host().CategoryDeleteBreakpoint(CategoryObject("zel_std_breakpoint_code_nosize"),
                                                      breakpoint->KernelObject());
        });
    host.AllBreakpointsNow = [] { return AllBreakpoints(); };
    // A second owner at the same code address, so the hit also reaches this handler.
    PhysicalBreakRequest request;
    request.location = at;
    request.type = TdBreakType::Code;
    request.count = 1;
    request.owner = &host;
    request.name = "host";
    ASSERT_TRUE(AddPhysicalRequest(request));

    ResetBreakHits(0);
    // Dispatches a code hit at the shared address; the handler deletes the breakpoint from another
    // thread while the dispatch is still running.
    DispatchPhysicalHit(Code(at.address), 0);
    EXPECT_TRUE(deleted) << "the deletion is taken";
    EXPECT_EQ(host.breakpointsLeftInTheDispatch.size(), 1u) << "and carried out after the dispatch";
    EXPECT_TRUE(AllBreakpoints().empty());
    // Only the test's own request is left, and removing it empties the table.
    ASSERT_TRUE(RemovePhysicalRequest(request));
    EXPECT_TRUE(PhysicalBreakEntries().empty());
}

TEST_F(Categories, DriverExitDeletesEveryBreakpointOfEveryCategoryDisabledFirst)
{
    ZEL_IN_OWN_PROCESS();
    // Two categories and three breakpoints, two of them enabled; only the enabled ones hold
    // physical entries, so the count is 2.
    CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
    CreateBreakpointCategory("zel_std_breakpoint_log");
    Dbp::SetBreakpointSystemLive();
    ASSERT_TRUE(ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate")->SetEnabled(true));
    ASSERT_TRUE(ToggleAt("zel_std_breakpoint_code_nosize", "LoopBody")->SetEnabled(true));
    ASSERT_NE(ToggleAt("zel_std_breakpoint_log", "main"), nullptr);
    EXPECT_EQ(PhysicalBreakEntries().size(), 2u);

    // Destroying the categories deletes every breakpoint, empties the physical table and the
    // driver's code breaks, and unregisters each of the two categories with the kernel.
    DestroyBreakpointCategories();
    EXPECT_TRUE(AllBreakpoints().empty());
    EXPECT_TRUE(PhysicalBreakEntries().empty());
    EXPECT_TRUE(driver.codeBreaks.empty());
    EXPECT_EQ(FindBreakpointCategory("zel_std_breakpoint_log"), nullptr);
    EXPECT_EQ(kernel.Recorder().CountOf(DkKop_BreakCategory_Unregister), 2u);

    CreateBreakpointCategory("zel_std_breakpoint_log");
    EXPECT_NE(FindBreakpointCategory("zel_std_breakpoint_log"), nullptr) << "a new session creates it again";
}

TEST_F(Categories, ABreakpointLoadsFromItsStoredDescriptor)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_log");
    // A stored descriptor written out as text, to be loaded back through the category.
    Dbp::LogDescriptor stored;
    stored.location = "Accumulate";
    stored.condition = "g_calls == 3";
    stored.message = "third call";
    UxPerOStream out;
    ASSERT_TRUE(stored.Write(out));

    const size_t notifications = ChangeNotifications();
    UxPerIStream in(out.Text());
    // Load parses the record and creates the breakpoint without raising a change notification.
    Dbp::UserBreakpoint* loaded = Category("zel_std_breakpoint_log")->Load(in);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(ChangeNotifications(), notifications) << "the caller notifies once for the whole load";
    Dbp::LogDescriptor back;
    dynamic_cast<Dbp::LogBreakpoint*>(loaded)->GetDescriptor(back);
    EXPECT_TRUE(back == stored);
    EXPECT_EQ(AllBreakpoints().size(), 1u);
    UxPerOStream again;
    ASSERT_TRUE(loaded->WriteDescriptor(again));
    EXPECT_EQ(again.Text(), out.Text()) << "it stores what it was loaded from";

    // Half of the record cannot be parsed, so Load returns null and adds no breakpoint.
    UxPerIStream damaged(out.Text().substr(0, out.Text().size() / 2));
    EXPECT_EQ(Category("zel_std_breakpoint_log")->Load(damaged), nullptr);
    EXPECT_EQ(AllBreakpoints().size(), 1u) << "a damaged record creates nothing and costs nothing";
}

TEST_F(Categories, EditingABreakpointOfAnotherCategoryDoesNothing)
{
    ZEL_IN_OWN_PROCESS();
    CreateBreakpointCategory("zel_std_breakpoint_code_nosize");
    CreateBreakpointCategory("zel_std_breakpoint_data_nosize");
    Dbp::UserBreakpoint* code = ToggleAt("zel_std_breakpoint_code_nosize", "Accumulate");
    bool shown = false;
    // Any dialog shown would set the flag and be cancelled; the test expects no dialog.
    AfxSetModalUser(
        [&](CDialog&)
        {
            shown = true;
            return false;
        });
    const size_t notifications = ChangeNotifications();
    // The data category is asked to edit a code breakpoint: it returns false without opening its
    // dialog or notifying.
    EXPECT_FALSE(Host().CategoryEditBreakpoint(CategoryObject("zel_std_breakpoint_data_nosize"),
                                               code->KernelObject()));
    EXPECT_FALSE(shown);
    EXPECT_EQ(ChangeNotifications(), notifications);
    // Removes the modal hook installed above.
    AfxSetModalUser(nullptr);
}

} // namespace
