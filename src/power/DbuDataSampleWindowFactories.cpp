// The factories of the data-sample list and set-up windows and their window descriptions, made by
// the first registration and kept until the library is unloaded.
#include "mfc/DfListWindows.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "power/DbuDataSampleManager.h"
#include "power/DbuDataSampleSetupWindowProvider.h"
#include "power/DbuDataSampleTexts.h"
#include "power/DbuDataSampleWindowProvider.h"
#include "power/DbuPowerWindowTables.h"
#include "runtime/ResString.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{

// The list window's factory, made directly on the host's base.
class DbuDataSampleFactory final : public UxListModelFactory
{
public:
    DbuDataSampleFactory() { UxAddListModelFactory(this); }
    ~DbuDataSampleFactory() override { UxRemoveListModelFactory(this); }
    DbuDataSampleFactory(const DbuDataSampleFactory&) = delete;
    DbuDataSampleFactory& operator=(const DbuDataSampleFactory&) = delete;

    std::string GetName() const override { return DbuDataSampleWindowProvider::kTypeName; }
    std::string GetTitle() const override { return LoadStr(DbuDataSampleText::kListTitle); }
    UxListModel2* CreateModel() override { return new (std::nothrow) DbuDataSampleWindowProvider(); }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
};

// The set-up window's factory, which the facade announces.
class DbuSataSampleSetupFactory final : public DfListModelFactory
{
public:
    DbuSataSampleSetupFactory() : DfListModelFactory(DbuDataSampleSetupWindowProvider::kTypeName) {}

    std::string GetTitle() const override { return LoadStr(DbuDataSampleText::kSetupTitle); }
    UxListModel2* CreateModel() override { return new (std::nothrow) DbuDataSampleSetupWindowProvider(); }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
};

} // namespace

void DbuRegisterDataSampleWindows()
{
    // The framework's table first, so that the descriptions leave it before it goes.
    UxListWindowFactory2::Find({});
    static DbuSataSampleSetupFactory setup;
    static DbuDataSampleFactory list;
    static std::vector<std::unique_ptr<UxListWinFactorySpec>> specs;
    if (specs.empty())
        for (const char* name :
             {DbuDataSampleSetupWindowProvider::kTypeName, DbuDataSampleWindowProvider::kTypeName})
            specs.push_back(std::make_unique<UxListWinFactorySpec>(
                name, DbuPowerWindowId(name), "", GetResourceModule(), kDbuPowerWindowPosition));
    static const std::vector<std::string> neighbours{"DRIVER_DATA_SAMPLE_SETUP", "DRIVER_DATA_SAMPLE",
                                                     "DRIVER_DATA_LOG", "DRIVER_POWER_SAMPLE"};
    DfRegisterListModelFactory(&setup, &neighbours);
    DfRegisterListModelFactory(&list, &neighbours);
}
