#pragma once
// Every command the device layer sends to the probe, one row each: the bytes that open its
// command block, the direction of its data and the firmware that has it. Requests are built from
// these rows and firmware is checked against them; the tests read the same rows to say what the
// probe must have received.
#include "vendor/STLinkUSBDriver.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

// Which probes have a command at all, before their debug firmware number (J) is compared.
enum class DbgFamily : uint8_t
{
    Any,      // every probe
    V2Family, // a probe of the second family: its PID is not that of the first
    Version2, // hardware version (V) 2 or above
};

// The firmware a command needs: the family and the least debug firmware number.
struct DbgFirmwareGate
{
    DbgFamily family = DbgFamily::Any;
    uint8_t minJ = 0;
};

constexpr bool DbgFirmwareHas(DbgFirmwareGate gate, uint8_t v, uint8_t j, bool v2Family)
{
    if (gate.family == DbgFamily::V2Family && !v2Family)
        return false;
    if (gate.family == DbgFamily::Version2 && v < 2)
        return false;
    return j >= gate.minJ;
}

enum class DbgCommandId : uint8_t
{
    ReadVersion,
    ReadCurrentMode,
    ExitModeF3,
    ExitModeF4,
    EnterDebugMode,
    ExitDebugMode,
    ReadMem32,
    WriteMem32,
    ReadMem8,
    WriteMem8,
    ReadMem16,
    WriteMem16,
    ReadLastAccessStatus,
    ReadLastAccessStatusLong,
    ReadCoreRegister,
    WriteCoreRegister,
    WriteDebug32,
    ReadDebug32,
    ReadAllRegisters,
    TargetHardReset,
    ReadFpuRegisters,
    StartSwoCapture,
    StopSwoCapture,
    GetSwoByteCount,
    SetSwdClock,
    SetJtagClock,
    AccessPort,
    ReadTargetVoltage,
    ReadSwoData,
    Count,
};

struct DbgCommand
{
    DbgCommandId id;
    std::string_view name;
    // Bytes 1 and 2 of the command block: the command, then the sub-command of 0xF1 to 0xF4 (for
    // 0xF5 and 0xF7 the byte is unused and 0). The SWO data read has no command block: both 0.
    uint8_t command;
    uint8_t sub;
    uint8_t direction; // STLINK_DIR_IN, STLINK_DIR_OUT or STLINK_DIR_SWO
    DbgFirmwareGate gate;
};

