#include "runtime/GeReplacingOfstream.h"

GeReplacingOfstream::GeReplacingOfstream(const std::string& target, std::ios_base::openmode mode)
    : replacer_(target)
{
    if (!replacer_.Create())
    {
        setstate(std::ios_base::failbit);
        return;
    }
    open(replacer_.TempName(), mode | std::ios_base::trunc);
    if (!is_open())
        replacer_.Discard();
}

GeReplacingOfstream::~GeReplacingOfstream()
{
    const bool written = !fail() && !bad();
    if (is_open())
        close();
    if (written && !fail())
        replacer_.Commit();
    else
        replacer_.Discard();
}
