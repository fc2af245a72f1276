/*
 * Draws each progress bar as one terminal line that is rewritten in place after a carriage return.
 * Opening and message changes always redraw, while moves redraw only when the number of filled
 * cells changes.
 */
#include "norfra/UxTerminalProgressBar.h"

#include "norfra/UxProgressBar.h"

#include <string>

UxTerminalProgressBar::UxTerminalProgressBar(std::FILE* stream, int width)
    : stream_(stream), width_(width < 10 ? 10 : width)
{
}

void UxTerminalProgressBar::Draw(const UxProgressBar& bar, int position)
{
    const long long span = static_cast<long long>(bar.High()) - bar.Low();
    const long long done = static_cast<long long>(position) - bar.Low();
    // The offset into Low..High is scaled in 64-bit math so that done * width cannot overflow int.
    // For example, Low 0, High 200, position 50 and width 40 give 50*40/200 = 10 cells and 25%. An
    // empty or inverted range draws a full bar at 100%.
    const int filled = span > 0 ? static_cast<int>(done * width_ / span) : width_;
    const int percent = span > 0 ? static_cast<int>(done * 100 / span) : 100;
    lastFilled_ = filled;
    const std::string line = std::string(static_cast<size_t>(filled), '#') +
                             std::string(static_cast<size_t>(width_ - filled), '.');
    std::fprintf(stream_, "\r%s [%s] %3d%% %s", bar.Title().c_str(), line.c_str(), percent,
                 bar.Message().c_str());
    std::fflush(stream_);
}

void UxTerminalProgressBar::BarOpened(const UxProgressBar& bar)
{
    Draw(bar, bar.Position());
}

void UxTerminalProgressBar::BarMessage(const UxProgressBar& bar, const std::string&)
{
    Draw(bar, bar.Position());
}

void UxTerminalProgressBar::BarMoved(const UxProgressBar& bar, int position)
{
    // Redraw only when the drawn bar changes: a terminal is slow next to a download.
    const long long span = static_cast<long long>(bar.High()) - bar.Low();
    const int filled =
        span > 0 ? static_cast<int>((static_cast<long long>(position) - bar.Low()) * width_ / span) : width_;
    // Draw stores its fill in lastFilled_, so repeated moves inside one cell cost nothing.
    if (filled != lastFilled_)
        Draw(bar, position);
}

void UxTerminalProgressBar::BarClosed(const UxProgressBar&)
{
    std::fputc('\n', stream_);
    std::fflush(stream_);
    // The reset means the next bar's first move is not skipped because its fill looks unchanged.
    lastFilled_ = -1;
}
