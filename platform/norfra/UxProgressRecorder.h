#pragma once
// A progress-bar provider for tests: records every event as a line of text and answers
// cancel requests as the test decides.
#include "norfra/UxProgressBarProvider.h"

#include <string>
#include <vector>

class UxProgressRecorder : public UxProgressBarProvider
{
public:
    // Installs itself; the destructor restores the provider it replaced.
    UxProgressRecorder();
    ~UxProgressRecorder() override;
    UxProgressRecorder(const UxProgressRecorder&) = delete;
    UxProgressRecorder& operator=(const UxProgressRecorder&) = delete;

    // "open <title>|<message>|<low>..<high>|cancellable" or "...|fixed", "message <text>",
    // "set <position>", "close <title>".
    const std::vector<std::string>& Events() const { return events_; }
    // Bars open now.
    int OpenBars() const { return openBars_; }
    // From now on, a cancellable bar that is moved answers that the user asked to stop.
    void PressCancel(bool pressed = true) { cancelPressed_ = pressed; }

    void BarOpened(const UxProgressBar& bar) override;
    void BarMessage(const UxProgressBar& bar, const std::string& message) override;
    void BarMoved(const UxProgressBar& bar, int position) override;
    void BarClosed(const UxProgressBar& bar) override;
    bool CancelRequested(const UxProgressBar& bar) override;

private:
    UxProgressBarProvider* previous_;
    std::vector<std::string> events_;
    int openBars_ = 0;
    bool cancelPressed_ = false;
};
