#pragma once
// How the host is being used. The host (or a test) sets the mode; the library asks at the
// moment it needs to know and never caches the answer.
enum class UxUsingMode
{
    Batch,          // no user: a command-line run
    Interactive,    // a user at the host's command line, without the IDE
    Testing,        // an automated test run of the host
    IDE,            // the native IDE, with its windows
    Eclipse,        // a graphical front end that runs apart from the host and keeps its own project
    IDEAndFrontend, // the native IDE, serving a front end apart from it as well
};

// The mode in force; Batch until the host sets one.
UxUsingMode UxGetUsingMode();
void UxSetUsingMode(UxUsingMode mode);

bool UxUsingModeIsInteractive();
bool UxUsingModeIsTesting();
// The native IDE.
bool UxUsingModeIsVT();
// The host shows a graphical user interface.
bool UxUsingModeIsGUI();
// The host runs behind the separate front end.
bool UxUsingModeIsEclipse();
