/*
 * Stores the hooks from SetGuiModuleHooks; the exported start and stop calls run each when set,
 * ignore its result and answer 1.
 */
#include "runtime/GuiModule.h"

namespace
{
GuiModuleHook startHook = nullptr;
GuiModuleHook shutDownHook = nullptr;
} // namespace

void SetGuiModuleHooks(GuiModuleHook start, GuiModuleHook shutDown)
{
    startHook = start;
    shutDownHook = shutDown;
}

extern "C" int UxStartGuiModule()
{
    if (startHook)
        startHook();
    return 1;
}

extern "C" int UxShutDownGuiModule()
{
    if (shutDownHook)
        shutDownHook();
    return 1;
}
