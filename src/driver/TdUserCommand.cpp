/*
 * Keeps the process-wide registry of user commands and decides when each dialog command is
 * enabled. Commands are added, found, removed and destroyed under one mutex, because lookups come
 * from several threads. Pointers that are found stay owned by the registry. Each IsEnabled
 * combines DriverIdle, an attempt on the exclusive access lock, with tests of the chosen engine,
 * the target's profile and the core flag bits.
 */
#include "driver/TdUserCommand.h"

#include "driver/TdAccessLock.h"
#include "driver/TdCurrentCore.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdSessionServices.h"

#include <mutex>
#include <vector>

namespace
{

// Filled at option parsing and emptied at session end; the tool bar, the menu and a front end's
// remote calls look commands up from their own threads.
struct UserCommandRegistry
{
    // Guards every access to commands; no function here destroys a command while holding it.
    std::mutex mutex;
    std::vector<std::unique_ptr<TdUserCommand>> commands;
};

UserCommandRegistry& Registry()
{
    // A function-local static is built on first use with thread-safe initialization, so the
    // registry exists before any lookup.
    static UserCommandRegistry registry;
    return registry;
}

bool MProfile()
{
    // When there is no target info yet, the target counts as not M-profile.
    const TdEmuTargetInfo* info = TargetInfo();
    return info && info->IsMProfile();
}

using TdCurrentCore::CoreFlags;

bool XScale()
{
    // True only when every bit of the mask is set in the core flags; a partial match is not
    // enough.
    return (CoreFlags() & 0x20005F) == 0x20005F;
}

} // namespace

void TdUserCommand::Execute()
{
    // Runs through the session services whether or not IsEnabled would answer true now.
    SessionServices().ExecuteUserCommand(*this);
}

bool TdUserCommand::DriverIdle()
{
    TdAccessLock lock;
    // Idle means Acquire answered 0 on this one attempt; the lock object exists only for this
    // call.
    return lock.Acquire(TdLockClass::Exclusive, 0) == 0;
}

TdUserCmdOpenDlgVectorCatch::TdUserCmdOpenDlgVectorCatch() : TdUserCommand("OpenDlgVectorCatch") {}
bool TdUserCmdOpenDlgVectorCatch::IsEnabled()
{
    const TdEmuTargetInfo* info = TargetInfo();
    const bool jlink = info && info->driverType == TdDriverType::JLink;
    const uint32_t flags = CoreFlags();
    // Example: an M-profile target on a non-J-Link driver has jlink false but MProfile true, so
    // profiled is true and DriverIdle alone decides.
    const bool profiled = (flags & 0x40000) || (flags & 0x20000) || MProfile();
    return DriverIdle() && (jlink || MProfile()) && (profiled || (!XScale() && !(flags & 0x80000)));
}

TdUserCmdOpenDlgEtmTraceSettings::TdUserCmdOpenDlgEtmTraceSettings()
    : TdUserCommand("OpenDlgEtmTraceSettings")
{
}
bool TdUserCmdOpenDlgEtmTraceSettings::IsEnabled()
{
    // The engine test runs first, so the lock is tried only when that engine is chosen.
    return JtagTraceEngineChosen() && DriverIdle();
}

TdUserCmdEtmTraceSave::TdUserCmdEtmTraceSave() : TdUserCommand("OpenDlgEtmTraceSave") {}
bool TdUserCmdEtmTraceSave::IsEnabled()
{
    return JtagTraceEngineChosen() && DriverIdle();
}

TdUserCmdSwoTraceSave::TdUserCmdSwoTraceSave() : TdUserCommand("OpenDlgSwoTraceSave") {}
bool TdUserCmdSwoTraceSave::IsEnabled()
{
    return JtagSwoEngineChosen() && DriverIdle();
}

