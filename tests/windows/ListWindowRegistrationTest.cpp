// Publishing the driver's list-model factories to the host's front ends, and opening their
// windows from any thread.
#include "SampleFactories.h"

#include "../common/ZelOwnProcess.h"

#include "mfc/DfDialogs.h"
#include "mfc/DfHostServices.h"
#include "mfc/DfListWindows.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "veskservices/VksDialogService.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostServices.h"
#include "veskservices/VksListWindowServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Chooses what CreateModel builds: Flat gives a SampleFlatWindow, Tree a FilledTreeWindow, and
// None gives no model at all, which lets a test see a factory asked again.
enum class SampleModel
{
    Flat,
    Tree,
    None,
};

// A list-model factory whose title is its name after "Title of ". It counts every CreateModel call
// in modelsMade, so tests can tell whether a service kept its model or asked for another.
class SampleListFactory : public DfListModelFactory
{
public:
    SampleListFactory(std::string name, SampleModel model)
        : DfListModelFactory(std::move(name)), model_(model)
    {
    }

    std::string GetTitle() const override { return "Title of " + GetName(); }
    UxListModel2* CreateModel() override
    {
        // Counts before choosing, so a call that returns nullptr for SampleModel::None still
        // counts: two failed calls leave modelsMade at 2.
        ++modelsMade;
        switch (model_)
        {
        case SampleModel::Flat:
            return new SampleFlatWindow;
        case SampleModel::Tree:
            return new FilledTreeWindow;
        default:
            return nullptr;
        }
    }
    // Answers nullptr for every model kind.
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }

    int modelsMade = 0;

private:
    SampleModel model_;
};

// On success the result is whatever FindHostService left in found for the service id of typeName,
// and on failure it is nullptr. Service picks whether the flat or the tree service type is asked
// for.
template <class Service> Service* FoundService(const std::string& typeName)
{
    Service* found = nullptr;
    return FindHostService(found, DfListWindowServiceId(typeName).c_str()) ? found : nullptr;
}

// TearDown closes every list window and puts the global using mode back to Batch, so the mode one
// test sets does not carry over into the next.
class ListWindowRegistration : public ::testing::Test
{
protected:
    void TearDown() override
    {
        UxCloseAllListWindows();
        UxSetUsingMode(UxUsingMode::Batch);
    }
};

} // namespace

// All three ids wrap the type name in fixed text. The provider id is the service id with
// ".provider" added.
TEST(ListWindowIds, ATypeIsKnownByItsServiceProviderAndViewIds)
{
    EXPECT_EQ(DfListWindowServiceId("MEMORY_USAGE_SAMPLE"),
              "com.zel.vesk.listwindow.MEMORY_USAGE_SAMPLE.service");
    EXPECT_EQ(DfListWindowProviderId("MEMORY_USAGE_SAMPLE"),
              "com.zel.vesk.listwindow.MEMORY_USAGE_SAMPLE.service.provider");
    EXPECT_EQ(DfListWindowViewId("MEMORY_USAGE_SAMPLE"),
              "com.zel.ide.debugger.listwindow.ui.MEMORY_USAGE_SAMPLE.view");
}

