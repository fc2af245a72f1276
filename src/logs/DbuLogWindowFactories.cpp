#include "logs/DbuLogWindowFactories.h"

#include "logs/DbuDataLogWindow.h"
#include "logs/DbuDataSumWindow.h"
#include "logs/DbuEventLogWindow.h"
#include "logs/DbuEventSumWindow.h"
#include "logs/DbuStateBreakWindow.h"
#include "logs/DbuStateLogWindow.h"
#include "logs/DbuStateSumWindow.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <functional>
#include <new>
#include <utility>

namespace
{

// A log window's factory: its name, its title's text id and how a window is made.
class DbuLogWindowFactory final : public UxListModelFactory
{
public:
    DbuLogWindowFactory(std::string name, uint32_t titleId, std::function<UxListModel2*()> make)
        : name_(std::move(name)), titleId_(titleId), make_(std::move(make))
    {
        UxAddListModelFactory(this);
    }
    ~DbuLogWindowFactory() override { UxRemoveListModelFactory(this); }
    DbuLogWindowFactory(const DbuLogWindowFactory&) = delete;
    DbuLogWindowFactory& operator=(const DbuLogWindowFactory&) = delete;

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return LoadStr(titleId_); }
    UxListModel2* CreateModel() override { return make_(); }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }

private:
    std::string name_;
    uint32_t titleId_;
    std::function<UxListModel2*()> make_;
};

template <class Window, typename... Arguments> std::function<UxListModel2*()> Maker(Arguments... arguments)
{
    return [arguments...]() -> UxListModel2* { return new (std::nothrow) Window(arguments...); };
}

} // namespace

bool DbuLogWindowsWanted()
{
    return UxUsingModeIsGUI() || UxUsingModeIsTesting();
}

void DbuRegisterEventLogWindows()
{
    static DbuLogWindowFactory log("DRIVER_EVENT_LOG", 25923, Maker<DbuEventLogWindow>());
    static DbuLogWindowFactory summary("DRIVER_EVENT_STAT", 25929, Maker<DbuEventSumWindow>());
}

void DbuRegisterDataLogWindows()
{
    static DbuLogWindowFactory log("DRIVER_DATA_LOG", 25790, Maker<DbuDataLogWindow>());
    static DbuLogWindowFactory summary("DRIVER_DATA_STAT", 25791, Maker<DbuDataSumWindow>());
}

void DbuRegisterStateLogWindows(bool interrupt, bool breaks)
{
    if (interrupt)
    {
        static DbuLogWindowFactory log("DRIVER_INTERRUPT_LOG", 25792, Maker<DbuStateLogWindow>(true));
        static DbuLogWindowFactory summary("DRIVER_INTERRUPT_STAT", 25793, Maker<DbuStateSumWindow>(true));
        return;
    }
    static DbuLogWindowFactory log("DRIVER_STATE_LOG", 26030, Maker<DbuStateLogWindow>(false));
    static DbuLogWindowFactory summary("DRIVER_STATE_STAT", 26031, Maker<DbuStateSumWindow>(false));
    if (breaks)
        static DbuLogWindowFactory stateBreak("DRIVER_STATE_BREAK", 26082, Maker<DbuStateBreakWindow>());
}
