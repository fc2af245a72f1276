#pragma once
#include <string>

// Resolves aliases for the kernel (callback entry 3) while it exists.
class DkAliasResolver
{
public:
    DkAliasResolver();
    virtual ~DkAliasResolver();
    DkAliasResolver(const DkAliasResolver&) = delete;
    DkAliasResolver& operator=(const DkAliasResolver&) = delete;

    virtual bool Resolve(const std::string& text, std::string& result) = 0;
};
