#pragma once
// The driver's own menu in the host's main menu: the command target that owns the menu part,
// shows it when the project's session is set up and hides it when the driver is unloaded, and
// answers the menu's commands and their enabled and checked states. Most entries open the
// driver's dialogs through its user commands; three are switches of the probe driver.
//
// Runs on the host's user-interface thread; the session's notifications may come on any thread.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxCommandTarget.h"

#include <atomic>
#include <cstdint>
#include <memory>

class UxMenuPart;

// Opens the settings dialog of the current core's primary (extra: the extra) trace provider;
// false when that provider offers none. The trace subsystem, built after the driver core,
// installs it.
using TdTraceSettingsOpener = bool (*)(bool extra);

class TdJTagMainCmdHandler final : public UxCommandTarget, public DkNotifySubscriber
{
public:
    // Where the menu goes in the host's main menu, and the menu resource it shows.
    static constexpr const char* kMenuPosition = "IP_MAIN";
    static constexpr const char* kMenuResource = "IDR_EMULDRIVER_MENU";

    TdJTagMainCmdHandler();
    ~TdJTagMainCmdHandler() override;
    TdJTagMainCmdHandler(const TdJTagMainCmdHandler&) = delete;
    TdJTagMainCmdHandler& operator=(const TdJTagMainCmdHandler&) = delete;

    bool OnCommand(uint32_t commandId) override;
    bool UpdateCommand(uint32_t commandId, bool& enabled, bool& checked) override;
    void Notify(uint8_t code) override;

    bool SessionActive() const { return sessionActive_.load(); }
    // The release-the-debug-interface-on-go switch: the handler's own, off at load, not kept.
    bool ReleaseOnGo() const { return releaseOnGo_.load(); }
    UxMenuPart& Menu() { return *menu_; }

private:
    std::unique_ptr<UxMenuPart> menu_;
    std::atomic<bool> sessionActive_{false};
    std::atomic<bool> releaseOnGo_{false};
};

// What the library's GUI module exports do: create the one handler (answers 1; a second start
// keeps the first handler), and delete it.
int TdStartDriverMenu();
int TdShutDownDriverMenu();
// The handler while the GUI module runs; null otherwise.
TdJTagMainCmdHandler* TdDriverMenuHandler();
// Makes the GUI module exports start and stop the driver's menu, with the trace subsystem's
// settings dialogs (null: none); UninstallDriverMenu when the library goes.
void InstallDriverMenu(TdTraceSettingsOpener openTraceSettings);
void UninstallDriverMenu();
