#pragma once
// A progress bar of the framework: open from construction to destruction, moved with Set,
// which answers whether the user asked to stop (only a cancellable bar can be asked).
#include <string>

class UxProgressBar
{
public:
    // `step` is the bar's step size; `modal` asks the host to block other input while open.
    UxProgressBar(const std::string& title, const std::string& message, int low, int high, int position,
                  int step, bool cancellable, bool modal);
    virtual ~UxProgressBar();
    UxProgressBar(const UxProgressBar&) = delete;
    UxProgressBar& operator=(const UxProgressBar&) = delete;

    // Moves the bar (clamped to its range); true when the user asked to stop.
    virtual bool Set(int position);
    virtual void SetMessage(const std::string& message);

    const std::string& Title() const { return title_; }
    const std::string& Message() const { return message_; }
    int Low() const { return low_; }
    int High() const { return high_; }
    int Position() const { return position_; }
    int Step() const { return step_; }
    bool Cancellable() const { return cancellable_; }
    bool Modal() const { return modal_; }

private:
    std::string title_;
    std::string message_;
    int low_;
    int high_;
    int position_;
    int step_;
    bool cancellable_;
    bool modal_;
};
