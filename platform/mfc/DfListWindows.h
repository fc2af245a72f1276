#pragma once
// The list-window half of the facade: a list-model factory is published to whichever front end
// the host runs, and its windows are opened by type name from any thread.
//
// In the native IDE and in a test run the host makes the windows itself, from a window factory
// that joins the model factory to its type's window description. Behind a front end apart
// from the host each factory is published as a list-window service, and a window is opened by
// asking the front end to display the matching view. The host mode is asked at each call; a host
// that reports both gets both.
#include "norfra/UxListModelFactory.h"
#include "veskservices/VksHostServices.h"

#include <memory>
#include <string>
#include <vector>

class VksFlatListWindowService;
class VksTreeListWindowService;
class UxListModel2;

// Base of the driver's list-model factories: announced to the host under its window type name
// for exactly as long as the object lives. A second factory under a name already announced is not
// announced (Announced answers false) and cannot be registered.
class DfListModelFactory : public UxListModelFactory
{
public:
    explicit DfListModelFactory(std::string typeName);
    ~DfListModelFactory() override;
    DfListModelFactory(const DfListModelFactory&) = delete;
    DfListModelFactory& operator=(const DfListModelFactory&) = delete;

    std::string GetName() const override { return typeName_; }
    bool Announced() const { return announced_; }

private:
    std::string typeName_;
    bool announced_;
};

// The ids a window type N is known by behind a front end apart from the host.
std::string DfListWindowServiceId(const std::string& typeName);  // "com.zel.vesk.listwindow.N.service"
std::string DfListWindowProviderId(const std::string& typeName); // the service id + ".provider"
std::string DfListWindowViewId(const std::string& typeName); // "com.zel.ide.debugger.listwindow.ui.N.view"

// Registers the factory under its type name, `names` (may be null) being the window types next to
// which the host prefers to place its windows. In the native IDE and in a test run the host gets a
// window factory for it (none when the type has no window description); behind a front end the
// factory is published as a list-window service. Refused (false, nothing registered) for a null
// factory, a factory the host does not know under its name, or a name registered before.
bool DfRegisterListModelFactory(UxListModelFactory* factory, const std::vector<std::string>* names);

// Opens the window of that type. In the native IDE, in a test run and in a command-line run (whose
// windows are the framework's, which the host prints) a caller on the user-interface
// thread (or before any thread runs it) opens it at once; any other thread hands the opening to the
// user-interface thread's idle executor and returns without waiting. Behind a front end the front
// end is asked to display its view. False, nothing done, when no window of that name is
// registered.
bool DfShowListWindow(const std::string& name);

// Publishes a list-model factory as a list-window service: the service is made on the host's first
// request, over a new model of the factory, flat when the model is flat (else tree), and shown
// under the factory's title. A factory whose model is neither yields no service, and the next
// request tries again.
class VksListWindowServiceProvider : public VksServiceProvider
{
public:
    VksListWindowServiceProvider(UxListModelFactory* factory, std::string serviceId);
    ~VksListWindowServiceProvider() override;

    DkService* GetService() override;
    const std::string& ServiceId() const { return serviceId_; }

private:
    DkService* service_ = nullptr;
    std::unique_ptr<VksTreeListWindowService> treeService_;
    std::unique_ptr<VksFlatListWindowService> flatService_;
    UxListModelFactory* factory_;
    std::string serviceId_;
    UxListModel2* model_ = nullptr; // the model the service reads, kept while the provider lives
};
