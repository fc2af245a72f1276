#include "driver/TdJTagMainCmdHandler.h"

#include "driver/TdAccessLock.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdMenuTexts.h"
#include "driver/TdUserCommand.h"
#include "norfra/UxMenuResources.h"
#include "runtime/DbuMessages.h"
#include "runtime/GuiModule.h"
#include "runtime/ResString.h"
#include "runtime/UxMenuPart.h"

#include <iterator>
#include <string>
#include <vector>

namespace
{

// Subscriber codes the menu follows.
enum MenuNotification : uint8_t
{
    kMenuSessionStarted = 7,
    kMenuBreakpointsLoad = 10, // set-up is complete: the project's session is there
    kMenuPluginsUnloading = 12,
};

enum class MenuAction
{
    UserCommand,          // runs the user command of that name
    PrimaryTraceSettings, // enabled by the user command of that name
    ExtraTraceSettings,   // enabled by the user command of that name
    StepInterrupts,
    LeaveTargetRunning,
    SecureDevice,
    ReleaseOnGo,
};

struct MenuEntry
{
    uint32_t commandId;
    MenuAction action;
    const char* userCommand; // the user command that runs it or enables it; null for the switches
};

constexpr MenuEntry kEntries[] = {
    {56864, MenuAction::UserCommand, "OpenDlgWatchpoints"},
    {56865, MenuAction::UserCommand, "OpenDlgVectorCatch"},
    {56866, MenuAction::UserCommand, "OpenDlgEtmTraceSave"},
    {56867, MenuAction::PrimaryTraceSettings, "OpenDlgEtmTraceSettings"},
    {56868, MenuAction::UserCommand, "OpenDlgSwoConfig"},
    {56869, MenuAction::UserCommand, "OpenDlgSwoTraceSave"},
    {56870, MenuAction::StepInterrupts, nullptr},
    {56871, MenuAction::ExtraTraceSettings, "OpenDlgSwoTraceWinSettings"},
    {56872, MenuAction::LeaveTargetRunning, nullptr},
    {56873, MenuAction::SecureDevice, nullptr},
    {56874, MenuAction::ReleaseOnGo, nullptr},
};

// The menu resource: text ids and command ids in the order shown; 0 and 0 a separator.
struct MenuLayoutRow
{
    uint32_t textId;
    uint32_t commandId;
};

constexpr MenuLayoutRow kLayout[] = {
    {TdMenuText::Watchpoints, 56864},
    {TdMenuText::VectorCatch, 56865},
    {0, 0},
    {TdMenuText::TraceSettings, 56867},
    {TdMenuText::TraceSave, 56866},
    {0, 0},
    {TdMenuText::SwoConfig, 56868},
    {TdMenuText::SwoTraceWindowSettings, 56871},
    {TdMenuText::SwoTraceSave, 56869},
    {0, 0},
    {TdMenuText::StepInterruptsDisabled, 56870},
    {TdMenuText::LeaveTargetRunning, 56872},
    {TdMenuText::ReleaseOnGo, 56874},
    {TdMenuText::SecureDevice, 56873},
};

const MenuEntry* FindEntry(uint32_t commandId)
{
    for (const MenuEntry& entry : kEntries)
        if (entry.commandId == commandId)
            return &entry;
    return nullptr;
}

void RegisterMenuResource()
{
    std::vector<UxMenuItemResource> items;
    items.push_back({">" + LoadStr(TdMenuText::MenuTitle), 0});
    for (const MenuLayoutRow& row : kLayout)
        items.push_back({row.textId ? LoadStr(row.textId) : std::string(), row.commandId});
    items.push_back({"<", 0});
    UxRegisterMenuResource(TdJTagMainCmdHandler::kMenuResource, std::move(items));
}

// No guarded entry holds the exclusive class at the moment of asking: the lock's check, with
// nothing claimed.
bool NoEntryHoldsExclusive()
{
    TdAccessLock lock;
    return lock.Acquire(TdLockClass::Exclusive, 0) == 0;
}

bool ProbeDriverKind()
{
    const TdEmuTargetInfo* info = TargetInfo();
    return info && (info->driverType == TdDriverType::JLink || info->driverType == TdDriverType::StLink);
}

bool UserCommandEnabled(const char* name)
{
    TdUserCommand* command = TdFindUserCommand(name);
    return command && command->IsEnabled();
}

// The probe driver hears a switch's value each time the host updates its entry; before the
// driver is initialised there is no probe driver to tell.
void SendSwitch(const char* property, bool on)
{
    if (!CurrentDriver())
        return;
    const int32_t value = on ? 1 : 0;
    JtagSetProperty(property, sizeof value, &value);
}

TdTraceSettingsOpener traceSettingsOpener = nullptr;
// Not owned by a static object: one would delete it at unload, after the framework's registries
// it leaves are gone. The host's shutdown of the GUI module deletes it.
TdJTagMainCmdHandler* handler = nullptr;

void OpenTraceSettings(bool extra)
{
    if (!traceSettingsOpener || !traceSettingsOpener(extra))
        ReportWarningRes(TdMenuText::NoTraceSettingsDialog);
}

void RunUserCommand(const char* name)
{
    TdUserCommand* command = TdFindUserCommand(name);
    if (!command)
    {
        ReportWarning((ResFormat(TdMenuText::CommandNotRegistered) % name).Str());
        return;
    }
    command->Execute();
}

void SecureDevice()
{
    if (!CurrentDriver())
        return;
    const int16_t result = JtagSetProperty("secure_device", 0, nullptr);
    if (result != 0)
        ReportWarning((ResFormat(TdMenuText::SecureDeviceFailed) % static_cast<int>(result)).Str());
}

int StartHook()
{
    return TdStartDriverMenu();
}

int ShutDownHook()
{
    return TdShutDownDriverMenu();
}

} // namespace

