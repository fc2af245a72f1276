#pragma once
// The flash loader's warnings and errors in the host's log. The host's log is not where a user
// of a command looks: a command that fails shows the lines its operation logged with its failure,
// collecting them while the operation runs.
#include <string>
#include <utility>
#include <vector>

void FlashLogWarning(const std::string& text);
void FlashLogError(const std::string& text);

// Collects the flash loader's warnings and errors that the constructing thread logs while it
// lives (the loader's operations run on their caller's thread).
class FlashLogCollector
{
public:
    FlashLogCollector();
    ~FlashLogCollector();
    FlashLogCollector(const FlashLogCollector&) = delete;
    FlashLogCollector& operator=(const FlashLogCollector&) = delete;

    // "warning: TEXT" or "error: TEXT", in the order logged.
    const std::vector<std::string>& Lines() const { return lines_; }
    void Add(std::string line) { lines_.push_back(std::move(line)); }

private:
    std::vector<std::string> lines_;
    FlashLogCollector* outer_;
};
