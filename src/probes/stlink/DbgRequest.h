#pragma once
// One request block under construction, opened from its command's row. Positions are those of
// the command block counted from 1 (byte 1 the command, byte 2 the sub-command or argument);
// parameters are little-endian.
#include "stlink/DbgCommand.h"
#include "vendor/STLinkUSBDriver.h"

#include <cstdint>

class DbgRequest
{
public:
    explicit DbgRequest(DbgCommandId id)
    {
        const DbgCommand& row = DbgCommandOf(id);
        // The SWO data read travels without a command block.
        if (row.direction != STLINK_DIR_SWO)
        {
            m_block.CDBLength = STLINK_CDB_LENGTH;
            m_block.CDBByte[0] = row.command;
            m_block.CDBByte[1] = row.sub;
        }
        m_block.InputRequest = row.direction;
        m_block.SenseLength = STLINK_SENSE_LENGTH;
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
    // The data buffer; it goes the way the command's row says.
    DbgRequest& Data(void* buffer, uint32_t length)
    {
        m_block.Buffer = length ? buffer : nullptr;
        m_block.BufferLength = length;
        return *this;
    }

    STLinkDeviceRequest* Block() { return &m_block; }

private:
    STLinkDeviceRequest m_block{};
};

inline uint32_t DbgWordAt(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
