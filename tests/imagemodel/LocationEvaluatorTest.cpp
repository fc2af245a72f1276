// DWARF location expressions as the compiler writes them for ARM, run against a frame whose
// registers and memory the test sets.
#include "image/ImLocationEvaluator.h"

#include <dwarf.h>
#include <gtest/gtest.h>

#include <map>

namespace
{

// Stands in for a stopped target. Registers and memory are plain maps the tests fill, and the
// frame base and CFA are fixed numbers, so every address an expression yields can be worked out by
// hand.
class FakeFrame : public ImLocationFrame
{
public:
    bool ReadRegister(uint32_t dwarfRegister, uint64_t& value, std::string& error) const override
    {
        // An unset register fails with a text naming its number. The failure test reads register
        // 5, which it never sets, and expects exactly "no register 5".
        auto found = registers.find(dwarfRegister);
        if (found == registers.end())
        {
            error = "no register " + std::to_string(dwarfRegister);
            return false;
        }
        value = found->second;
        return true;
    }
    bool ReadMemory(uint64_t address, void* buffer, size_t count, std::string& error) const override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        // Memory is looked up byte by byte, so a read succeeds only when every byte of the range
        // was set. Reading 4 bytes at 0x20000FE8 needs all four bytes that Put32 stored there.
        for (size_t i = 0; i < count; ++i)
        {
            auto found = memory.find(address + i);
            if (found == memory.end())
            {
                error = "no memory";
                return false;
            }
            out[i] = found->second;
        }
        return true;
    }
    // Neither the frame base nor the CFA can fail here, so their error text is never set.
    bool FrameBase(uint64_t& value, std::string&) const override
    {
        value = frameBase;
        return true;
    }
    bool CallFrameAddress(uint64_t& value, std::string&) const override
    {
        value = cfa;
        return true;
    }
    // Stores the value little-endian, lowest byte first: Put32(a, 0x20000040) puts 0x40 at a and
    // 0x20 at a+3.
    void Put32(uint64_t address, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
    }

    std::map<uint32_t, uint64_t> registers;
    std::map<uint64_t, uint8_t> memory;
    // The frame base sits 0x10 below the CFA. DW_OP_fbreg -12 gives 0x20000F00 - 12 = 0x20000EF4,
    // and call_frame_cfa minus 8 gives 0x20000F10 - 8 = 0x20000F08.
    uint64_t frameBase = 0x20000F00;
    uint64_t cfa = 0x20000F10;
};

// Builds one operation whose operands go in number and number2. DW_OP_bregx takes the register in
// number and the offset in number2: bregx 13, 4 gives 0x20000FE0 + 4.
ImLocationOp Op(uint8_t atom, uint64_t number = 0, uint64_t number2 = 0)
{
    ImLocationOp op;
    op.atom = atom;
    op.number = number;
    op.number2 = number2;
    return op;
}

// An implicit value carries its byte count as the operand and the bytes themselves in the block.
ImLocationOp Implicit(std::vector<uint8_t> bytes)
{
    ImLocationOp op = Op(DW_OP_implicit_value, bytes.size());
    op.block = std::move(bytes);
    return op;
}

using Kind = ImLocationPiece::Kind;

// A piece as the tests write it: kind, address or register or value, size.
struct Expected
{
    Kind kind;
    uint64_t where; // address, DWARF register, or the value's bytes as a little-endian number
    uint32_t size;
};

struct LocationCase
{
    // Printed through SCOPED_TRACE, so a failing expectation names its case.
    const char* what;
    ImLocationExpression expression;
    std::vector<Expected> pieces;
};

// Packs up to the first 8 bytes little-endian, so {0x04, 0x01} gives 0x104. Bytes past the eighth
// are ignored, and an empty vector gives 0.
uint64_t Bits(const std::vector<uint8_t>& bytes)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        bits |= uint64_t{bytes[i]} << (8 * i);
    return bits;
}

} // namespace

