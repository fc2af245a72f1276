#include "timeline/DbuTimelineGraphWindow.h"

#include "norfra/UxHelpLauncher.h"
#include "timeline/TimeAxisStandard.h"

DbuTimelineGraphWindow::DbuTimelineGraphWindow() : DbuGraphWindow(false, false)
{
    SetTimeAxis(std::make_unique<TimeAxisStandard>(*this, kInitialZoom));
    // Notifications come from other threads: the window hears them once it is whole.
    Subscribe();
}

DbuTimelineGraphWindow::~DbuTimelineGraphWindow()
{
    // Kernel notifications come from other threads too (profiling's refresh): none may reach the
    // window once it starts to go.
    Unsubscribe();
    OnDestroy();
}

void DbuTimelineGraphWindow::OnTimer(int)
{
    Refresh();
}

void DbuTimelineGraphWindow::OnDestroy()
{
    timerRunning_ = false;
}

void DbuTimelineGraphWindow::OnInitialUpdate()
{
    RefreshFonts();
    CreateScrollBars();
    timerRunning_ = true;
}

void DbuTimelineGraphWindow::OnFontDbEvent(const UxFontDbEvent& event)
{
    if (event.Type() == 0)
        RefreshFonts();
}

void DbuTimelineGraphWindow::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup("QVW_DBU_WND_TIMELINE");
}
