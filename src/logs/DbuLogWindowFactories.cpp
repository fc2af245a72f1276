/*
 * Builds one factory object per log window type and publishes it to the host. Each factory adds
 * itself to the list-model framework when made and removes itself when destroyed. The Register
 * functions make their factories as function-local statics, so a factory is made on the first call
 * that needs it and lives until statics are destroyed. Publishing gives a name listed in the
 * window-id table a host window specification, made once per name and kept in a static map, and
 * then registers the factory with the facade beside its neighbour names. A factory's model is made
 * on demand by a stored maker that holds copies of the provider's constructor arguments.
 */
#include "logs/DbuLogWindowFactories.h"

#include "logs/DbuDataLogWindowProvider.h"
#include "logs/DbuDataSumWindowProvider.h"
#include "logs/DbuEventLogWindowProvider.h"
#include "logs/DbuEventSumWindowProvider.h"
#include "logs/DbuStateBreakWindowProvider.h"
#include "logs/DbuStateLogWindowProvider.h"
#include "logs/DbuStateSumWindowProvider.h"
#include "mfc/DfListWindows.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace
{

// A log window's factory: its name, its title's text id and how a window is made.
class DbuLogWindowFactory final : public UxListModelFactory
{
public:
    // Adds itself to the framework's factories once its members are set, so the name, title and
    // maker can be answered from then on.
    DbuLogWindowFactory(std::string name, uint32_t titleId, std::function<UxListModel2*()> make)
        : name_(std::move(name)), titleId_(titleId), make_(std::move(make))
    {
        UxAddListModelFactory(this);
    }
    ~DbuLogWindowFactory() override { UxRemoveListModelFactory(this); }
    // Copies are deleted because each object adds and removes its own address.
    DbuLogWindowFactory(const DbuLogWindowFactory&) = delete;
    DbuLogWindowFactory& operator=(const DbuLogWindowFactory&) = delete;

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return LoadStr(titleId_); }
    // Hands back whatever the maker returns, which is null when the nothrow allocation fails.
    UxListModel2* CreateModel() override { return make_(); }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }

private:
    std::string name_;
    uint32_t titleId_;
    std::function<UxListModel2*()> make_;
};

template <class Window, typename... Arguments> std::function<UxListModel2*()> Maker(Arguments... arguments)
{
    // The arguments are copied into the lambda, so every model made later gets the same values;
    // for example, Maker<DbuStateLogWindowProvider>(true) makes each new provider with true.
    return [arguments...]() -> UxListModel2* { return new (std::nothrow) Window(arguments...); };
}

// The host's window id of each log window type.
struct DbuLogWindowIdRow
{
    const char* name;
    int32_t windowId;
};

// Only names listed here get a host window specification; a name not listed is still registered
// with the facade.
constexpr DbuLogWindowIdRow kDbuLogWindowIds[] = {
    {"DRIVER_EVENT_LOG", 37453}, {"DRIVER_EVENT_STAT", 37454},    {"DRIVER_DATA_LOG", 37435},
    {"DRIVER_DATA_STAT", 37436}, {"DRIVER_INTERRUPT_LOG", 37437}, {"DRIVER_INTERRUPT_STAT", 37438},
    {"DRIVER_STATE_LOG", 37462}, {"DRIVER_STATE_STAT", 37463},    {"DRIVER_STATE_BREAK", 37468},
};
constexpr int32_t kDbuLogWindowPosition = 3;

// Specifies the factory's window type to the host, once, and registers the factory with the
// facade beside the windows it prefers to be placed with.
void DbuPublishLogWindow(DbuLogWindowFactory& factory, const std::vector<std::string>& neighbours)
{
    // The framework's table comes first, so that the descriptions leave it before it goes.
    UxListWindowFactory2::Find({});
    // Specifications stay here, one per name, for as long as statics live.
    static std::map<std::string, std::unique_ptr<UxListWinFactorySpec>> specs;
    const std::string name = factory.GetName();
    // A name absent from the table gets no specification, and a name already in the map is
    // skipped, so publishing the same factory again makes no second one.
    for (const DbuLogWindowIdRow& row : kDbuLogWindowIds)
        if (name == row.name && !specs.count(name))
            specs.emplace(name, std::make_unique<UxListWinFactorySpec>(
                                    name, row.windowId, "", GetResourceModule(), kDbuLogWindowPosition));
    DfRegisterListModelFactory(&factory, &neighbours);
}

