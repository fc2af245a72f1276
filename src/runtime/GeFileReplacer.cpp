#include "runtime/GeFileReplacer.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

std::atomic<unsigned> g_sequence{0};

// The file a link names (links to links followed); the target itself otherwise.
std::string ResolveLinks(const std::string& target)
{
    struct stat linkStatus;
    if (lstat(target.c_str(), &linkStatus) != 0 || !S_ISLNK(linkStatus.st_mode))
        return target;
    char* resolved = realpath(target.c_str(), nullptr);
    if (resolved == nullptr)
        return target;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

} // namespace

GeFileReplacer::GeFileReplacer(const std::string& target) : target_(ResolveLinks(target)) {}

GeFileReplacer::~GeFileReplacer()
{
    Discard();
}

bool GeFileReplacer::Create()
{
    Discard();
    struct stat targetStatus;
    const bool targetExists = stat(target_.c_str(), &targetStatus) == 0;
    if (targetExists)
    {
        if (S_ISDIR(targetStatus.st_mode))
        {
            errno = EISDIR;
            return false;
        }
        // A file the user may not write is not replaced behind their back.
        if (access(target_.c_str(), W_OK) != 0)
            return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Beside the target, so that the rename stays within one file system; the name does
        // not grow with the target's, which may already be as long as names can be.
        const size_t slash = target_.rfind('/');
        const std::string directory =
            slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
        const std::string candidate = directory + ".~zel" + std::to_string(getpid()) + "." +
                                      std::to_string(g_sequence.fetch_add(1)) + ".tmp";
        const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        if (targetExists)
            (void)fchmod(fd, targetStatus.st_mode & 07777);
        close(fd);
        tempName_ = candidate;
        return true;
    }
    errno = EEXIST;
    return false;
}

bool GeFileReplacer::Commit()
{
    if (tempName_.empty())
        return false;
    if (std::rename(tempName_.c_str(), target_.c_str()) != 0)
    {
        const int error = errno;
        Discard();
        errno = error;
        return false;
    }
    tempName_.clear();
    return true;
}

void GeFileReplacer::Discard()
{
    if (tempName_.empty())
        return;
    const int error = errno;
    (void)unlink(tempName_.c_str());
    tempName_.clear();
    errno = error;
}
