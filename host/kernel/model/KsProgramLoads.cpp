/*
 * Keeps at most one program load, guarded by a mutex. Each Add replaces it under a fresh handle,
 * and the other calls act only when given that current handle, so an older handle finds nothing.
 */
#include "kernel/model/KsProgramLoads.h"

uint32_t KsProgramLoads::Add(std::shared_ptr<const KsProgramImage> program)
{
    std::lock_guard lock(mutex_);
    // The pre-increment makes the first handle 1; a new load starts as not downloaded.
    current_ = KsProgramLoad{++lastHandle_, std::move(program), false};
    return current_->handle;
}

void KsProgramLoads::MarkDownloaded(uint32_t handle)
{
    std::lock_guard lock(mutex_);
    // A handle other than the current one is ignored.
    if (current_ && current_->handle == handle)
        current_->downloaded = true;
}

std::optional<KsProgramLoad> KsProgramLoads::Current() const
{
    std::lock_guard lock(mutex_);
    return current_;
}

std::optional<KsProgramLoad> KsProgramLoads::Find(uint32_t handle) const
{
    std::lock_guard lock(mutex_);
    if (current_ && current_->handle == handle)
        return current_;
    return std::nullopt;
}

bool KsProgramLoads::Remove(uint32_t handle)
{
    std::lock_guard lock(mutex_);
    if (!current_ || current_->handle != handle)
        return false;
    current_.reset();
    return true;
}
