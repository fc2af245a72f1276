#include "mfc/DfListWindows.h"

#include "mfc/DfHostServices.h"
#include "norfra/UxDockWindows.h"
#include "norfra/UxIdleChoreExecutor.h"
#include "norfra/UxListModel2.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "veskservices/VksDialogService.h"
#include "veskservices/VksListWindowServices.h"

#include <map>
#include <mutex>

namespace
{

// What the facade registered per window type name: the host's window factory (native IDE and
// test runs), the service provider and the model factory it publishes (front end apart from the
// host). The model factories belong to their owners.
struct DfListWindowRegistry
{
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<UxListWindowFactory2>> windowFactories;
    std::map<std::string, std::unique_ptr<VksListWindowServiceProvider>> serviceProviders;
    std::map<std::string, UxListModelFactory*> modelFactories;

    bool Knows(const std::string& name) const
    {
        return windowFactories.count(name) || serviceProviders.count(name) || modelFactories.count(name);
    }
};

DfListWindowRegistry& ListWindowRegistry()
{
    // The framework's and the services' tables are made first, so that they are still there when
    // this registry's factories and providers withdraw from them at exit.
    static DfListWindowRegistry& registry = []() -> DfListWindowRegistry&
    {
        UxListWindowFactory2::Find({});
        VksRegisteredServices();
        static DfListWindowRegistry made;
        return made;
    }();
    return registry;
}

DfServiceCache& ListWindowServices()
{
    static DfServiceCache cache;
    return cache;
}

void ShowForTheHost(const std::string& name)
{
    DfShowListWindow(name);
}

// The host's requests to show a window take the driver's road.
[[maybe_unused]] const bool hostShowsTheDriversWay = (UxSetListWindowShower(&ShowForTheHost), true);

} // namespace

DfListModelFactory::DfListModelFactory(std::string typeName)
    : typeName_(std::move(typeName)), announced_(UxAddListModelFactory(this, typeName_))
{
}

DfListModelFactory::~DfListModelFactory()
{
    if (announced_)
        UxRemoveListModelFactory(this);
}

std::string DfListWindowServiceId(const std::string& typeName)
{
    return "com.zel.vesk.listwindow." + typeName + ".service";
}

std::string DfListWindowProviderId(const std::string& typeName)
{
    return DfListWindowServiceId(typeName) + ".provider";
}

std::string DfListWindowViewId(const std::string& typeName)
{
    return "com.zel.ide.debugger.listwindow.ui." + typeName + ".view";
}

bool DfRegisterListModelFactory(UxListModelFactory* factory, const std::vector<std::string>* names)
{
    if (!factory)
        return false;
    const std::string name = factory->GetName();
    if (UxFindListModelFactory(name) != factory)
        return false;
    auto& registry = ListWindowRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (registry.Knows(name))
        return false;
    // Both halves are made before either is entered, so a refusal leaves nothing behind.
    std::unique_ptr<UxListWindowFactory2> windowFactory;
    if (UxUsingModeIsVT() || UxUsingModeIsTesting())
        windowFactory = UxMakeListWindowFactory(factory, names);
    std::unique_ptr<VksListWindowServiceProvider> provider;
    if (UxUsingModeIsEclipse())
        provider = std::make_unique<VksListWindowServiceProvider>(factory, DfListWindowServiceId(name));
    if (windowFactory)
        registry.windowFactories.emplace(name, std::move(windowFactory));
    if (provider)
    {
        registry.serviceProviders.emplace(name, std::move(provider));
        registry.modelFactories.emplace(name, factory);
    }
    return true;
}

bool DfShowListWindow(const std::string& name)
{
    bool remote = false;
    {
        auto& registry = ListWindowRegistry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        remote = registry.serviceProviders.count(name) != 0;
    }
    const bool native = UxFindListModelFactory(name) || UxPersistentDockWndFactory::Find(name);
    if (!native && !remote)
        return false;
    // A command-line host has no front end of its own: its windows are the framework's, which it
    // prints, as the native IDE's are.
    const bool nativeHost = UxUsingModeIsVT() || UxUsingModeIsTesting() || !UxUsingModeIsEclipse();
    if (nativeHost)
    {
        if (!UxIsUiThread())
            Ux::AsyncWorker::IdleChoreExecutor::InstancePtr()->Submit(
                [name] { UxDesktop::Instance().CreateWnd(name, true); }, nullptr);
        else
            UxDesktop::Instance().CreateWnd(name, true);
    }
    if (UxUsingModeIsEclipse())
    {
        DfServiceCache& services = ListWindowServices();
        if (services.Ensure())
            services.Dialogs()->DisplayView(services.Frontend(), DfListWindowViewId(name));
    }
    return true;
}

VksListWindowServiceProvider::VksListWindowServiceProvider(UxListModelFactory* factory, std::string serviceId)
    : factory_(factory), serviceId_(std::move(serviceId))
{
}

VksListWindowServiceProvider::~VksListWindowServiceProvider()
{
    if (service_)
        VksUnregisterService(service_);
    treeService_.reset();
    flatService_.reset();
    if (model_)
        model_->Detach();
}

DkService* VksListWindowServiceProvider::GetService()
{
    if (service_ || !factory_)
        return service_;
    const std::string providerId = serviceId_ + ".provider";
    UxListModel2* model = factory_->CreateModel();
    if (!model)
        return nullptr;
    const std::string title = factory_->GetTitle();
    if (UxTreeListModel* tree = model->IsTreeModel())
    {
        treeService_ = std::make_unique<VksTreeListWindowService>(tree, serviceId_, providerId, nullptr);
        treeService_->SetDisplayName(title);
        service_ = treeService_.get();
    }
    if (UxFlatListModel* flat = model->IsFlatModel())
    {
        flatService_ = std::make_unique<VksFlatListWindowService>(flat, serviceId_, providerId, nullptr);
        flatService_->SetDisplayName(title);
        service_ = flatService_.get();
    }
    if (!service_)
    {
        model->Detach();
        return nullptr;
    }
    model_ = model;
    return service_;
}