inline constexpr DbgCommand kDbgCommands[] = {
    {DbgCommandId::ReadVersion, "ReadVersion", 0xF1, 0x80, STLINK_DIR_IN, {}},
    {DbgCommandId::ReadCurrentMode, "ReadCurrentMode", 0xF5, 0x00, STLINK_DIR_IN, {}},
    {DbgCommandId::ExitModeF3, "ExitModeF3", 0xF3, 0x07, STLINK_DIR_IN, {}},
    {DbgCommandId::ExitModeF4, "ExitModeF4", 0xF4, 0x01, STLINK_DIR_IN, {}},
    {DbgCommandId::EnterDebugMode, "EnterDebugMode", 0xF2, 0x30, STLINK_DIR_IN, {}},
    {DbgCommandId::ExitDebugMode, "ExitDebugMode", 0xF2, 0x21, STLINK_DIR_IN, {}},
    {DbgCommandId::ReadMem32, "ReadMem32", 0xF2, 0x07, STLINK_DIR_IN, {}},
    {DbgCommandId::WriteMem32, "WriteMem32", 0xF2, 0x08, STLINK_DIR_OUT, {}},
    {DbgCommandId::ReadMem8, "ReadMem8", 0xF2, 0x0C, STLINK_DIR_IN, {}},
    {DbgCommandId::WriteMem8, "WriteMem8", 0xF2, 0x0D, STLINK_DIR_OUT, {}},
    {DbgCommandId::ReadMem16, "ReadMem16", 0xF2, 0x47, STLINK_DIR_IN, {DbgFamily::V2Family, 26}},
    {DbgCommandId::WriteMem16, "WriteMem16", 0xF2, 0x48, STLINK_DIR_OUT, {DbgFamily::V2Family, 26}},
    {DbgCommandId::ReadLastAccessStatus, "ReadLastAccessStatus", 0xF2, 0x3B, STLINK_DIR_IN, {}},
    {DbgCommandId::ReadLastAccessStatusLong,
     "ReadLastAccessStatusLong",
     0xF2,
     0x3E,
     STLINK_DIR_IN,
     {DbgFamily::Version2, 15}},
    {DbgCommandId::ReadCoreRegister, "ReadCoreRegister", 0xF2, 0x33, STLINK_DIR_IN, {}},
    {DbgCommandId::WriteCoreRegister, "WriteCoreRegister", 0xF2, 0x34, STLINK_DIR_IN, {}},
    {DbgCommandId::WriteDebug32, "WriteDebug32", 0xF2, 0x35, STLINK_DIR_IN, {}},
    {DbgCommandId::ReadDebug32, "ReadDebug32", 0xF2, 0x36, STLINK_DIR_IN, {}},
    {DbgCommandId::ReadAllRegisters, "ReadAllRegisters", 0xF2, 0x3A, STLINK_DIR_IN, {}},
    {DbgCommandId::TargetHardReset, "TargetHardReset", 0xF2, 0x3C, STLINK_DIR_IN, {DbgFamily::V2Family, 13}},
    {DbgCommandId::ReadFpuRegisters,
     "ReadFpuRegisters",
     0xF2,
     0x3D,
     STLINK_DIR_IN,
     {DbgFamily::Version2, 15}},
    {DbgCommandId::StartSwoCapture, "StartSwoCapture", 0xF2, 0x40, STLINK_DIR_IN, {DbgFamily::V2Family, 13}},
    {DbgCommandId::StopSwoCapture, "StopSwoCapture", 0xF2, 0x41, STLINK_DIR_IN, {DbgFamily::V2Family, 13}},
    {DbgCommandId::GetSwoByteCount, "GetSwoByteCount", 0xF2, 0x42, STLINK_DIR_IN, {DbgFamily::V2Family, 13}},
    {DbgCommandId::SetSwdClock, "SetSwdClock", 0xF2, 0x43, STLINK_DIR_IN, {DbgFamily::V2Family, 22}},
    {DbgCommandId::SetJtagClock, "SetJtagClock", 0xF2, 0x44, STLINK_DIR_IN, {DbgFamily::V2Family, 24}},
    // Byte 4 says what happens to the access port: 1 opens it, 0 closes it.
    {DbgCommandId::AccessPort, "AccessPort", 0xF2, 0x4B, STLINK_DIR_IN, {DbgFamily::V2Family, 28}},
    {DbgCommandId::ReadTargetVoltage,
     "ReadTargetVoltage",
     0xF7,
     0x00,
     STLINK_DIR_IN,
     {DbgFamily::V2Family, 13}},
    {DbgCommandId::ReadSwoData, "ReadSwoData", 0x00, 0x00, STLINK_DIR_SWO, {DbgFamily::V2Family, 13}},
};

// The rows stand in the order of their ids, so that finding a row is indexing the table.
constexpr bool DbgCommandsInIdOrder()
{
    for (size_t index = 0; index < std::size(kDbgCommands); ++index)
        if (static_cast<size_t>(kDbgCommands[index].id) != index)
            return false;
    return std::size(kDbgCommands) == static_cast<size_t>(DbgCommandId::Count);
}
static_assert(DbgCommandsInIdOrder());

constexpr const DbgCommand& DbgCommandOf(DbgCommandId id)
{
    return kDbgCommands[static_cast<size_t>(id)];
}
