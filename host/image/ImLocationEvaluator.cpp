/*
 * Evaluates a DWARF location expression against one frame and reports where each part of the
 * variable lies. Evaluate splits the expression at DW_OP_piece operations and runs each run of
 * operations in a fresh Machine, whose stack holds 32-bit values that wrap the way the target's
 * do. How each run ends becomes one piece: a memory address, a register, value bytes, or optimised
 * out. The frame supplies registers, memory, the frame base and the canonical frame address, and
 * any failure leaves its text in the caller's error string with a false result. EvaluateAddress
 * follows the same path for frame bases and reduces the single resulting piece to one address.
 */
#include "image/ImLocationEvaluator.h"

#include <dwarf.h>

#include <cstdio>

namespace
{

// The target's address size: the DWARF stack holds 32-bit values and wraps as the target does.
constexpr uint64_t kAddressMask = 0xFFFFFFFFu;
// Bytes in a target address: DW_OP_deref reads this many, DW_OP_deref_size may read at most this
// many, and a stack value becomes this many little-endian bytes.
constexpr size_t kAddressSize = 4;
// Deeper than any expression a compiler writes; a damaged image must not grow the stack
// without end.
constexpr size_t kMaxStack = 1024;

// Reads only the low 32 bits as two's complement: 0xFFFFFFFF gives -1 and 0x80000000 gives
// -2147483648.
int64_t Signed(uint64_t value)
{
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The operation code as hex for error texts, e.g. "0x9f".
std::string OperationText(uint8_t atom)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%02x", static_cast<unsigned>(atom));
    return text;
}

// One run of an expression: the stack, and what the piece being built is.
class Machine
{
public:
    // Keeps references to the frame and to the caller's error string, so both must outlive the
    // machine; Fail writes into that string.
    Machine(const ImLocationFrame& frame, std::string& error) : m_frame(frame), m_error(error) {}

    enum class Result
    {
        Memory,       // at the address on top of the stack
        Register,     // m_register
        Value,        // the top of the stack (DW_OP_stack_value)
        Implicit,     // m_implicit
        OptimizedOut, // nothing, or a value only the caller knew (DW_OP_entry_value)
    };

    // Runs the operations from `first` until a DW_OP_piece or the end; `next` is where it
    // stopped. False on an error.
    bool RunPiece(const ImLocationExpression& expression, size_t first, size_t& next, Result& result)
    {
        result = Result::Memory;
        bool described = false; // something decided where the piece is
        for (size_t at = first; at < expression.size(); ++at)
        {
            const ImLocationOp& op = expression[at];
            if (op.atom == DW_OP_piece)
            {
                // next points at the DW_OP_piece itself, not past it, because Evaluate reads the
                // piece's size from that operation.
                next = at;
                return Finish(described, result);
            }
            // What follows a value the frame does not have computes from it: skip it.
            if (result == Result::OptimizedOut && described)
                continue;
            // Apart from the skip above, no operation may follow a register, stack value or
            // implicit value, so a describing operation is always the last one of its piece.
            if (described)
                return Fail("location operation " + OperationText(op.atom) +
                            " follows the end of a location");
            if (!Step(op, described, result))
                return false;
        }
        // Reaching the end sets next to the size, which Evaluate treats as the final run.
        next = expression.size();
        return Finish(described, result);
    }

    // Public because Evaluate takes the address or value off the top once the run is over.
    bool Pop(uint64_t& value)
    {
        if (m_stack.empty())
            return Fail("location expression takes from an empty stack");
        value = m_stack.back();
        m_stack.pop_back();
        return true;
    }

    uint32_t Register() const { return m_register; }
    const std::vector<uint8_t>& Implicit() const { return m_implicit; }

private:
    bool Fail(const std::string& text)
    {
        m_error = text;
        return false;
    }

    bool Push(uint64_t value)
    {
        // Each push is masked to 32 bits, so 0xFFFFFFFF plus 2 is stored as 1; the stack is capped
        // at kMaxStack entries.
        if (m_stack.size() >= kMaxStack)
            return Fail("location expression overflows its stack");
        m_stack.push_back(value & kAddressMask);
        return true;
    }

    bool Peek(size_t depth, uint64_t& value)
    {
        // Depth 0 is the top; DW_OP_pick with an index at or beyond the stack size fails here.
        if (depth >= m_stack.size())
            return Fail("location expression takes from an empty stack");
        value = m_stack[m_stack.size() - 1 - depth];
        return true;
    }

