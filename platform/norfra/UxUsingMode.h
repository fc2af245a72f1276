#pragma once
// The mode the host runs the driver in. The host sets it once at start-up; the default is the
// batch mode (no user interface, no IDE).
enum class UxUsingMode
{
    kBatch,       // command line: no windows, errors to standard error
    kInteractive, // a user at a terminal, no IDE
    kTesting,     // automated testing
    kIde,         // inside the IDE: windows, dialogs and message boxes
};

void UxSetUsingMode(UxUsingMode mode);
UxUsingMode UxGetUsingMode();
bool UxUsingModeIsInteractive();
bool UxUsingModeIsTesting();
// Inside the IDE.
bool UxUsingModeIsVT();
// A graphical user interface is present (the IDE).
bool UxUsingModeIsGUI();
