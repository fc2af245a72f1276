#pragma once
// The application's download ended (the first download end after its announcement): the
// debugger holds the new program's symbols, and what the subsystems built after the driver core
// made from the program before (or from no program) is made anew from this one. Each subsystem
// adds its hook once, when it is installed; the download end runs them in the order added, on
// its own thread and outside every entry's lock.
using TdApplicationDownloadHook = void (*)();

void AddApplicationDownloadHook(TdApplicationDownloadHook hook);
void RunApplicationDownloadHooks();
