#pragma once
// What presents the framework's progress bars: a terminal bar for the host program, a
// recorder for tests. One provider is installed process-wide; without one, bars show nothing
// and are never cancelled.
#include <string>

class UxProgressBar;

class UxProgressBarProvider
{
public:
    virtual ~UxProgressBarProvider() = default;
    virtual void BarOpened(const UxProgressBar& bar) = 0;
    virtual void BarMessage(const UxProgressBar& bar, const std::string& message) = 0;
    virtual void BarMoved(const UxProgressBar& bar, int position) = 0;
    virtual void BarClosed(const UxProgressBar& bar) = 0;
    // Whether the user asked the (cancellable) bar to stop.
    virtual bool CancelRequested(const UxProgressBar& bar) = 0;
};

// Installs the provider (null: none); answers the one it replaces. The caller keeps ownership.
UxProgressBarProvider* UxSetProgressBarProvider(UxProgressBarProvider* provider);
UxProgressBarProvider* UxGetProgressBarProvider();
