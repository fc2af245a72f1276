#pragma once
// The module handle the driver's menus and tool bars are created with: its resource module.
// Until the language module is loaded it is null, and the framework reads resources by name.
void* DriverResourceModule();
void SetDriverResourceModule(void* module);
