/*
 * Writes through the temporary file of a GeFileReplacer. Finish commits that file into the
 * target's place only after a good close; otherwise it discards the temporary and sets errno.
 */
#include "runtime/GeReplacingOfstream.h"

#include <cerrno>

GeReplacingOfstream::GeReplacingOfstream(const std::string& target, std::ios_base::openmode mode)
    : replacer_(target)
{
    if (!replacer_.Create())
    {
        setstate(std::ios_base::failbit);
        return;
    }
    // trunc is forced so the temporary starts empty, whatever the caller's mode.
    open(replacer_.TempName(), mode | std::ios_base::trunc);
    if (!is_open())
        replacer_.Discard();
}

GeReplacingOfstream::~GeReplacingOfstream()
{
    Finish();
}

bool GeReplacingOfstream::Finish()
{
    const bool written = !fail() && !bad();
    if (is_open())
        close();
    if (written && !fail())
        return replacer_.Commit();
    const int error = errno;
    replacer_.Discard();
    // A stream that failed before it was opened kept the reason its creation gave.
    errno = error != 0 ? error : EIO;
    return false;
}
