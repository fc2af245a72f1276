#pragma once
// The programs the stand-in has loaded, by the handle its download operations hand out. It
// holds one program at a time, as the session's application: a new load replaces the last.
#include "kernel/model/KsProgramImage.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

struct KsProgramLoad
{
    uint32_t handle = 0;
    std::shared_ptr<const KsProgramImage> program;
    bool downloaded = false; // its code was written to the target
};

class KsProgramLoads
{
public:
    // Replaces the current program; answers its handle (never 0).
    uint32_t Add(std::shared_ptr<const KsProgramImage> program);
    void MarkDownloaded(uint32_t handle);
    std::optional<KsProgramLoad> Current() const;
    std::optional<KsProgramLoad> Find(uint32_t handle) const;
    bool Remove(uint32_t handle);

private:
    mutable std::mutex mutex_;
    uint32_t lastHandle_ = 0;
    std::optional<KsProgramLoad> current_;
};
