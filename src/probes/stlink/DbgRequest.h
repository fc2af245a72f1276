#pragma once
// One request block under construction. Positions are those of the command block counted from
// 1 (byte 1 the command, byte 2 the sub-command or argument); parameters are little-endian.
#include "vendor/STLinkUSBDriver.h"

#include <cstdint>

class DbgRequest
{
public:
    DbgRequest(uint8_t command, uint8_t argument)
    {
        m_block.CDBLength = STLINK_CDB_LENGTH;
        m_block.CDBByte[0] = command;
        m_block.CDBByte[1] = argument;
        m_block.SenseLength = STLINK_SENSE_LENGTH;
    }

    // The SWO data read: no command block at all.
    static DbgRequest SwoData(void* buffer, uint32_t length)
    {
        DbgRequest request(0, 0);
        request.m_block.CDBLength = 0;
        return request.Data(STLINK_DIR_SWO, buffer, length);
    }

    DbgRequest& Byte(unsigned position, uint8_t value)
    {
        m_block.CDBByte[position - 1] = value;
        return *this;
    }
    DbgRequest& Half(unsigned position, uint16_t value)
    {
        Byte(position, static_cast<uint8_t>(value));
        return Byte(position + 1, static_cast<uint8_t>(value >> 8));
    }
    DbgRequest& Word(unsigned position, uint32_t value)
    {
        Half(position, static_cast<uint16_t>(value));
        return Half(position + 2, static_cast<uint16_t>(value >> 16));
    }
    DbgRequest& Data(uint8_t direction, void* buffer, uint32_t length)
    {
        m_block.InputRequest = direction;
        m_block.Buffer = length ? buffer : nullptr;
        m_block.BufferLength = length;
        return *this;
    }
    DbgRequest& In(void* buffer, uint32_t length) { return Data(STLINK_DIR_IN, buffer, length); }
    DbgRequest& Out(void* buffer, uint32_t length) { return Data(STLINK_DIR_OUT, buffer, length); }

    STLinkDeviceRequest* Block() { return &m_block; }

private:
    STLinkDeviceRequest m_block{};
};

inline uint32_t DbgWordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
