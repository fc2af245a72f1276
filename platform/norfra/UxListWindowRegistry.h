#pragma once
// The open list windows of the headless framework, by factory name. Used on the user-interface
// thread; the host program and tests open, list, read and close windows through it.
#include <string>
#include <vector>

class UxListWindow;

// Opens the window of the factory registered under `name`, or answers the one already open;
// null when no such factory exists or it gives no model.
UxListWindow* UxOpenListWindow(const std::string& name);
UxListWindow* UxFindListWindow(const std::string& name);
// Hides the window and detaches its model; false when it is not open.
bool UxCloseListWindow(const std::string& name);
void UxCloseAllListWindows();
std::vector<std::string> UxOpenListWindowNames();

// How the library shows a window when asked (its own code's way, which may defer the making of the
// window to the user-interface thread); installed once by the library. Without one a window is
// opened by UxDesktop::CreateWnd.
using UxListWindowShower = void (*)(const std::string& name);
void UxSetListWindowShower(UxListWindowShower shower);
void UxShowListWindowAsTheLibraryDoes(const std::string& name);
