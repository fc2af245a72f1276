/*
 * Installs itself as the progress-bar provider on construction, remembering the one it replaced,
 * and puts that one back on destruction, so recorders nest when destroyed in reverse order. Each
 * callback appends one event line; opens and closes also keep the count of open bars.
 */
#include "norfra/UxProgressRecorder.h"

#include "norfra/UxProgressBar.h"

UxProgressRecorder::UxProgressRecorder() : previous_(UxSetProgressBarProvider(this)) {}

UxProgressRecorder::~UxProgressRecorder()
{
    UxSetProgressBarProvider(previous_);
}

void UxProgressRecorder::BarOpened(const UxProgressBar& bar)
{
    ++openBars_;
    events_.push_back("open " + bar.Title() + "|" + bar.Message() + "|" + std::to_string(bar.Low()) + ".." +
                      std::to_string(bar.High()) + "|" + (bar.Cancellable() ? "cancellable" : "fixed"));
}

void UxProgressRecorder::BarMessage(const UxProgressBar&, const std::string& message)
{
    events_.push_back("message " + message);
}

void UxProgressRecorder::BarMoved(const UxProgressBar&, int position)
{
    events_.push_back("set " + std::to_string(position));
}

void UxProgressRecorder::BarClosed(const UxProgressBar& bar)
{
    --openBars_;
    events_.push_back("close " + bar.Title());
}

// Answers the flag set by PressCancel for any bar; UxProgressBar::Set asks only for cancellable
// ones.
bool UxProgressRecorder::CancelRequested(const UxProgressBar&)
{
    return cancelPressed_;
}
