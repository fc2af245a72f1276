#pragma once
// A program stopped on the simulated board at a code address, as a memory backend of the
// model: memory is read from the board, registers from what the core held when it halted.
// The board really ran the program to that point, so what the model reads there is what the
// program computed.
#include "image/ImMemoryBackend.h"
#include "image/ImRegisterSet.h"
#include "image/ImSparseMemory.h"
#include "image/ImZoneTable.h"
#include "target/SimBoard.h"
#include "target/SimDebugPort.h"
#include "target/SimImage.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class SimulatedStop : public ImMemoryBackend
{
public:
    // Runs the image from reset until the core reaches the address the first time. Throws when
    // it does not get there within a generous number of instructions.
    SimulatedStop(const std::string& elfPath, uint64_t address, const ImRegisterSet& registers)
    {
        m_image = std::make_unique<SimImage>(SimImage::FromElf(elfPath));
        m_board = std::make_unique<SimBoard>();
        m_board->Load(*m_image);
        m_board->PowerOn();
        m_port = std::make_unique<SimDebugPort>(*m_board);
        Write32(kDhcsr, kKey | kDebugEn);
        Write32(kDemcr, kVcCoreReset);
        if (m_port->PulseReset() != SimAccessResult::Ok || !m_board->IsHalted())
            throw std::runtime_error("the board does not halt at reset");
        // A breakpoint comparator on the halfword of the address.
        const uint32_t replace = (address & 2) != 0 ? 2u << 30 : 1u << 30;
        Write32(kFpComp0, (static_cast<uint32_t>(address) & 0x1FFFFFFCu) | replace | 1u);
        Write32(kFpCtrl, 3);
        Write32(kDhcsr, kKey | kDebugEn);
        if (!m_board->WaitForHalt(kBudget))
            throw std::runtime_error("the program does not reach the address");
        Write32(kFpCtrl, 2);
        for (const RegisterRow& row : kRegisters)
        {
            Write32(kDcrsr, row.selector);
            m_registers.Put32(ImZoneRegisters, registers.Find(row.name)->address, Read32(kDcrdr));
        }
    }

    bool Read(const DkLocation& at, void* buffer, size_t count) override
    {
        if (at.zone == ImZoneRegisters)
            return m_registers.Read(at, buffer, count);
        return at.zone == ImZoneMemory && at.address + count <= 0x100000000ull &&
               m_port->ReadBlock(static_cast<uint32_t>(at.address), static_cast<uint8_t*>(buffer), count) ==
                   SimAccessResult::Ok;
    }

    bool Write(const DkLocation& at, const void* data, size_t count) override
    {
        if (at.zone == ImZoneRegisters)
            return m_registers.Write(at, data, count);
        return at.zone == ImZoneMemory && at.address + count <= 0x100000000ull &&
               m_port->WriteBlock(static_cast<uint32_t>(at.address), static_cast<const uint8_t*>(data),
                                  count) == SimAccessResult::Ok;
    }

private:
    static constexpr uint32_t kDhcsr = 0xE000EDF0;
    static constexpr uint32_t kDcrsr = 0xE000EDF4;
    static constexpr uint32_t kDcrdr = 0xE000EDF8;
    static constexpr uint32_t kDemcr = 0xE000EDFC;
    static constexpr uint32_t kFpCtrl = 0xE0002000;
    static constexpr uint32_t kFpComp0 = 0xE0002008;
    static constexpr uint32_t kKey = 0xA05F0000;
    static constexpr uint32_t kDebugEn = 1u << 0;
    static constexpr uint32_t kVcCoreReset = 1u << 0;
    static constexpr uint64_t kBudget = 5000000;

    struct RegisterRow
    {
        const char* name;
        uint32_t selector; // DCRSR.REGSEL
    };
    static constexpr RegisterRow kRegisters[] = {
        {"R0", 0},  {"R1", 1},    {"R2", 2},   {"R3", 3},   {"R4", 4},    {"R5", 5},   {"R6", 6},
        {"R7", 7},  {"R8", 8},    {"R9", 9},   {"R10", 10}, {"R11", 11},  {"R12", 12}, {"LR", 14},
        {"PC", 15}, {"xPSR", 16}, {"MSP", 17}, {"PSP", 18}, {"CFBP", 20},
    };

    uint32_t Read32(uint32_t address)
    {
        uint32_t value = 0;
        if (m_port->Read32(address, value) != SimAccessResult::Ok)
            throw std::runtime_error("debug read failed");
        return value;
    }

    void Write32(uint32_t address, uint32_t value)
    {
        if (m_port->Write32(address, value) != SimAccessResult::Ok)
            throw std::runtime_error("debug write failed");
    }

    std::unique_ptr<SimImage> m_image;
    std::unique_ptr<SimBoard> m_board;
    std::unique_ptr<SimDebugPort> m_port;
    ImSparseMemory m_registers;
};