    // A piece that was not described is empty: optimised out. A piece with only a stack is a
    // memory location at the top of it.
    bool Finish(bool described, Result& result)
    {
        // A run with no operations, such as one piece directly following another, has an empty
        // stack and is reported as optimised out.
        if (!described)
            result = m_stack.empty() ? Result::OptimizedOut : Result::Memory;
        return true;
    }

    bool ReadRegister(uint32_t dwarfRegister, uint64_t& value)
    {
        return m_frame.ReadRegister(dwarfRegister, value, m_error);
    }

    bool Dereference(uint64_t size)
    {
        uint64_t address = 0;
        // Sizes are checked before anything is popped.
        if (size == 0 || size > kAddressSize)
            return Fail("location expression dereferences " + std::to_string(size) + " bytes");
        if (!Pop(address))
            return false;
        uint8_t bytes[kAddressSize] = {};
        if (!m_frame.ReadMemory(address, bytes, size, m_error))
            return false;
        uint64_t value = 0;
        // Bytes are assembled least significant first and zero-extended, so 0x34 0x12 read with
        // size 2 pushes 0x1234.
        for (size_t i = 0; i < size; ++i)
            value |= uint64_t{bytes[i]} << (8 * i);
        return Push(value);
    }

    bool Binary(uint8_t atom)
    {
        uint64_t right = 0;
        uint64_t left = 0;
        // The top is the right operand, so a stack of 10 with 3 on top gives 7 for DW_OP_minus.
        if (!Pop(right) || !Pop(left))
            return false;
        switch (atom)
        {
        case DW_OP_and:
            return Push(left & right);
        case DW_OP_or:
            return Push(left | right);
        case DW_OP_xor:
            return Push(left ^ right);
        case DW_OP_plus:
            return Push(left + right);
        case DW_OP_minus:
            return Push(left - right);
        case DW_OP_mul:
            return Push(left * right);
        case DW_OP_div:
            if (right == 0)
                return Fail("location expression divides by zero");
            // The one quotient that overflows wraps as the target does.
            if (Signed(right) == -1)
                return Push(0 - left);
            // The quotient truncates toward zero: -7 / 2 is -3, which is pushed as 0xFFFFFFFD.
            return Push(static_cast<uint64_t>(Signed(left) / Signed(right)));
        case DW_OP_mod:
            if (right == 0)
                return Fail("location expression divides by zero");
            // Unlike division, modulo works on the unsigned 32-bit values.
            return Push(left % right);
        case DW_OP_shl:
            // Shift counts of 32 or more give 0 rather than shifting past the value's width.
            return Push(right >= 32 ? 0 : left << right);
        case DW_OP_shr:
            return Push(right >= 32 ? 0 : left >> right);
        case DW_OP_shra:
            // Arithmetic shifts of 32 or more are clamped to 31, which leaves 0 or all ones
            // depending on the sign; for example, 0x80000000 shifted by 40 gives 0xFFFFFFFF.
            return Push(static_cast<uint64_t>(Signed(left) >> (right >= 32 ? 31 : right)));
        case DW_OP_eq:
            return Push(left == right ? 1 : 0);
        case DW_OP_ne:
            return Push(left != right ? 1 : 0);
        case DW_OP_lt:
            return Push(Signed(left) < Signed(right) ? 1 : 0);
        case DW_OP_le:
            return Push(Signed(left) <= Signed(right) ? 1 : 0);
        case DW_OP_gt:
            return Push(Signed(left) > Signed(right) ? 1 : 0);
        // Step calls Binary only for the operations it lists, so the only case left here is
        // DW_OP_ge.
        default: // DW_OP_ge
            return Push(Signed(left) >= Signed(right) ? 1 : 0);
        }
    }