TEST_F(ListWindowRegistration, EachFrontEndGetsItsKindAndAHostWithBothGetsBoth)
{
    ZEL_IN_OWN_PROCESS();
    // One row per host mode. windowFactory says whether a native window factory must exist, and
    // service says whether a flat or tree service must be published.
    struct Case
    {
        UxUsingMode mode;
        const char* name;
        SampleModel model;
        bool windowFactory;
        bool service;
    };
    // Read down the table: IDE and Testing get only a window factory, Eclipse only a service,
    // IDEAndFrontend both, and Batch neither, though every row registers a spec and a factory.
    const Case cases[] = {
        {UxUsingMode::IDE, "SAMPLE_IDE", SampleModel::Flat, true, false},
        {UxUsingMode::Testing, "SAMPLE_TESTING", SampleModel::Flat, true, false},
        {UxUsingMode::Eclipse, "SAMPLE_REMOTE_FLAT", SampleModel::Flat, false, true},
        {UxUsingMode::Eclipse, "SAMPLE_REMOTE_TREE", SampleModel::Tree, false, true},
        {UxUsingMode::IDEAndFrontend, "SAMPLE_BOTH", SampleModel::Flat, true, true},
        {UxUsingMode::Batch, "SAMPLE_BATCH", SampleModel::Flat, false, false},
    };
    // Specs and factories stay in these vectors until the test ends, because the registered window
    // factory refers back to the very factory object, which is checked below by address.
    std::vector<std::unique_ptr<UxListWinFactorySpec>> specs;
    std::vector<std::unique_ptr<SampleListFactory>> factories;
    // Pre-incremented before each spec, so the six rows get ids 37441 to 37446, and the
    // comparisons below use the id this row just took.
    int32_t windowId = 37440;
    for (const Case& row : cases)
    {
        SCOPED_TRACE(row.name);
        UxSetUsingMode(row.mode);
        specs.push_back(std::make_unique<UxListWinFactorySpec>(row.name, ++windowId, "", nullptr, 3));
        factories.push_back(std::make_unique<SampleListFactory>(row.name, row.model));
        // The neighbour list handed to registration includes the row's own name, and the window
        // factory must report exactly this list back.
        const std::vector<std::string> neighbours{row.name, "SAMPLE_IDE"};
        ASSERT_TRUE(DfRegisterListModelFactory(factories.back().get(), &neighbours));
        // Runs after each registration and before the lookups below, as every test here does
        // before looking for a service.
        VksCollectProviderServices();

        // Checked in every mode: the spec's id is known for the name even in Eclipse and Batch,
        // where no window factory exists.
        EXPECT_EQ(UxListWindowIdOf(row.name), std::optional<int32_t>(windowId));
        UxListWindowFactory2* windowFactory = UxListWindowFactory2::Find(row.name);
        EXPECT_EQ(windowFactory != nullptr, row.windowFactory);
        if (windowFactory)
        {
            EXPECT_EQ(windowFactory->WindowId(), windowId);
            EXPECT_EQ(&windowFactory->ModelFactory(), factories.back().get());
            EXPECT_EQ(windowFactory->Neighbours(), neighbours);
        }
        // Both service types are looked up, because the next checks require the tree service
        // exactly for Tree rows that publish a service.
        auto* flat = FoundService<VksFlatListWindowService>(row.name);
        auto* tree = FoundService<VksTreeListWindowService>(row.name);
        EXPECT_EQ(flat != nullptr || tree != nullptr, row.service);
        EXPECT_EQ(tree != nullptr, row.service && row.model == SampleModel::Tree);
        if (flat)
        {
            EXPECT_STREQ(flat->GetProviderId(), DfListWindowProviderId(row.name).c_str());
            EXPECT_EQ(flat->DisplayName(), std::string("Title of ") + row.name);
            // The published service already holds a model, so its factory's CreateModel has run by
            // this point.
            EXPECT_NE(flat->GetModel(), nullptr);
        }
    }
}

TEST_F(ListWindowRegistration, AServiceIsMadeOnceAndAFactoryWithoutAModelIsAskedAgain)
{
    ZEL_IN_OWN_PROCESS();
    // Eclipse mode, so a provider can build a service. The factories are declared before their
    // providers and so outlive them.
    UxSetUsingMode(UxUsingMode::Eclipse);
    SampleListFactory flat("SAMPLE_ONCE", SampleModel::Flat);
    VksListWindowServiceProvider provider(&flat, DfListWindowServiceId("SAMPLE_ONCE"));
    DkService* first = provider.GetService();
    ASSERT_NE(first, nullptr);
    // Two GetService calls with one CreateModel between them show the first service is kept and
    // handed out again.
    EXPECT_EQ(provider.GetService(), first);
    EXPECT_EQ(flat.modelsMade, 1);
    EXPECT_STREQ(first->GetServiceTypeId(), "com.zel.vesk.listwindow.SAMPLE_ONCE.service");
    EXPECT_STREQ(first->GetProviderId(), "com.zel.vesk.listwindow.SAMPLE_ONCE.service.provider");

    SampleListFactory empty("SAMPLE_NO_MODEL", SampleModel::None);
    VksListWindowServiceProvider emptyProvider(&empty, DfListWindowServiceId("SAMPLE_NO_MODEL"));
    // With no model there is no service and nothing is kept, so the second call asks the factory
    // again, which leaves modelsMade at 2.
    EXPECT_EQ(emptyProvider.GetService(), nullptr);
    EXPECT_EQ(emptyProvider.GetService(), nullptr);
    EXPECT_EQ(empty.modelsMade, 2) << "a provider that gave no service is asked again";
}

TEST_F(ListWindowRegistration, ANameRegisteredTwiceIsRefusedAndLeavesTheFirstAlone)
{
    ZEL_IN_OWN_PROCESS();
    UxSetUsingMode(UxUsingMode::IDEAndFrontend);
    // Gives the name a window id, so in IDEAndFrontend mode a window factory exists next to the
    // service, as the title check below relies on.
    UxListWinFactorySpec spec("SAMPLE_TWICE", 37470, "", nullptr, 3);
    SampleListFactory first("SAMPLE_TWICE", SampleModel::Flat);
    // Announced is true for this first factory under the name; the second factory below, built
    // with the same name, reports false.
    ASSERT_TRUE(first.Announced());
    ASSERT_TRUE(DfRegisterListModelFactory(&first, nullptr));
    // One provider is made for the one accepted registration. The later call counts none, so the
    // refused registrations add nothing.
    EXPECT_EQ(VksCollectProviderServices(), 1u);
    auto* service = FoundService<VksFlatListWindowService>("SAMPLE_TWICE");
    ASSERT_NE(service, nullptr);

    EXPECT_FALSE(DfRegisterListModelFactory(&first, nullptr)) << "the same factory again";
    SampleListFactory second("SAMPLE_TWICE", SampleModel::Tree);
    EXPECT_FALSE(second.Announced()) << "the host keeps the first factory under the name";
    EXPECT_FALSE(DfRegisterListModelFactory(&second, nullptr));
    // A null factory is refused as well.
    EXPECT_FALSE(DfRegisterListModelFactory(nullptr, nullptr));

    EXPECT_EQ(VksCollectProviderServices(), 0u) << "no second provider was made";
    // The service, the window factory and the name lookup all still answer with the first factory,
    // though the second was built with a Tree model.
    EXPECT_EQ(FoundService<VksFlatListWindowService>("SAMPLE_TWICE"), service);
    EXPECT_EQ(UxListWindowFactory2::Find("SAMPLE_TWICE")->ModelFactory().GetTitle(), first.GetTitle());
    EXPECT_EQ(UxFindListModelFactory("SAMPLE_TWICE"), &first);
}

