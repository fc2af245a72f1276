#include "norfra/UxHelpLauncher.h"

UxHelpLauncher& UxHelpLauncher::Instance()
{
    static UxHelpLauncher launcher;
    return launcher;
}

void UxHelpLauncher::ContextHelpLookup(const std::string& helpTag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lookedUp_.push_back(helpTag);
}

std::vector<std::string> UxHelpLauncher::LookedUp() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lookedUp_;
}
