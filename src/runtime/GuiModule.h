#pragma once
// The two exports with which the framework starts and stops the driver's GUI part. The driver
// core, built after this library, installs what they do.
using GuiModuleHook = int (*)();

void SetGuiModuleHooks(GuiModuleHook start, GuiModuleHook shutDown);

extern "C"
{
    // Starts the GUI part (creates the driver's menu command target); answers 1.
    __attribute__((visibility("default"))) int UxStartGuiModule();
    // Stops it (deletes that target when it exists); answers 1.
    __attribute__((visibility("default"))) int UxShutDownGuiModule();
}