TdUserCmdSwoConfig::TdUserCmdSwoConfig() : TdUserCommand("OpenDlgSwoConfig") {}
bool TdUserCmdSwoConfig::IsEnabled()
{
    return JtagSwoEngineChosen() && DriverIdle() && MProfile();
}

TdUserCmdSwoTraceWinSettings::TdUserCmdSwoTraceWinSettings() : TdUserCommand("OpenDlgSwoTraceWinSettings") {}
bool TdUserCmdSwoTraceWinSettings::IsEnabled()
{
    return JtagSwoEngineChosen() && DriverIdle() && MProfile();
}

TdUserCmdWatchpoints::TdUserCmdWatchpoints() : TdUserCommand("OpenDlgWatchpoints") {}
bool TdUserCmdWatchpoints::IsEnabled()
{
    // Watchpoints open only for cores that are neither M-profile nor a match for the XScale mask.
    return DriverIdle() && !MProfile() && !XScale();
}

void TdAddUserCommand(std::unique_ptr<TdUserCommand> command, const std::string& helpTag)
{
    // The tag is set before the lock is taken, and the registry takes ownership at push_back.
    command->SetHelpTag(helpTag);
    UserCommandRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.commands.push_back(std::move(command));
}

TdUserCommand* TdFindUserCommand(const std::string& name)
{
    UserCommandRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A linear scan in which the first name match wins. The returned pointer stays owned by the
    // registry and is valid only until that command is removed or all commands are deleted.
    for (const std::unique_ptr<TdUserCommand>& command : registry.commands)
        if (command->Name() == name)
            return command.get();
    return nullptr;
}

void TdDeleteAllUserCommands()
{
    // Destroyed outside the lock: a command's destructor may look others up.
    std::vector<std::unique_ptr<TdUserCommand>> gone;
    {
        UserCommandRegistry& registry = Registry();
        std::lock_guard<std::mutex> lock(registry.mutex);
        // Swapping empties the registry under the lock; the commands are destroyed when gone
        // leaves scope.
        gone.swap(registry.commands);
    }
}

void TdRegisterDriverUserCommands()
{
    // Both trace save commands share one help tag, but their names differ, so each is found
    // separately.
    TdAddUserCommand(std::make_unique<TdUserCmdOpenDlgVectorCatch>(), "HelpTag_Jlink_Dlg_VectorCatch");
    TdAddUserCommand(std::make_unique<TdUserCmdOpenDlgEtmTraceSettings>(), "HelpTag_Jlink_Dlg_TraceSetup");
    TdAddUserCommand(std::make_unique<TdUserCmdEtmTraceSave>(), "HelpTag_Jlink_Dlg_TraceSave");
    TdAddUserCommand(std::make_unique<TdUserCmdSwoTraceSave>(), "HelpTag_Jlink_Dlg_TraceSave");
    TdAddUserCommand(std::make_unique<TdUserCmdSwoConfig>(), "HelpTag_Jlink_Dlg_SWOhwSetup");
    TdAddUserCommand(std::make_unique<TdUserCmdSwoTraceWinSettings>(), "HelpTag_Jlink_Dlg_SWOwinSetup");
    TdAddUserCommand(std::make_unique<TdUserCmdWatchpoints>(), "HelpTag_Jlink_Dlg_WatchPoint");
}

bool TdIsUserCommandRegistered(const TdUserCommand* command)
{
    UserCommandRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (const std::unique_ptr<TdUserCommand>& registered : registry.commands)
        if (registered.get() == command)
            return true;
    return false;
}

std::unique_ptr<TdUserCommand> TdRemoveUserCommand(const TdUserCommand* command)
{
    UserCommandRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    for (auto it = registry.commands.begin(); it != registry.commands.end(); ++it)
        if (it->get() == command)
        {
            // Ownership is moved out before the erase, so erasing leaves the command alive for the
            // caller.
            std::unique_ptr<TdUserCommand> removed = std::move(*it);
            registry.commands.erase(it);
            return removed;
        }
    return nullptr;
}
