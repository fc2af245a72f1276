#pragma once
// A byte image of the core's registers, addressed like the kernel's register zone. Groups are
// fetched from the probe on demand; bytes the host writes stay dirty until written back.
#include <cstdint>
#include <map>
#include <memory>

class TdHwTargetRegisterCache
{
public:
    enum CacheByteState : uint8_t
    {
        Invalid = 0,
        Valid = 1,
        Dirty = 2,
    };

    struct RegisterEntry
    {
        uint32_t size;
        uint32_t offset;
        uint32_t group;
    };

    explicit TdHwTargetRegisterCache(uint32_t length);
    virtual ~TdHwTargetRegisterCache();
    TdHwTargetRegisterCache(const TdHwTargetRegisterCache&) = delete;
    TdHwTargetRegisterCache& operator=(const TdHwTargetRegisterCache&) = delete;

    // The probe driver adds every register by AddRegister.
    virtual void BuildRegisterLayout() = 0;
    // Reads one register group from the probe and stores it by StoreFetched.
    virtual void FetchGroup(uint32_t group) = 0;
    // Writes every dirty register to the target, reading its bytes by LoadForWrite.
    virtual void WriteBackDirty() = 0;

    // A register whose bytes do not fit the cache array is refused (false).
    bool AddRegister(uint32_t address, uint32_t size, uint32_t offset, uint32_t group);
    void Invalidate();
    void StoreFetched(uint32_t offset, const uint8_t* source, uint32_t count);
    bool LoadForWrite(uint32_t offset, uint8_t* destination, uint32_t count) const;
    bool ReadByte(uint32_t address, uint8_t& value);
    uint8_t GetByte(uint32_t address);
    void WriteByte(uint32_t address, uint8_t value);

    uint32_t Length() const { return length_; }
    CacheByteState StateAt(uint32_t offset) const;

private:
    struct CacheByte
    {
        uint8_t value;
        uint8_t state;
    };
    // The register that covers the address and the byte's index in the cache array.
    const RegisterEntry* Find(uint32_t address, uint32_t& index) const;

    std::map<uint32_t, RegisterEntry> registers_;
    std::unique_ptr<CacheByte[]> cache_;
    uint32_t length_;
};
