#pragma once
// Where a variable lies, as the debug information describes it: a DWARF location expression
// that holds everywhere, or a list of expressions each valid over a range of code. The
// operations are copied out of the debug information when the image loads, so a description
// lives on its own.
#include <cstdint>
#include <vector>

struct ImLocationOp
{
    uint8_t atom = 0; // the DW_OP_ code
    uint64_t number = 0;
    uint64_t number2 = 0;
    uint64_t offset = 0;        // of the operation in its expression; branches aim at it
    std::vector<uint8_t> block; // DW_OP_implicit_value's bytes
};

using ImLocationExpression = std::vector<ImLocationOp>;

struct ImLocationRange
{
    uint64_t start = 0;
    uint64_t end = 0; // first address after the range
    ImLocationExpression expression;
};

struct ImLocationList
{
    // No description at all: the compiler kept nothing of the variable.
    bool present = false;
    // One expression for every address, or else the ranges.
    bool isList = false;
    ImLocationExpression expression;
    std::vector<ImLocationRange> ranges;

    // The expression that holds at a code address; null where none does, which means the
    // variable has been optimised out there.
    const ImLocationExpression* At(uint64_t address) const
    {
        if (!present)
            return nullptr;
        if (!isList)
            return &expression;
        for (const ImLocationRange& range : ranges)
        {
            if (address >= range.start && address < range.end)
                return &range.expression;
        }
        return nullptr;
    }
};
