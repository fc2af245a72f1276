#pragma once
// The list-model factories of the log windows: made by the first registration of their log's
// windows, they live until the library is unloaded, and the host opens each window by its name.
// Registration runs where the host has a user interface or runs an automated test.
#include <string>

void DbuRegisterEventLogWindows();
void DbuRegisterDataLogWindows();
// The interrupt log's windows when `interrupt` is set, else the state log's; the state-break
// window where the state log's target supports breaks.
void DbuRegisterStateLogWindows(bool interrupt, bool breaks);
// Whether the host shows windows at all (a user interface, or an automated test).
bool DbuLogWindowsWanted();