// One list shared by the event and data windows, built on first use and returned by reference so
// every caller passes the same object.
const std::vector<std::string>& DbuLogDataNeighbours()
{
    static const std::vector<std::string> names{"DRIVER_DATA_LOG", "DRIVER_DATA_STAT", "DRIVER_POWER_LOG"};
    return names;
}

} // namespace

bool DbuLogWindowsWanted()
{
    return UxUsingModeIsGUI() || UxUsingModeIsTesting();
}

void DbuRegisterEventLogWindows()
{
    // The factory is made and registered with the framework on the first call only; later calls
    // publish the same object again.
    static DbuLogWindowFactory log("DRIVER_EVENT_LOG", 25923, Maker<DbuEventLogWindowProvider>());
    static DbuLogWindowFactory summary("DRIVER_EVENT_STAT", 25929, Maker<DbuEventSumWindowProvider>());
    DbuPublishLogWindow(log, DbuLogDataNeighbours());
    DbuPublishLogWindow(summary, DbuLogDataNeighbours());
}

void DbuRegisterDataLogWindows()
{
    static DbuLogWindowFactory log("DRIVER_DATA_LOG", 25790, Maker<DbuDataLogWindowProvider>());
    static DbuLogWindowFactory summary("DRIVER_DATA_STAT", 25791, Maker<DbuDataSumWindowProvider>());
    DbuPublishLogWindow(log, DbuLogDataNeighbours());
    DbuPublishLogWindow(summary, DbuLogDataNeighbours());
}

void DbuRegisterStateLogWindows(bool interrupt, bool breaks)
{
    // The interrupt windows use the state providers constructed with true, and this branch returns
    // before the state-break check, so no state-break window is registered for the interrupt log.
    if (interrupt)
    {
        static DbuLogWindowFactory log("DRIVER_INTERRUPT_LOG", 25792, Maker<DbuStateLogWindowProvider>(true));
        static DbuLogWindowFactory summary("DRIVER_INTERRUPT_STAT", 25793,
                                           Maker<DbuStateSumWindowProvider>(true));
        static const std::vector<std::string> neighbours{"DRIVER_INTERRUPT_LOG", "DRIVER_INTERRUPT_STAT",
                                                         "DRIVER_INTERRUPT_STATUS",
                                                         "DRIVER_INTERRUPT_FORCED"};
        DbuPublishLogWindow(log, neighbours);
        DbuPublishLogWindow(summary, neighbours);
        return;
    }
    // These statics are distinct from the interrupt branch's, so calls with both values of
    // interrupt keep both sets of factories alive.
    static DbuLogWindowFactory log("DRIVER_STATE_LOG", 26030, Maker<DbuStateLogWindowProvider>(false));
    static DbuLogWindowFactory summary("DRIVER_STATE_STAT", 26031, Maker<DbuStateSumWindowProvider>(false));
    static const std::vector<std::string> neighbours{"DRIVER_STATE_LOG", "DRIVER_STATE_STAT",
                                                     "DRIVER_STATE_BREAK"};
    DbuPublishLogWindow(log, neighbours);
    DbuPublishLogWindow(summary, neighbours);
    if (breaks)
    {
        // Made only by a call with breaks set; it shares the state windows' neighbour list.
        static DbuLogWindowFactory stateBreak("DRIVER_STATE_BREAK", 26082,
                                              Maker<DbuStateBreakWindowProvider>());
        DbuPublishLogWindow(stateBreak, neighbours);
    }
}
