/*
 * Appends each call to a list under a mutex while keeping is on; every query returns a copy or a
 * count taken under the same lock.
 */
#include "kernel/KsRecorder.h"

#include <algorithm>

std::string KsCall::Name() const
{
    const char* name = DkKernelOpNameAt(index);
    // An index without a name shows as its number, for example "op17".
    return name ? name : "op" + std::to_string(index);
}

void KsRecorder::SetKeeping(bool keeping)
{
    std::lock_guard lock(mutex_);
    keeping_ = keeping;
    // Turning keeping off throws away the calls already held, so turning it on again starts from
    // an empty list.
    if (!keeping_)
        calls_ = {};
}

void KsRecorder::Record(uint16_t index, std::vector<KsArg> args)
{
    std::lock_guard lock(mutex_);
    if (!keeping_)
        return;
    calls_.push_back(KsCall{index, std::move(args)});
}

std::vector<KsCall> KsRecorder::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<KsCall> KsRecorder::CallsTo(uint16_t index) const
{
    std::lock_guard lock(mutex_);
    std::vector<KsCall> matching;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(matching),
                 [index](const KsCall& call) { return call.index == index; });
    return matching;
}

size_t KsRecorder::CountOf(uint16_t index) const
{
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(calls_.begin(), calls_.end(),
                                             [index](const KsCall& call) { return call.index == index; }));
}