    bool Step(const ImLocationOp& op, bool& described, Result& result)
    {
        const uint8_t atom = op.atom;
        // Relies on the literal codes being contiguous, so DW_OP_lit5 pushes 5.
        if (atom >= DW_OP_lit0 && atom <= DW_OP_lit31)
            return Push(atom - DW_OP_lit0);
        // A register operation pushes nothing; it names the register that holds the piece.
        if (atom >= DW_OP_reg0 && atom <= DW_OP_reg31)
        {
            described = true;
            result = Result::Register;
            m_register = atom - DW_OP_reg0;
            return true;
        }
        if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31)
        {
            uint64_t base = 0;
            // The sum wraps at 32 bits in Push, so an offset held as its 64-bit two's complement
            // acts as a subtraction.
            return ReadRegister(atom - DW_OP_breg0, base) && Push(base + op.number);
        }
        uint64_t value = 0;
        uint64_t other = 0;
        uint64_t third = 0;
        switch (atom)
        {
        case DW_OP_addr:
        case DW_OP_const1u:
        case DW_OP_const1s:
        case DW_OP_const2u:
        case DW_OP_const2s:
        case DW_OP_const4u:
        case DW_OP_const4s:
        case DW_OP_const8u:
        case DW_OP_const8s:
        case DW_OP_constu:
        case DW_OP_consts:
            // Every constant form pushes the stored number, which is then masked to 32 bits.
            return Push(op.number);
        case DW_OP_regx:
            described = true;
            result = Result::Register;
            m_register = static_cast<uint32_t>(op.number);
            return true;
        case DW_OP_bregx:
            return ReadRegister(static_cast<uint32_t>(op.number), value) && Push(value + op.number2);
        case DW_OP_fbreg:
            // The frame base comes from the frame; a failure there leaves the frame's own error
            // text.
            return m_frame.FrameBase(value, m_error) && Push(value + op.number);
        case DW_OP_call_frame_cfa:
            return m_frame.CallFrameAddress(value, m_error) && Push(value);
        case DW_OP_deref:
            return Dereference(kAddressSize);
        case DW_OP_deref_size:
            return Dereference(op.number);
        case DW_OP_dup:
            // Copies the entry at depth 0, at depth 1, or at op.number.
            return Peek(0, value) && Push(value);
        case DW_OP_over:
            return Peek(1, value) && Push(value);
        case DW_OP_pick:
            return Peek(op.number, value) && Push(value);
        case DW_OP_drop:
            return Pop(value);
        case DW_OP_swap:
            return Pop(value) && Pop(other) && Push(value) && Push(other);
        case DW_OP_rot:
            // The top moves to third place: a, b, c with c on top becomes c, a, b.
            return Pop(value) && Pop(other) && Pop(third) && Push(value) && Push(third) && Push(other);
        case DW_OP_abs:
            // After masking, the absolute value of 0x80000000 stays 0x80000000.
            return Pop(value) && Push(Signed(value) < 0 ? 0 - value : value);
        case DW_OP_neg:
            return Pop(value) && Push(0 - value);
        case DW_OP_not:
            return Pop(value) && Push(~value);
        case DW_OP_plus_uconst:
            return Pop(value) && Push(value + op.number);
        case DW_OP_and:
        case DW_OP_or:
        case DW_OP_xor:
        case DW_OP_plus:
        case DW_OP_minus:
        case DW_OP_mul:
        case DW_OP_div:
        case DW_OP_mod:
        case DW_OP_shl:
        case DW_OP_shr:
        case DW_OP_shra:
        case DW_OP_eq:
        case DW_OP_ne:
        case DW_OP_lt:
        case DW_OP_le:
        case DW_OP_gt:
        case DW_OP_ge:
            return Binary(atom);
        case DW_OP_nop:
            return true;
        case DW_OP_stack_value:
            // The value stays on the stack, and Evaluate pops it once the run is over.
            if (m_stack.empty())
                return Fail("location expression takes from an empty stack");
            described = true;
            result = Result::Value;
            return true;
        case DW_OP_implicit_value:
            described = true;
            result = Result::Implicit;
            // The operation's own bytes are the value; the stack plays no part.
            m_implicit = op.block;
            return true;
        // Values the caller held on entry, and objects that no longer exist, need the caller's
        // frame to be known; the model has the innermost frame only.
        case DW_OP_entry_value:
        case DW_OP_GNU_entry_value:
        case DW_OP_GNU_parameter_ref:
        case DW_OP_implicit_pointer:
        case DW_OP_GNU_implicit_pointer:
            described = true;
            result = Result::OptimizedOut;
            return true;
        default:
            // Any operation not listed above, including a code in a range whose endpoints are not
            // both listed, stops the evaluation.
            return Fail("unsupported location operation " + OperationText(atom));
        }
    }

