#pragma once
// The driver's copy of the kernel's register information record, with owned texts.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"

#include <array>
#include <cstdint>
#include <string>

struct DkRegisterInfo
{
    struct Entry
    {
        uint8_t tag = 0;
        uint32_t value = 0;
        uint64_t wide = 0;
    };

    DkRegisterInfo();
    // Copies every field the driver reads; texts are copied, never freed (they stay the kernel's).
    static DkRegisterInfo FromRecord(const DkRegisterInfoRecord& record);

    std::string name;
    std::string text;
    DkLocation location;
    DkLocation secondLocation;
    uint16_t number0 = 0;
    uint16_t number1 = 0;
    uint16_t number2 = 0;
    uint8_t flag0 = 0;
    uint8_t flag1 = 0;
    uint8_t flag2 = 0;
    std::array<Entry, 4> entries{};
    std::string extraText;
};

// 16-bit status, 0 = found; out changes only then.
DkStatus FindRegisterInfo(const std::string& name, DkRegisterInfo& out, bool flag);
// Asks with flag 1 whatever the caller wants; out takes the register's first location.
bool FindRegisterLocation(const std::string& name, DkLocation& out);
// Status of the kernel's answer; out changes only on 0, so an index the kernel does not
// describe never leaves a half-filled or stale copy behind.
DkStatus GetRegisterInfo(uint32_t index, DkRegisterInfo& out);
DkStatus FindRegisterInfoAt(const DkLocation& at, DkRegisterInfo& out);
uint32_t GetRegisterCount();
uint32_t CallRegisterQuery();
void GetRegisterText(uint32_t first, std::string& out, uint32_t second);
