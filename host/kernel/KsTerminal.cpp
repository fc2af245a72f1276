#include "kernel/KsTerminal.h"

#include "kernel/KernelSim.h"

void KsTerminal::Write(const uint8_t* bytes, uint32_t count)
{
    if (!bytes || count == 0)
        return;
    std::lock_guard lock(mutex_);
    text_.append(reinterpret_cast<const char*>(bytes), count);
}

std::string KsTerminal::Text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

std::string KsTerminal::TakeNew()
{
    std::lock_guard lock(mutex_);
    // The newline that EndLine adds counts as new text for the next call.
    std::string fresh = text_.substr(taken_);
    taken_ = text_.size();
    return fresh;
}

void KsTerminal::EndLine()
{
    std::lock_guard lock(mutex_);
    if (!text_.empty() && text_.back() != '\n')
        text_ += '\n';
}

int32_t KsTerminal::HostWrite(const uint8_t* bytes, uint32_t count)
{
    KernelSim* sim = KernelSim::Find();
    if (!sim)
        return -1;
    sim->Terminal().Write(bytes, count);
    // On success the whole count is reported as written.
    return static_cast<int32_t>(count);
}