    const ImLocationFrame& m_frame;
    std::string& m_error;
    std::vector<uint64_t> m_stack;
    uint32_t m_register = 0;
    std::vector<uint8_t> m_implicit;
};

} // namespace

// Example: reg0, piece 4, fbreg -8, piece 4 gives a 4-byte register piece followed by a 4-byte
// memory piece; an expression with no DW_OP_piece gives a single piece of size 0.
bool ImLocationEvaluator::Evaluate(const ImLocationExpression& expression,
                                   std::vector<ImLocationPiece>& pieces, std::string& error) const
{
    pieces.clear();
    size_t at = 0;
    for (;;)
    {
        // A new machine for each piece, so no stack entries or register carry over from the run
        // before it.
        Machine machine(m_frame, error);
        Machine::Result result = Machine::Result::OptimizedOut;
        size_t next = 0;
        if (!machine.RunPiece(expression, at, next, result))
            return false;
        ImLocationPiece piece;
        uint64_t top = 0;
        switch (result)
        {
        case Machine::Result::Memory:
            // Finish chose Memory only for a non-empty stack, and describing operations never set
            // it, so the top is always there to take.
            if (!machine.Pop(top))
                return false;
            piece.kind = ImLocationPiece::Kind::Memory;
            piece.address = top;
            break;
        case Machine::Result::Register:
            piece.kind = ImLocationPiece::Kind::Register;
            piece.dwarfRegister = machine.Register();
            break;
        case Machine::Result::Value:
            if (!machine.Pop(top))
                return false;
            piece.kind = ImLocationPiece::Kind::Value;
            // The top becomes 4 little-endian bytes, so 0x1234 turns into 34 12 00 00.
            for (size_t i = 0; i < kAddressSize; ++i)
                piece.bytes.push_back(static_cast<uint8_t>(top >> (8 * i)));
            break;
        case Machine::Result::Implicit:
            piece.kind = ImLocationPiece::Kind::Value;
            piece.bytes = machine.Implicit();
            break;
        case Machine::Result::OptimizedOut:
            piece.kind = ImLocationPiece::Kind::OptimizedOut;
            break;
        }
        // An empty expression also ends up here, with a single piece that is optimised out.
        if (next == expression.size())
        {
            // Operations after the last piece would describe nothing the variable holds.
            if (!pieces.empty())
            {
                error = "location expression ends without a piece";
                return false;
            }
            pieces.push_back(std::move(piece));
            return true;
        }
        // Stopped at DW_OP_piece: the size of what the operations before it described.
        const uint64_t size = expression[next].number;
        // A piece is 1 to 65535 bytes; a size of 0 or anything larger is rejected.
        if (size == 0 || size > 0xFFFF)
        {
            error = "location piece of " + std::to_string(size) + " bytes";
            return false;
        }
        piece.size = static_cast<uint32_t>(size);
        pieces.push_back(std::move(piece));
        // An expression that ends on a DW_OP_piece returns here, so the check above sees only
        // operations that follow the last piece.
        at = next + 1;
        if (at == expression.size())
            return true;
    }
}

// Used for frame bases: the expression must describe one whole location, with no DW_OP_piece, that
// reduces to a number.
bool ImLocationEvaluator::EvaluateAddress(const ImLocationExpression& expression, uint64_t& address,
                                          std::string& error) const
{
    std::vector<ImLocationPiece> pieces;
    if (!Evaluate(expression, pieces, error))
        return false;
    if (pieces.size() != 1 || pieces[0].size != 0)
    {
        error = "frame base is made of pieces";
        return false;
    }
    const ImLocationPiece& piece = pieces[0];
    switch (piece.kind)
    {
    case ImLocationPiece::Kind::Memory:
        address = piece.address;
        return true;
    case ImLocationPiece::Kind::Register:
        // A register location means the frame base is that register's contents.
        return m_frame.ReadRegister(piece.dwarfRegister, address, error);
    case ImLocationPiece::Kind::Value:
    {
        address = 0;
        // Stack values and implicit bytes are read least significant first; only the first 8 bytes
        // count.
        for (size_t i = 0; i < piece.bytes.size() && i < 8; ++i)
            address |= uint64_t{piece.bytes[i]} << (8 * i);
        return true;
    }
    // An optimised-out piece gives no address.
    default:
        error = "frame base is not available here";
        return false;
    }
}
