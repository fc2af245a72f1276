#pragma once
// One data record of a pass as the planner takes it; the bytes belong to the image.
#include <cstdint>

struct FlashRecord
{
    uint8_t segmentKind = 0;
    uint16_t attributes = 0;
    uint32_t address = 0;
    uint32_t size = 0;
    const uint8_t* bytes = nullptr;
    uint32_t reserved = 0;
};
