#pragma once
// The host program's progress-bar provider: draws each bar on one terminal line, redrawn in
// place, and asks nothing of the user (a terminal bar is never cancelled).
#include "norfra/UxProgressBarProvider.h"

#include <cstdio>

class UxTerminalProgressBar : public UxProgressBarProvider
{
public:
    explicit UxTerminalProgressBar(std::FILE* stream, int width = 40);

    void BarOpened(const UxProgressBar& bar) override;
    void BarMessage(const UxProgressBar& bar, const std::string& message) override;
    void BarMoved(const UxProgressBar& bar, int position) override;
    void BarClosed(const UxProgressBar& bar) override;
    bool CancelRequested(const UxProgressBar&) override { return false; }

private:
    void Draw(const UxProgressBar& bar, int position);

    std::FILE* stream_;
    int width_;
    int lastFilled_ = -1;
};