TdJTagMainCmdHandler::TdJTagMainCmdHandler() : DkNotifySubscriber(DkSubscribeLater{})
{
    RegisterMenuResource();
    menu_ = std::make_unique<UxMenuPart>(kMenuPosition, std::string(kMenuResource));
    UxAddCommandTarget(this);
    Subscribe();
}

TdJTagMainCmdHandler::~TdJTagMainCmdHandler()
{
    // A notification shows or hides the menu, which goes next.
    Unsubscribe();
    UxRemoveCommandTarget(this);
    menu_.reset();
}

void TdJTagMainCmdHandler::Notify(uint8_t code)
{
    switch (code)
    {
    case kMenuBreakpointsLoad:
        menu_->Show();
        break;
    case kMenuSessionStarted:
        sessionActive_.store(true);
        break;
    case kMenuPluginsUnloading:
        sessionActive_.store(false);
        menu_->Hide();
        break;
    default:
        break;
    }
}

bool TdJTagMainCmdHandler::UpdateCommand(uint32_t commandId, bool& enabled, bool& checked)
{
    const MenuEntry* entry = FindEntry(commandId);
    if (!entry)
        return false;
    enabled = false;
    checked = false;
    // Nothing thrown may reach the framework.
    try
    {
        const bool active = sessionActive_.load();
        switch (entry->action)
        {
        case MenuAction::UserCommand:
        case MenuAction::PrimaryTraceSettings:
        case MenuAction::ExtraTraceSettings:
            enabled = active && UserCommandEnabled(entry->userCommand);
            break;
        case MenuAction::StepInterrupts:
            if (ProbeDriverKind())
            {
                enabled = active && NoEntryHoldsExclusive();
                checked = JtagGetCStepIntDis() != 0;
            }
            break;
        case MenuAction::LeaveTargetRunning:
            enabled = true;
            checked = JtagGetLeaveTargetRunning() != 0;
            SendSwitch("leave_target_running", checked);
            break;
        case MenuAction::SecureDevice:
            enabled = active && NoEntryHoldsExclusive();
            break;
        case MenuAction::ReleaseOnGo:
            enabled = true;
            checked = releaseOnGo_.load();
            SendSwitch("release_jtag_on_go", checked);
            break;
        }
    }
    catch (...)
    {
        enabled = false;
    }
    return true;
}

bool TdJTagMainCmdHandler::OnCommand(uint32_t commandId)
{
    const MenuEntry* entry = FindEntry(commandId);
    if (!entry)
        return false;
    // Errors were shown where they arose; nothing thrown may reach the framework.
    try
    {
        switch (entry->action)
        {
        case MenuAction::UserCommand:
            RunUserCommand(entry->userCommand);
            break;
        case MenuAction::PrimaryTraceSettings:
            OpenTraceSettings(false);
            break;
        case MenuAction::ExtraTraceSettings:
            OpenTraceSettings(true);
            break;
        case MenuAction::StepInterrupts:
            JtagSetCStepIntDis(JtagGetCStepIntDis() != 0 ? 0 : 1);
            break;
        case MenuAction::LeaveTargetRunning:
            JtagSetLeaveTargetRunning(JtagGetLeaveTargetRunning() != 0 ? 0 : 1);
            break;
        case MenuAction::SecureDevice:
            SecureDevice();
            break;
        case MenuAction::ReleaseOnGo:
            releaseOnGo_.store(!releaseOnGo_.load());
            break;
        }
    }
    catch (...)
    {
    }
    return true;
}

int TdStartDriverMenu()
{
    if (!handler)
        handler = new TdJTagMainCmdHandler();
    return 1;
}

int TdShutDownDriverMenu()
{
    delete handler;
    handler = nullptr;
    return 1;
}

TdJTagMainCmdHandler* TdDriverMenuHandler()
{
    return handler;
}

void InstallDriverMenu(TdTraceSettingsOpener openTraceSettings)
{
    traceSettingsOpener = openTraceSettings;
    SetGuiModuleHooks(&StartHook, &ShutDownHook);
}

void UninstallDriverMenu()
{
    SetGuiModuleHooks(nullptr, nullptr);
    traceSettingsOpener = nullptr;
}
