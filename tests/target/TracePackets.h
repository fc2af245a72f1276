#pragma once
// Reading back what the SWO line carried: packets of an ITM/DWT stream, and a board whose line
// is fast enough that nothing overflows.
#include "target/SimBoardConfig.h"

#include <cstdint>
#include <vector>

namespace tracepackets
{
constexpr uint32_t kTcrItmEna = 1u << 0;
constexpr uint32_t kTcrTsEna = 1u << 1;
constexpr uint32_t kTcrDwtEna = 1u << 3;

struct Packet
{
    uint8_t header;
    uint32_t payload;
    unsigned size;
};

// Splits an SWO stream into packets; local timestamps come back with their delta as payload.
inline std::vector<Packet> Parse(const std::vector<uint8_t>& bytes)
{
    std::vector<Packet> packets;
    size_t at = 0;
    while (at < bytes.size())
    {
        uint8_t header = bytes[at++];
        if (header == 0x00 || header == 0x70)
        {
            packets.push_back({header, 0, 0});
            continue;
        }
        if ((header & 0x0F) == 0 && !(header & 0x80))
        {
            packets.push_back({header, static_cast<uint32_t>(header >> 4), 0});
            continue;
        }
        if ((header & 0xCF) == 0xC0)
        {
            uint32_t delta = 0;
            unsigned shift = 0;
            uint8_t byte = 0;
            do
            {
                byte = bytes.at(at++);
                delta |= static_cast<uint32_t>(byte & 0x7F) << shift;
                shift += 7;
            } while (byte & 0x80);
            packets.push_back({header, delta, 0});
            continue;
        }
        unsigned size = (header & 3u) == 3 ? 4 : (header & 3u);
        uint32_t payload = 0;
        for (unsigned i = 0; i < size; ++i)
            payload |= static_cast<uint32_t>(bytes.at(at++)) << (8 * i);
        packets.push_back({header, payload, size});
    }
    return packets;
}

inline bool IsTimestamp(const Packet& packet)
{
    return packet.size == 0 && packet.header != 0x00 && packet.header != 0x70;
}

// One byte per cycle: nothing overflows.
inline SimBoardConfig FastSwo()
{
    SimBoardConfig config;
    config.swoBaud = 720000000;
    return config;
}
} // namespace tracepackets
