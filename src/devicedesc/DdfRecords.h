#pragma once
// The records the device description reader keeps and hands out.
#include <cstdint>
#include <map>
#include <string>

struct DdfMemoryRange
{
    std::string name; // every '-' of the written name replaced by '_'
    std::string label;
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t access = 0;                           // 0 read-write, 1 read-only, 2 write-only
    std::map<std::string, std::string> attributes; // first occurrence of a name wins
};

struct DdfProtectRange
{
    std::string zoneName;
    uint32_t start = 0;
    uint32_t length = 0; // in bytes
};

struct DdfResetRecord
{
    std::string name; // empty when reset lines carry no names
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t size = 0;
};

struct DdfValueEntry
{
    int32_t fileIndex = 0;
    std::string value;
};

struct DdfLineEntry
{
    int32_t fileIndex = 0;
    std::string text;
};

struct DdfMemoryEntry
{
    int32_t fileIndex = 0;
    DdfMemoryRange range;
    std::string value;
};

struct DdfProtectEntry
{
    int32_t fileIndex = 0;
    DdfProtectRange range;
    std::string value;
};
