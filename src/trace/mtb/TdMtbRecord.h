#pragma once
// One listed item of MTB trace: an executed instruction, or a stretch of trace that could not
// be decoded.
#include <cstdint>
#include <ctime>
#include <string>

struct TdMtbRecord
{
    static constexpr uint8_t kInstruction = 0;
    static constexpr uint8_t kBadRange = 1;

    uint8_t kind = kInstruction;
    uint8_t noAddress = 0;
    uint8_t flag = 1;
    // The running instruction count.
    uint32_t time = 0;
    uint32_t address = 0;
    // For a bad range: where it would have ended.
    uint32_t extra = 0;
};

// Listing forms of a record: 1 no text (the PC only), 2 the window's cells separated by tabs,
// 3 a saved line in columns, 6 a saved line separated by tabs; 4 and 5 are the saved file's
// header in columns and separated by tabs (FormatMtbHeader).
constexpr int kMtbFormatPcOnly = 1;
constexpr int kMtbFormatCells = 2;
constexpr int kMtbFormatColumns = 3;
constexpr int kMtbFormatHeaderColumns = 4;
constexpr int kMtbFormatHeaderTabs = 5;
constexpr int kMtbFormatTabs = 6;

// The time column: the instruction count, or with `showTime` the time it stands for at
// `frequency` instructions per second.
struct TdMtbTimeFormat
{
    bool showTime = false;
    uint32_t frequency = 1;
};

// The text of a record in the given form; `pc` and `hasPc` tell whether it stands for code.
std::string FormatMtbRecord(const TdMtbRecord& record, uint64_t itemNumber, int mode,
                            const TdMtbTimeFormat& time, uint32_t* pc, bool* hasPc);

// The header of a saved listing (form 4 or 5), dated `now`; empty for the other forms.
std::string FormatMtbHeader(int mode, bool showTime, std::time_t now);

// What a record of corrupt trace shows in place of an instruction.
constexpr const char* kMtbBadRangeText = "Trace data error: no code path from 0x%08X to 0x%08X";
