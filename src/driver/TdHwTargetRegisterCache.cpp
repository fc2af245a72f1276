/*
 * Keeps a byte array of register values with a state per byte, mapped from register-zone addresses
 * through the registers AddRegister records. Reading an Invalid byte fetches its whole group
 * through the driver's FetchGroup, which fills the array with StoreFetched. A write fetches first,
 * then marks the byte Dirty until the driver's WriteBackDirty collects it with LoadForWrite. One
 * notification subscriber per process, made by the first AddRegister, clears the first cache's
 * states when the kernel reports a change, and deletes itself at session end.
 */
#include "driver/TdHwTargetRegisterCache.h"

#include "kernelapi/DkNotifySubscriber.h"

#include <atomic>

namespace
{

// Subscriber codes the cache reacts to.
constexpr uint8_t kCodeMemoryChanged = 15;
constexpr uint8_t kCodeSessionEnd = 11;

class NotifySubscriber;
// Set by the first AddRegister of any cache and never cleared, so later caches get no subscriber
// of their own.
std::atomic<bool> subscriberCreated{false};
// The live subscriber, or null once it is deleted; the session-end path, the reaper and cache
// destructors all go through it.
std::atomic<NotifySubscriber*> cacheSubscriber{nullptr};

// Hears the kernel's notifications for the cache that created it: registers may have changed
// behind the driver's back, or the session work ends and the subscriber goes.
class NotifySubscriber : public DkNotifySubscriber
{
public:
    explicit NotifySubscriber(TdHwTargetRegisterCache* owner)
        : DkNotifySubscriber(DkSubscribeLater{}), owner_(owner)
    {
        Subscribe();
    }
    ~NotifySubscriber() override { Unsubscribe(); }

    void Notify(uint8_t code) override
    {
        // Exceptions are swallowed so none leaves the notification callback.
        try
        {
            if (code == kCodeMemoryChanged)
            {
                // owner_ is null once its cache is destroyed, so the notification is dropped
                // instead of reaching a freed cache.
                if (TdHwTargetRegisterCache* owner = owner_.load())
                    owner->Invalidate();
            }
            else if (code == kCodeSessionEnd)
            {
                NotifySubscriber* self = this;
                // Clears the global only if it still names this object, so neither the reaper nor
                // a cache destructor reaches it after the delete; no member may be touched after
                // delete this.
                cacheSubscriber.compare_exchange_strong(self, nullptr);
                delete this;
            }
        }
        catch (...)
        {
        }
    }

    void Forget(TdHwTargetRegisterCache* owner)
    {
        TdHwTargetRegisterCache* expected = owner;
        // Clears only when this subscriber still serves the cache being destroyed; any other cache
        // leaves the binding as it is.
        owner_.compare_exchange_strong(expected, nullptr);
    }

private:
    std::atomic<TdHwTargetRegisterCache*> owner_;
};

struct SubscriberReaper
{
    // exchange takes and nulls the pointer in one step, so a subscriber already deleted at session
    // end is not deleted again.
    ~SubscriberReaper() { delete cacheSubscriber.exchange(nullptr); }
};

} // namespace

TdHwTargetRegisterCache::TdHwTargetRegisterCache(uint32_t length)
    : cache_(std::make_unique<CacheByte[]>(length)), length_(length)
{
    // Every byte starts Invalid, so the first read of each group goes to the probe.
    for (uint32_t i = 0; i < length_; ++i)
        cache_[i] = {0, Invalid};
}

TdHwTargetRegisterCache::~TdHwTargetRegisterCache()
{
    // The subscriber may outlive the cache (the subscriber is the library's); it must not
    // reach a cache that is gone.
    if (NotifySubscriber* subscriber = cacheSubscriber.load())
        subscriber->Forget(this);
}

bool TdHwTargetRegisterCache::AddRegister(uint32_t address, uint32_t size, uint32_t offset, uint32_t group)
{
    // Computed in 64 bits so offset plus size cannot wrap: offset 0xFFFFFFFE with size 4 is
    // refused rather than passing as 2. A later register at the same address replaces the earlier
    // entry.
    if (uint64_t(offset) + size > length_)
        return false;
    registers_[address] = {size, offset, group};
    if (!subscriberCreated.exchange(true))
    {
        cacheSubscriber = new NotifySubscriber(this);
        // A host may unload the library without the session-end notification that deletes the
        // subscriber; it then goes with the library. Made after the subscriber, so that it goes
        // before the kernel's subscriber list does.
        static const SubscriberReaper reaper;
    }
    return true;
}

void TdHwTargetRegisterCache::Invalidate()
{
    // Dirty bytes are reset too, so host writes not yet written back are dropped and the next
    // access fetches from the target.
    for (uint32_t i = 0; i < length_; ++i)
        cache_[i].state = Invalid;
}

void TdHwTargetRegisterCache::StoreFetched(uint32_t offset, const uint8_t* source, uint32_t count)
{
    for (uint32_t i = 0; i < count && offset + i < length_; ++i)
    {
        CacheByte& byte = cache_[offset + i];
        // Dirty bytes keep the host's value, so fetching a group for one byte never undoes another
        // byte the host already wrote; bytes past the array end are ignored.
        if (byte.state != Dirty)
        {
            byte.value = source[i];
            byte.state = Valid;
        }
    }
}

bool TdHwTargetRegisterCache::LoadForWrite(uint32_t offset, uint8_t* destination, uint32_t count) const
{
    bool anyDirty = false;
    for (uint32_t i = 0; i < count && offset + i < length_; ++i)
    {
        // Values are copied whatever their state; the result tells the driver whether the range
        // holds any host write to send.
        destination[i] = cache_[offset + i].value;
        anyDirty |= cache_[offset + i].state == Dirty;
    }
    return anyDirty;
}

TdHwTargetRegisterCache::CacheByteState TdHwTargetRegisterCache::StateAt(uint32_t offset) const
{
    return offset < length_ ? static_cast<CacheByteState>(cache_[offset].state) : Invalid;
}

const TdHwTargetRegisterCache::RegisterEntry* TdHwTargetRegisterCache::Find(uint32_t address,
                                                                            uint32_t& index) const
{
    // A linear scan in address order, where the first register covering the address wins. Example:
    // a register at 0x100 of size 4 at offset 20 maps address 0x102 to index 22.
    for (const auto& [first, entry] : registers_)
        if (address >= first && uint64_t(address) < uint64_t(first) + entry.size)
        {
            index = entry.offset + (address - first);
            return &entry;
        }
    return nullptr;
}

bool TdHwTargetRegisterCache::ReadByte(uint32_t address, uint8_t& value)
{
    uint32_t index = 0;
    const RegisterEntry* entry = Find(address, index);
    if (!entry)
    {
        value = 0;
        return false;
    }
    // The value is taken from the array as FetchGroup left it.
    if (cache_[index].state == Invalid)
        FetchGroup(entry->group);
    value = cache_[index].value;
    return true;
}

uint8_t TdHwTargetRegisterCache::GetByte(uint32_t address)
{
    uint8_t value = 0;
    // An address no register covers reads as 0; callers that must tell this apart use ReadByte.
    ReadByte(address, value);
    return value;
}

void TdHwTargetRegisterCache::WriteByte(uint32_t address, uint8_t value)
{
    uint32_t index = 0;
    const RegisterEntry* entry = Find(address, index);
    if (!entry)
        return;
    // Fetching first makes the register's other bytes Valid, so a later LoadForWrite of the whole
    // register sends the target's values for them rather than the array's initial zeros.
    if (cache_[index].state == Invalid)
        FetchGroup(entry->group);
    cache_[index] = {value, Dirty};
}