TEST(LocationEvaluator, ExpressionsTheCompilerWritesSayWhereTheVariableIs)
{
    FakeFrame frame;
    // SP (register 13) points at 0x20000FE0. Register 4 holds the 32-bit maximum, so adding 1
    // shows the wrap to 0, and register 3 holds 0x100, so breg3 4 computes 0x104.
    frame.registers = {{0, 0x11}, {3, 0x100}, {4, 0xFFFFFFFF}, {13, 0x20000FE0}};
    // A pointer in the stack slot at SP+8, and the word it points 12 bytes past. breg13 8 gives
    // 0x20000FE8, deref reads 0x20000040, and plus_uconst 12 gives 0x2000004C, where 0xCAFE lies
    // and deref_size 2 reads it back.
    frame.Put32(0x20000FE8, 0x20000040);
    frame.Put32(0x2000004C, 0xCAFE);
    // Size 0 marks a whole-variable location with no DW_OP_piece. Signed division truncates and is
    // kept to 32 bits: -7 / 2 = -3, read as 0xFFFFFFFD. A piece taken with nothing on the stack is
    // optimised out, and an entry value makes its piece, or the whole variable, optimised out.
    const LocationCase cases[] = {
        {"static storage", {Op(DW_OP_addr, 0x20000010)}, {{Kind::Memory, 0x20000010, 0}}},
        {"a register", {Op(DW_OP_reg4)}, {{Kind::Register, 4, 0}}},
        {"a register by number", {Op(DW_OP_regx, 64)}, {{Kind::Register, 64, 0}}},
        {"from the frame base",
         {Op(DW_OP_fbreg, static_cast<uint64_t>(-12))},
         {{Kind::Memory, 0x20000EF4, 0}}},
        {"from the stack pointer", {Op(DW_OP_breg13, 8)}, {{Kind::Memory, 0x20000FE8, 0}}},
        {"from a register by number", {Op(DW_OP_bregx, 13, 4)}, {{Kind::Memory, 0x20000FE4, 0}}},
        {"from the call frame",
         {Op(DW_OP_call_frame_cfa), Op(DW_OP_lit8), Op(DW_OP_minus)},
         {{Kind::Memory, 0x20000F08, 0}}},
        {"through a pointer",
         {Op(DW_OP_breg13, 8), Op(DW_OP_deref), Op(DW_OP_plus_uconst, 12)},
         {{Kind::Memory, 0x2000004C, 0}}},
        // Computed values: a register plus one, wrapping at 32 bits as on the target.
        {"computed", {Op(DW_OP_breg3, 4), Op(DW_OP_stack_value)}, {{Kind::Value, 0x104, 0}}},
        {"computed and wrapped", {Op(DW_OP_breg4, 1), Op(DW_OP_stack_value)}, {{Kind::Value, 0, 0}}},
        {"a loaded value",
         {Op(DW_OP_addr, 0x2000004C), Op(DW_OP_deref_size, 2), Op(DW_OP_stack_value)},
         {{Kind::Value, 0xCAFE, 0}}},
        {"signed arithmetic",
         {Op(DW_OP_consts, static_cast<uint64_t>(-7)), Op(DW_OP_lit2), Op(DW_OP_div), Op(DW_OP_stack_value)},
         {{Kind::Value, 0xFFFFFFFD, 0}}},
        {"an implicit value",
         {Implicit({0, 0, 0, 0, 0, 0, 4, 0x40})},
         {{Kind::Value, 0x4004000000000000, 0}}},
        // A 64-bit value in two registers, and a structure half in a register, half constant.
        {"pieces in registers",
         {Op(DW_OP_reg0), Op(DW_OP_piece, 4), Op(DW_OP_reg1), Op(DW_OP_piece, 4)},
         {{Kind::Register, 0, 4}, {Kind::Register, 1, 4}}},
        {"a register and a constant",
         {Op(DW_OP_reg0), Op(DW_OP_piece, 2), Op(DW_OP_lit7), Op(DW_OP_stack_value), Op(DW_OP_piece, 2)},
         {{Kind::Register, 0, 2}, {Kind::Value, 7, 2}}},
        {"a lost half",
         {Op(DW_OP_piece, 2), Op(DW_OP_lit7), Op(DW_OP_stack_value), Op(DW_OP_piece, 2)},
         {{Kind::OptimizedOut, 0, 2}, {Kind::Value, 7, 2}}},
        {"memory in pieces",
         {Op(DW_OP_addr, 0x20000010), Op(DW_OP_piece, 4), Op(DW_OP_breg13, 0), Op(DW_OP_piece, 4)},
         {{Kind::Memory, 0x20000010, 4}, {Kind::Memory, 0x20000FE0, 4}}},
        // Nothing, or only what the caller held on entry: gone at this point.
        {"empty", {}, {{Kind::OptimizedOut, 0, 0}}},
        {"the caller's value",
         {Op(DW_OP_entry_value, 1), Op(DW_OP_lit1), Op(DW_OP_minus), Op(DW_OP_stack_value)},
         {{Kind::OptimizedOut, 0, 0}}},
        {"the caller's value in a piece",
         {Op(DW_OP_GNU_entry_value, 1), Op(DW_OP_stack_value), Op(DW_OP_piece, 4), Op(DW_OP_reg1),
          Op(DW_OP_piece, 4)},
         {{Kind::OptimizedOut, 0, 4}, {Kind::Register, 1, 4}}},
    };
    for (const LocationCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<ImLocationPiece> pieces;
        std::string error;
        // A fresh evaluator runs on the same frame for each case. ASSERT ends the whole test at
        // the first case that fails or gives the wrong piece count, so later cases then go
        // unchecked.
        ASSERT_TRUE(ImLocationEvaluator(frame).Evaluate(c.expression, pieces, error)) << error;
        ASSERT_EQ(pieces.size(), c.pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i)
        {
            EXPECT_EQ(pieces[i].kind, c.pieces[i].kind) << i;
            EXPECT_EQ(pieces[i].size, c.pieces[i].size) << i;
            // Optimised-out pieces leave where at 0, which is what their expected entries give.
            uint64_t where = 0;
            if (c.pieces[i].kind == Kind::Memory)
                where = pieces[i].address;
            else if (c.pieces[i].kind == Kind::Register)
                where = pieces[i].dwarfRegister;
            else if (c.pieces[i].kind == Kind::Value)
                where = Bits(pieces[i].bytes);
            EXPECT_EQ(where, c.pieces[i].where) << i;
        }
    }
}

