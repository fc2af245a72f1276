#pragma once
// The records the SWO decoder makes of the ITM and DWT packet stream, and the log records it
// routes onward. The trace list keeps packet records as they are; the logs take the others.
#include "runtime/DbuTimestamp.h"

#include <cstdint>

// Packet record types. 0 only marks a packet whose bytes are still coming; synchronisation
// keeps its number although the decoder never produces it.
enum SwoRecordType : int32_t
{
    kSwoInvalid = -1,
    kSwoIncomplete = 0,
    kSwoOverflow = 1,
    kSwoSynchronisation = 2,
    kSwoExtension = 3,
    kSwoTimestampShort = 4,
    kSwoTimestampTc0 = 5,
    kSwoTimestampTc1 = 6,
    kSwoTimestampTc2 = 7,
    kSwoTimestampTc3 = 8,
    kSwoInstrumentation = 9,
    kSwoEventCounter = 10,
    kSwoException = 11,
    kSwoExceptionEntry = 12,
    kSwoExceptionExit = 13,
    kSwoExceptionReturn = 14,
    kSwoPcSample = 15,
    kSwoPcSampleSleep = 16,
    kSwoDataValue = 17,
    kSwoDataAddress = 18,
    kSwoDataPc = 19,
};

// The six DWT event counters, in the order of the counter packet's bits.
enum SwoCounter : int
{
    kSwoCpi,
    kSwoExc,
    kSwoSleep,
    kSwoLsu,
    kSwoFold,
    kSwoCyc,
    kSwoCounterCount
};

// One decoded packet. Fields a packet does not set keep the previous packet's values; readers
// look only at the fields of the record's type.
struct SwoPacketRecord
{
    int32_t type = kSwoIncomplete;
    uint64_t time = 0; // CPU cycles when the packet's last byte arrived
    uint32_t counters[kSwoCounterCount] = {};
    // Stimulus port, page, timestamp delta, exception number, PC, data value or address offset.
    uint32_t value = 0;
    uint32_t cyclesAdjusted = 0; // 1 when the first-timestamp rule moved the time
    uint8_t comparator = 0;
    uint8_t write = 0;
    uint8_t sizeCode = 0; // 1, 2, 3 for 1, 2, 4 bytes
    uint8_t payloadCount = 0;
    uint8_t payload[5] = {};
    uint32_t rawCount = 0;
    uint8_t raw[6] = {};
    uint32_t byteNumber = 0; // of the packet's last byte since the last start or reset
};

// Interrupt-log record status codes.
constexpr uint8_t kSwoInterruptEnter = 3;
constexpr uint8_t kSwoInterruptLeave = 4;
constexpr uint8_t kSwoInterruptExactTime = 0x08;
constexpr uint8_t kSwoInterruptOverflow = 0x80;

struct SwoInterruptRecord
{
    Dbu::Trace::Timestamp time;
    uint32_t address = 0;
    uint16_t number = 0;
    uint8_t status = 0;
    uint8_t level = 0;
};

// Data-log and event record flags.
constexpr uint8_t kSwoLogExactTime = 0x01;
constexpr uint8_t kSwoLogHasPc = 0x02;
constexpr uint8_t kSwoDataHasAddress = 0x04;
constexpr uint8_t kSwoDataHasValue = 0x08;
constexpr uint8_t kSwoDataWrite = 0x10;
constexpr uint8_t kSwoEventValue2 = 0x04;
constexpr uint8_t kSwoEventValue4 = 0x08;
constexpr uint8_t kSwoLogOverflow = 0x80;

struct SwoDataLogRecord
{
    Dbu::Trace::Timestamp time;
    uint32_t pc = 0;
    uint32_t value = 0;
    uint16_t addressOffset = 0;
    uint8_t id = 0;
    uint8_t flags = 0; // bits 5 and 6: the size code
    uint32_t reserved = 0;
};

struct SwoEventRecord
{
    Dbu::Trace::Timestamp time;
    uint32_t value = 0;
    uint32_t pc = 0;
    uint8_t flags = 0;
    uint8_t channel = 0; // 0 to 3 for stimulus ports 1 to 4
};
