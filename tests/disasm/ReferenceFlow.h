#pragma once
// Control flow of one instruction, as our decoder and as the reference disassembler see it.
#include <cstdint>
#include <optional>
#include <string>

struct InstructionFlow
{
    bool valid = true; // the reference rejects undefined encodings
    unsigned length = 0;
    bool branch = false; // changes the PC (direct, indirect, call or return)
    bool call = false;
    bool ret = false;
    std::optional<uint32_t> target; // direct branches only

    bool operator==(const InstructionFlow&) const = default;
    std::string Describe() const
    {
        std::string text = valid ? "" : "invalid ";
        text += "len " + std::to_string(length);
        if (branch)
            text += " branch";
        if (call)
            text += " call";
        if (ret)
            text += " return";
        if (target)
        {
            char hex[16];
            snprintf(hex, sizeof hex, " ->0x%X", *target);
            text += hex;
        }
        return text;
    }
};

// The flow of our decoder for the instruction in `bytes` (little-endian) at `address`.
InstructionFlow OurThumbFlow(const uint8_t* bytes, uint32_t address);
InstructionFlow OurArmFlow(uint32_t word, uint32_t address);
