#pragma once
// A memory backend of its own: bytes by zone and address, and nothing where nothing was put.
#include "image/ImMemoryBackend.h"

#include <cstdint>
#include <map>
#include <utility>

class ImImage;

class ImSparseMemory : public ImMemoryBackend
{
public:
    bool Read(const DkLocation& at, void* buffer, size_t count) override;
    bool Write(const DkLocation& at, const void* data, size_t count) override;

    // Plain memory takes the initial contents of the image's allocated sections.
    void LoadImage(const ImImage& image);
    void Put32(DkZoneId zone, uint64_t address, uint32_t value);

private:
    std::map<std::pair<DkZoneId, uint64_t>, uint8_t> m_bytes;
};
