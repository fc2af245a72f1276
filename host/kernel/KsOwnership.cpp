/*
 * Keeps one record for every text, array and handle given to the driver, keyed by address or, for
 * handles, by a key built from handle and kind, each record holding its kind, a description and
 * whether it was released. The issue methods allocate or number the item, keep its memory in
 * storage_ for the object's whole life so an address is never reused, and record it under the
 * mutex. Every release goes through Release, which checks the item's existence, kind and earlier
 * release and reports a fault through KsProblems after letting go of the lock. ReportOutstanding
 * reports leaks once, and the destructor calls it.
 */
#include "kernel/KsOwnership.h"

#include "kernel/KsProblems.h"

#include <cstring>

namespace
{

// Handles share the key space with addresses; this bit keeps them apart.
constexpr uintptr_t kHandleKeyBit = uintptr_t{1} << 63;

// Builds a key with bit 63 set, the kind's hash shifted into bits 32 to 62 and the handle in the
// low bits, so equal handle numbers of different kinds get different keys unless their hashes
// agree in those bits. The shift drops the hash's upper half, and the mask clears bit 63 so that
// only the OR sets it.
uintptr_t HandleKey(DkHandle handle, const std::string& kind)
{
    return kHandleKeyBit | (std::hash<std::string>{}(kind) << 32 & ~kHandleKeyBit) | handle;
}

} // namespace

KsOwnership::~KsOwnership()
{
    // Leaks are reported here at the latest; after an earlier explicit ReportOutstanding this adds
    // nothing, because reported_ is already set.
    ReportOutstanding();
}

char* KsOwnership::IssueText(const std::string& text)
{
    // One extra byte holds the terminator, and memcpy copies it from c_str along with the text.
    auto copy = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    char* address = copy.get();
    // The allocation and the copy happen before the lock; only the shared containers are touched
    // under it.
    std::lock_guard lock(mutex_);
    storage_.push_back(std::move(copy));
    // The record stays after release, marked released, so a second release of this address is
    // reported as "twice".
    items_[reinterpret_cast<uintptr_t>(address)] = Item{"text", "text \"" + text + "\"", false};
    return address;
}

void KsOwnership::ReleaseText(const char* text, const char* releasedBy)
{
    // A null text is ignored and reports nothing.
    if (!text)
        return;
    Release(reinterpret_cast<uintptr_t>(text), "text", releasedBy);
}

void* KsOwnership::IssueArray(size_t bytes, const std::string& kind)
{
    // A zero-byte request still gets one byte, so the array has its own non-null address to use as
    // a key; the description still says 0 bytes.
    auto block = std::make_unique<char[]>(bytes ? bytes : 1);
    void* address = block.get();
    std::lock_guard lock(mutex_);
    storage_.push_back(std::move(block));
    items_[reinterpret_cast<uintptr_t>(address)] =
        Item{kind, kind + " of " + std::to_string(bytes) + " bytes", false};
    return address;
}

void KsOwnership::ReleaseArray(const void* array, const std::string& kind, const char* releasedBy)
{
    if (!array)
        return;
    Release(reinterpret_cast<uintptr_t>(array), kind, releasedBy);
}

DkHandle KsOwnership::IssueHandle(const std::string& kind)
{
    std::lock_guard lock(mutex_);
    // Each kind has its own counter starting at 0x100: the first handle of a kind is 0x100, the
    // next 0x101. Two kinds may therefore hand out the same number, and HandleKey tells them
    // apart.
    DkHandle& next = nextHandle_.try_emplace(kind, DkHandle{0x100}).first->second;
    const DkHandle handle = next++;
    items_[HandleKey(handle, kind)] = Item{kind, kind + " handle " + std::to_string(handle), false};
    return handle;
}

void KsOwnership::ReleaseHandle(DkHandle handle, const std::string& kind, const char* releasedBy)
{
    // There is no null check: handle 0 is never issued, since counters start at 0x100, so
    // releasing it is reported as never handed out.
    Release(HandleKey(handle, kind), kind, releasedBy);
}

void KsOwnership::Release(uintptr_t key, const std::string& kind, const char* releasedBy)
{
    // The fault text is built under the lock and reported after it is released, so
    // KsProblems::Report never runs while mutex_ is held.
    std::string problem;
    {
        std::lock_guard lock(mutex_);
        const auto found = items_.find(key);
        // The checks run in this order: unknown, then wrong kind, then released twice. A release
        // as the wrong kind leaves the item unreleased, so it is still reported as never freed
        // later.
        if (found == items_.end())
            problem = std::string(releasedBy) + " released a " + kind + " the kernel never handed out";
        else if (found->second.kind != kind)
            problem = std::string(releasedBy) + " released " + found->second.description + " as a " + kind;
        else if (found->second.released)
            problem = std::string(releasedBy) + " released " + found->second.description + " twice";
        else
            found->second.released = true;
    }
    if (!problem.empty())
        KsProblems::Report(problem);
}

size_t KsOwnership::Outstanding() const
{
    std::lock_guard lock(mutex_);
    size_t outstanding = 0;
    // Released records stay in the map, so only the unreleased ones are counted.
    for (const auto& [key, item] : items_)
        if (!item.released)
            ++outstanding;
    return outstanding;
}

void KsOwnership::ReportOutstanding()
{
    std::vector<std::string> leaks;
    {
        std::lock_guard lock(mutex_);
        // Only the first call reports. Later calls, including the one from the destructor, return
        // here.
        if (reported_)
            return;
        reported_ = true;
        for (const auto& [key, item] : items_)
            if (!item.released)
                leaks.push_back(item.description + " was never freed");
    }
    // Leaks are reported after the lock is released, for the same reason as in Release.
    for (const std::string& leak : leaks)
        KsProblems::Report(leak);
}
