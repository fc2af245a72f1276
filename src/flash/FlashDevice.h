#pragma once
// What board and device files describe: the passes of a board, the flash of a device and its
// layout, and the ranges of an application that no pass needs to take.
#include <cstdint>
#include <string>
#include <vector>

// One entry of a device's layout; a gap is address space that is not flash.
struct FlashBlock
{
    bool gap = false;
    uint32_t start = 0;
    uint32_t size = 0;
};

struct FlashDevice
{
    std::string executable;
    std::vector<std::string> arguments;
    std::string macroFile;
    std::string flashWriter;
    uint32_t pageSize = 0;
    uint32_t flashBase = 0;
    uint8_t filler = 0xFF;
    std::vector<FlashBlock> blocks;
    bool checks = true;
    bool aggregate = false;
    // 1 for "1", 2 for "0", 0 when the file does not say.
    int32_t online = 0;
};

// One pass of a board file: which loader serves which part of the application.
struct FlashPass
{
    int kind = 0; // 1 fragment-style (a device file), 0 standalone-style (a loader program)
    std::string loaderPath;
    bool hasRange = false;
    bool hasOffset = false;
    bool offsetIsRelative = true;
    bool hasFlashBase = false;
    std::string rangeName;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0; // inclusive
    uint32_t flashBase = 0;
    uint64_t offset = 0;
    std::vector<std::string> loaderArguments;
};

// A layout entry: count blocks of size bytes, or, with count 0, a gap of size bytes.
struct FlashLayoutEntry
{
    uint32_t count = 0;
    uint32_t size = 0;
};

struct FlashPassLayout
{
    uint32_t flashBase = 0;
    uint32_t pageSize = 0;
    std::vector<FlashLayoutEntry> layout;
};

struct IgnoreRange
{
    std::string name;
    uint32_t start = 0;
    uint32_t end = 0; // inclusive
};
