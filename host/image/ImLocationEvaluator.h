#pragma once
// Runs a DWARF location expression against one stack frame and says where the variable is: in
// memory, in a register, a value the expression computed, or nowhere (optimised out), or a
// composite of such pieces. The frame supplies registers, memory, the frame base and the
// canonical frame address; the evaluator keeps no state between runs.
#include "image/ImLocation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ImLocationFrame
{
public:
    virtual ~ImLocationFrame() = default;
    // A register's contents by its DWARF number (0..15 are R0..R15).
    virtual bool ReadRegister(uint32_t dwarfRegister, uint64_t& value, std::string& error) const = 0;
    virtual bool ReadMemory(uint64_t address, void* buffer, size_t count, std::string& error) const = 0;
    // The current function's frame base, for DW_OP_fbreg.
    virtual bool FrameBase(uint64_t& value, std::string& error) const = 0;
    // The canonical frame address of the call frame information, for DW_OP_call_frame_cfa.
    virtual bool CallFrameAddress(uint64_t& value, std::string& error) const = 0;
};

struct ImLocationPiece
{
    enum class Kind
    {
        Memory,
        Register,
        Value, // computed by the expression: no place of its own
        OptimizedOut,
    };
    Kind kind = Kind::OptimizedOut;
    uint64_t address = 0;       // Memory
    uint32_t dwarfRegister = 0; // Register
    std::vector<uint8_t> bytes; // Value, little-endian as on the target
    uint32_t size = 0;          // bytes of the variable this piece covers; 0 for all of it
};

class ImLocationEvaluator
{
public:
    explicit ImLocationEvaluator(const ImLocationFrame& frame) : m_frame(frame) {}

    // The pieces the variable is made of, in order; a location without DW_OP_piece is one piece
    // of size 0. An empty expression is one optimised-out piece. False and an error text when
    // a register or memory cannot be read or the expression is malformed or uses an operation
    // the evaluator does not know.
    bool Evaluate(const ImLocationExpression& expression, std::vector<ImLocationPiece>& pieces,
                  std::string& error) const;

    // An expression that computes an address, such as a frame base: the value it leaves on
    // the stack, or the contents of the register it names.
    bool EvaluateAddress(const ImLocationExpression& expression, uint64_t& address, std::string& error) const;

private:
    const ImLocationFrame& m_frame;
};
