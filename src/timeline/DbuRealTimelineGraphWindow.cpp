/*
 * Implements the graph windows that count time in seconds, along with their docking factories. The
 * shared base refreshes on the host's idle turn and rebuilds fonts on the initial update and on
 * font database events of type 0. It opens context help by its tag and reports success for saving
 * and restoring while storing nothing. Each final window installs its own time axis and subscribes
 * in its constructor, and unsubscribes in its destructor as the base does too. Each factory builds
 * its window and runs OnInitialUpdate before returning it.
 */
#include "timeline/DbuRealTimelineGraphWindow.h"

#include "norfra/UxHelpLauncher.h"
#include "timeline/RealTimeAxisStandard.h"

DbuSecondsGraphWindow::DbuSecondsGraphWindow(bool sampledTime, bool realTime, const char* helpTag)
    : DbuGraphWindow(sampledTime, realTime), helpTag_(helpTag)
{
}

DbuSecondsGraphWindow::~DbuSecondsGraphWindow()
{
    // Kernel notifications come from other threads too: none may reach the window once it
    // starts to go.
    Unsubscribe();
}

bool DbuSecondsGraphWindow::OnIdle()
{
    return Refresh();
}

void DbuSecondsGraphWindow::OnInitialUpdate()
{
    RefreshFonts();
    CreateScrollBars();
}

void DbuSecondsGraphWindow::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(helpTag_);
}

bool DbuSecondsGraphWindow::SaveContent(UxContentStorage&)
{
    return true;
}

bool DbuSecondsGraphWindow::RestoreContent(const UxContentStorage&)
{
    return true;
}

void DbuSecondsGraphWindow::OnFontDbEvent(const UxFontDbEvent& event)
{
    if (event.Type() == 0)
        RefreshFonts();
}

DbuRealTimelineGraphWindow::DbuRealTimelineGraphWindow()
    : DbuSecondsGraphWindow(false, true, "QVW_DBU_WND_REALTIMELINE")
{
    SetTimeAxis(std::make_unique<RealTimeAxisStandard>(*this));
    Subscribe();
}

DbuRealTimelineGraphWindow::~DbuRealTimelineGraphWindow()
{
    // The derived destructor runs before the base's, so unsubscribing here keeps notifications
    // from reaching a partly destroyed window.
    Unsubscribe();
}

DbuWallTimelineGraphWindow::DbuWallTimelineGraphWindow()
    : DbuSecondsGraphWindow(true, false, "QVW_DBU_WND_WALLTIMELINE")
{
    SetTimeAxis(std::make_unique<WallTimeAxisStandard>(*this));
    Subscribe();
}

DbuWallTimelineGraphWindow::~DbuWallTimelineGraphWindow()
{
    Unsubscribe();
}

std::unique_ptr<DbuGraphWindow> DbuRealTimelineGraphWindowFactory::MakeWindow()
{
    auto window = std::make_unique<DbuRealTimelineGraphWindow>();
    // Fonts and scroll bars are set up before the caller receives the window.
    window->OnInitialUpdate();
    return window;
}

bool DbuRealTimelineGraphWindowFactory::IsOwnWindow(const DbuGraphWindow& window) const
{
    // Matches only this final class, so a wall timeline window is never taken for a real timeline
    // one.
    return dynamic_cast<const DbuRealTimelineGraphWindow*>(&window) != nullptr;
}

std::unique_ptr<DbuGraphWindow> DbuWallTimelineGraphWindowFactory::MakeWindow()
{
    auto window = std::make_unique<DbuWallTimelineGraphWindow>();
    window->OnInitialUpdate();
    return window;
}

bool DbuWallTimelineGraphWindowFactory::IsOwnWindow(const DbuGraphWindow& window) const
{
    return dynamic_cast<const DbuWallTimelineGraphWindow*>(&window) != nullptr;
}