TEST_F(ListWindowRegistration, ATypeWithoutADescriptionIsStillPublishedBehindAFrontEnd)
{
    ZEL_IN_OWN_PROCESS();
    UxSetUsingMode(UxUsingMode::IDEAndFrontend);
    // No UxListWinFactorySpec is declared for this name, so there is no window id and no window
    // factory, yet the service is still published.
    SampleListFactory factory("SAMPLE_UNSPECIFIED", SampleModel::Flat);
    EXPECT_TRUE(DfRegisterListModelFactory(&factory, nullptr));
    VksCollectProviderServices();
    EXPECT_FALSE(UxListWindowIdOf("SAMPLE_UNSPECIFIED").has_value());
    EXPECT_EQ(UxListWindowFactory2::Find("SAMPLE_UNSPECIFIED"), nullptr)
        << "the host makes no window factory";
    EXPECT_NE(FoundService<VksFlatListWindowService>("SAMPLE_UNSPECIFIED"), nullptr);
}

TEST_F(ListWindowRegistration, AWorkerAsksForAWindowAndTheUserInterfaceThreadOpensIt)
{
    ZEL_IN_OWN_PROCESS();
    // IDE mode, where the window is opened natively rather than through a front end.
    UxSetUsingMode(UxUsingMode::IDE);
    SampleListFactory factory("SAMPLE_SHOWN", SampleModel::Flat);
    ASSERT_TRUE(DfRegisterListModelFactory(&factory, nullptr));
    UxPumpUiQueue(); // this thread runs the user-interface queue

    std::atomic<bool> asked{false};
    // From a thread other than the pumping one, DfShowListWindow only queues the opening and
    // returns true. The window exists only after the next pump, which runs exactly that one item.
    std::thread worker([&] { asked = DfShowListWindow("SAMPLE_SHOWN"); });
    worker.join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(UxFindListWindow("SAMPLE_SHOWN"), nullptr) << "the worker did not wait for the window";
    EXPECT_EQ(UxPumpUiQueue(), 1u);
    EXPECT_NE(UxFindListWindow("SAMPLE_SHOWN"), nullptr);

    // Called on the pumping thread, the same request opens the window before it returns, with
    // nothing queued.
    UxCloseListWindow("SAMPLE_SHOWN");
    EXPECT_TRUE(DfShowListWindow("SAMPLE_SHOWN"));
    EXPECT_NE(UxFindListWindow("SAMPLE_SHOWN"), nullptr) << "the user-interface thread opens it at once";

    // An unknown name is refused on the calling thread, so asked turns false and the queue stays
    // empty.
    std::thread unknown([&] { asked = DfShowListWindow("NO_SUCH_WINDOW"); });
    unknown.join();
    EXPECT_FALSE(asked) << "an unknown window is refused";
    EXPECT_EQ(UxPumpUiQueue(), 0u) << "and nothing was queued for it";
}

TEST_F(ListWindowRegistration, BehindAFrontEndAWindowIsOpenedAsItsView)
{
    ZEL_IN_OWN_PROCESS();
    UxSetUsingMode(UxUsingMode::Eclipse);
    // Behind a front end the request goes to the registered dialog service as one DisplayView call
    // naming the view id and the front end. The unknown name adds no call, so exactly one is
    // recorded.
    VksFrontendService frontend;
    VksDialogService dialogs;
    VksRegisterService(&frontend);
    VksRegisterService(&dialogs);
    SampleListFactory factory("MEMORY_USAGE_SAMPLE", SampleModel::Flat);
    ASSERT_TRUE(DfRegisterListModelFactory(&factory, nullptr));

    EXPECT_TRUE(DfShowListWindow("MEMORY_USAGE_SAMPLE"));
    EXPECT_FALSE(DfShowListWindow("NO_SUCH_WINDOW"));
    EXPECT_EQ(UxFindListWindow("MEMORY_USAGE_SAMPLE"), nullptr) << "no native window behind a front end";
    const auto calls = dialogs.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "DisplayView");
    EXPECT_EQ(calls[0].frontend, &frontend);
    EXPECT_EQ(calls[0].name, "com.zel.ide.debugger.listwindow.ui.MEMORY_USAGE_SAMPLE.view");
    // Both services are unregistered before the stack objects they point to are destroyed.
    VksUnregisterService(&dialogs);
    VksUnregisterService(&frontend);
}
