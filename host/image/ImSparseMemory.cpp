/*
 * Keeps target bytes one per map entry, keyed by zone and address. A read succeeds only over
 * addresses that a write, the loaded image or Put32 has filled.
 */
#include "image/ImSparseMemory.h"

#include "image/ImImage.h"
#include "image/ImZoneTable.h"

bool ImSparseMemory::Read(const DkLocation& at, void* buffer, size_t count)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i)
    {
        // A missing byte fails the read, but the bytes before it are already in the buffer.
        auto found = m_bytes.find({at.zone, at.address + i});
        if (found == m_bytes.end())
            return false;
        out[i] = found->second;
    }
    return true;
}

bool ImSparseMemory::Write(const DkLocation& at, const void* data, size_t count)
{
    const auto* in = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i)
        m_bytes[{at.zone, at.address + i}] = in[i];
    return true;
}

void ImSparseMemory::LoadImage(const ImImage& image)
{
    for (const ImSection& section : image.Sections())
    {
        if (!section.alloc)
            continue;
        // Sections without file contents read as zeros.
        for (uint64_t i = 0; i < section.size; ++i)
            m_bytes[{ImZoneMemory, section.address + i}] = section.noBits ? 0 : section.bytes[i];
    }
}

void ImSparseMemory::Put32(DkZoneId zone, uint64_t address, uint32_t value)
{
    // Little-endian: 0x11223344 puts 0x44 at the address.
    for (int i = 0; i < 4; ++i)
        m_bytes[{zone, address + i}] = static_cast<uint8_t>(value >> (8 * i));
}
