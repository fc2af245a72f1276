#pragma once
#include <string>

// Expands paths for the kernel (callback entries 4 and 5) while it exists.
class DkPathExpander
{
public:
    DkPathExpander();
    virtual ~DkPathExpander();
    DkPathExpander(const DkPathExpander&) = delete;
    DkPathExpander& operator=(const DkPathExpander&) = delete;

    virtual bool Expand(const std::string& text, std::string& result) = 0;
    virtual bool ExpandWith(const std::string& text, const std::string& secondText, std::string& result) = 0;
};
