#pragma once
// How a deliverable puts the driver's dialogs into its sessions: the dialog interface made when
// the options are parsed (with a user interface), the user commands' runs, the trace providers'
// save dialog and the ETM/SWO tool bar. It goes over the services the deliverable installed
// before it, so that each subsystem keeps its own answers.
#include "driver/TdSessionServices.h"
#include "driver/TdUserCommand.h"

class TdEmuTargetInfo;

// The parts of the front end the session services call.
void TdFrontendCreateDialogInterface(TdEmuTargetInfo& info);
void TdFrontendDeleteDialogInterface();
// Runs the command's dialog and carries an accepted result into the settings; false when there is
// no dialog interface (no user interface to show it in).
bool TdFrontendRunUserCommand(TdUserCommand& command);
void TdFrontendCreateTraceToolBar();
void TdFrontendDeleteTraceToolBar();

template <class Base> class TdFrontendSessionServicesOver : public Base
{
public:
    void CreateDialogInterface(TdEmuTargetInfo& info) override { TdFrontendCreateDialogInterface(info); }
    void DeleteDialogInterface() override { TdFrontendDeleteDialogInterface(); }
    void ExecuteUserCommand(TdUserCommand& command) override
    {
        if (!TdFrontendRunUserCommand(command))
            Base::ExecuteUserCommand(command);
    }
    void CreateTraceToolBar() override { TdFrontendCreateTraceToolBar(); }
    void DeleteTraceToolBar() override { TdFrontendDeleteTraceToolBar(); }
};

// Installs the front end's session services over `Base`; the deliverable calls it once when it
// is loaded, after the subsystems `Base` serves.
template <class Base> void InstallFrontendOver()
{
    static TdFrontendSessionServicesOver<Base> services;
    SetSessionServices(&services);
}