TEST(LocationEvaluator, MalformedOrUnknownExpressionsFailWithAText)
{
    FakeFrame frame;
    // Only register 3 is set, so reg3 and the piece cases get as far as their own error, while
    // breg5 fails on the register read.
    frame.registers = {{3, 0x100}};
    struct Failure
    {
        const char* what;
        ImLocationExpression expression;
        const char* error;
    };
    // Each failure is matched by its exact text, and a text that names an operation gives that
    // operation's code in hex. A zero-byte piece is rejected, and once pieces have begun, the
    // expression must end with a piece.
    const Failure failures[] = {
        {"nothing to take", {Op(DW_OP_plus)}, "location expression takes from an empty stack"},
        {"a value of nothing", {Op(DW_OP_stack_value)}, "location expression takes from an empty stack"},
        {"more after a register",
         {Op(DW_OP_reg3), Op(DW_OP_lit1)},
         "location operation 0x31 follows the end of a location"},
        {"an unreadable register", {Op(DW_OP_breg5, 0)}, "no register 5"},
        {"unreadable memory", {Op(DW_OP_lit4), Op(DW_OP_deref)}, "no memory"},
        {"division by zero",
         {Op(DW_OP_lit4), Op(DW_OP_lit0), Op(DW_OP_div)},
         "location expression divides by zero"},
        {"an operation the model does not know",
         {Op(DW_OP_lit1), Op(DW_OP_bra, 2)},
         "unsupported location operation 0x28"},
        {"a piece of nothing", {Op(DW_OP_reg3), Op(DW_OP_piece, 0)}, "location piece of 0 bytes"},
        {"operations after the last piece",
         {Op(DW_OP_reg3), Op(DW_OP_piece, 4), Op(DW_OP_reg3)},
         "location expression ends without a piece"},
    };
    for (const Failure& f : failures)
    {
        SCOPED_TRACE(f.what);
        std::vector<ImLocationPiece> pieces;
        std::string error;
        // Only the result and the error text are checked, not what pieces holds after a failure.
        EXPECT_FALSE(ImLocationEvaluator(frame).Evaluate(f.expression, pieces, error));
        EXPECT_EQ(error, f.error);
    }
}

TEST(LocationEvaluator, AFrameBaseIsAnAddressOrARegistersContents)
{
    FakeFrame frame;
    frame.registers = {{7, 0x20000F80}};
    std::string error;
    uint64_t address = 0;
    // For a frame base, DW_OP_call_frame_cfa yields the CFA itself, 0x20000F10.
    ASSERT_TRUE(ImLocationEvaluator(frame).EvaluateAddress({Op(DW_OP_call_frame_cfa)}, address, error))
        << error;
    EXPECT_EQ(address, frame.cfa);
    ASSERT_TRUE(ImLocationEvaluator(frame).EvaluateAddress({Op(DW_OP_breg7, 8)}, address, error)) << error;
    EXPECT_EQ(address, 0x20000F88u);
    // A register as frame base gives the register's contents, 0x20000F80, where a variable's
    // location would give a register place. breg7 8 before it added 8 to reach 0x20000F88.
    ASSERT_TRUE(ImLocationEvaluator(frame).EvaluateAddress({Op(DW_OP_reg7)}, address, error)) << error;
    EXPECT_EQ(address, 0x20000F80u);
    // An empty expression yields no address, only the text.
    EXPECT_FALSE(ImLocationEvaluator(frame).EvaluateAddress({}, address, error));
    EXPECT_EQ(error, "frame base is not available here");
}

TEST(LocationList, TheEntryThatHoldsAtTheAddressIsTaken)
{
    ImLocationList list;
    // A list not marked present yields null at any address.
    EXPECT_EQ(list.At(0x100), nullptr); // no description: nothing kept
    list.present = true;
    list.expression = {Op(DW_OP_reg0)};
    // Not a list: the single expression holds at every address.
    ASSERT_NE(list.At(0x100), nullptr);
    list.isList = true;
    // Ranges are half-open. 0x100 through 0x107 take the first entry and 0x108 the second, while
    // 0x110, the end of the last range, and 0xFE, below the first, find none.
    list.ranges = {{0x100, 0x108, {Op(DW_OP_reg0)}}, {0x108, 0x110, {Op(DW_OP_reg4)}}};
    EXPECT_EQ(list.At(0xFE), nullptr);
    EXPECT_EQ((*list.At(0x100))[0].atom, DW_OP_reg0);
    EXPECT_EQ((*list.At(0x107))[0].atom, DW_OP_reg0);
    EXPECT_EQ((*list.At(0x108))[0].atom, DW_OP_reg4);
    EXPECT_EQ(list.At(0x110), nullptr);
}
