/*
 * Holds one process-wide provider pointer, swapped by UxSetProgressBarProvider. Each bar reports
 * its open, message changes, moves and close to whatever provider is installed at that moment.
 * Bars keep their own title, range and position, so they work with no provider at all.
 */
#include "norfra/UxProgressBar.h"

#include "norfra/UxProgressBarProvider.h"

#include <algorithm>

namespace
{
UxProgressBarProvider* installedProvider = nullptr;
}

UxProgressBarProvider* UxSetProgressBarProvider(UxProgressBarProvider* provider)
{
    UxProgressBarProvider* previous = installedProvider;
    installedProvider = provider;
    return previous;
}

UxProgressBarProvider* UxGetProgressBarProvider()
{
    return installedProvider;
}

// low_ and high_ are declared before position_, so the clamp sees them already set; low 10, high 0
// and position 20 give the range 0..10 at 10.
UxProgressBar::UxProgressBar(const std::string& title, const std::string& message, int low, int high,
                             int position, int step, bool cancellable, bool modal)
    : title_(title), message_(message), low_(std::min(low, high)), high_(std::max(low, high)),
      position_(std::clamp(position, low_, high_)), step_(step), cancellable_(cancellable), modal_(modal)
{
    if (installedProvider)
        installedProvider->BarOpened(*this);
}

UxProgressBar::~UxProgressBar()
{
    if (installedProvider)
        installedProvider->BarClosed(*this);
}

bool UxProgressBar::Set(int position)
{
    position_ = std::clamp(position, low_, high_);
    if (!installedProvider)
        return false;
    installedProvider->BarMoved(*this, position_);
    // A bar that is not cancellable never asks the provider, so it always answers false.
    return cancellable_ && installedProvider->CancelRequested(*this);
}

void UxProgressBar::SetMessage(const std::string& message)
{
    message_ = message;
    if (installedProvider)
        installedProvider->BarMessage(*this, message_);
}
