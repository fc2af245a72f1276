/*
 * Evaluates values in a stopped target from its debug image, its registers and its memory.
 * ImContext reads and writes registers by name through the memory backend's register zone, and
 * takes the current function and statement from the PC, whose bit 0 it clears. Symbols become
 * ImValues in one of three forms: an immediate value, a value at a location, or a value that is
 * optimised out. The nested Frame gives ImLocationEvaluator registers by DWARF number, memory, the
 * frame base and the call frame address. ValueFromPieces then puts the pieces it returns together
 * and marks the bytes that are missing. The conversion, assignment and formatting methods all load
 * bytes through Load, and FormatInto renders them recursively, element by element. Without an
 * image the context uses a type table of its own, and symbol lookups give 0 or fail.
 */
#include "image/ImContext.h"

#include "image/ImLocationEvaluator.h"
#include "image/ImZoneTable.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace
{

// DWARF numbers the core registers 0 to 15 as R0 to R15, the single-precision registers from
// 64 and the double-precision ones from 256.
constexpr const char* kDwarfCoreRegisterNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                                     "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};
constexpr uint32_t kDwarfSingleBase = 64;
constexpr uint32_t kDwarfDoubleBase = 256;

// Any other number, such as 16 to 63, gives an empty name, which callers treat as "no register".
// For example, 66 asks ImNumberedRegisterName for 'S' and 2, and 257 asks it for 'D' and 1.
std::string DwarfRegisterName(uint32_t dwarfRegister)
{
    if (dwarfRegister < 16)
        return kDwarfCoreRegisterNames[dwarfRegister];
    if (dwarfRegister >= kDwarfSingleBase && dwarfRegister < kDwarfSingleBase + 32)
        return ImNumberedRegisterName('S', dwarfRegister - kDwarfSingleBase);
    if (dwarfRegister >= kDwarfDoubleBase && dwarfRegister < kDwarfDoubleBase + 32)
        return ImNumberedRegisterName('D', dwarfRegister - kDwarfDoubleBase);
    return std::string();
}

// The first is the error text of the loads and conversions. The second is what formatted output
// shows in place of a value.
constexpr const char* kOptimizedOut = "value has been optimized out";
constexpr const char* kOptimizedOutText = "<optimized out>";

// A null mask means that every byte is present. Otherwise the caller must keep first + count
// within the mask.
bool AnyMissing(const uint8_t* missing, size_t first, size_t count)
{
    if (missing == nullptr)
        return false;
    for (size_t i = first; i < first + count; ++i)
    {
        if (missing[i] != 0)
            return true;
    }
    return false;
}

// Aggregates are shown up to this many elements and this deep; a damaged image or a huge
// array must not make a text without end.
constexpr size_t kMaxShownElements = 256;
constexpr int kMaxShownDepth = 8;

// Reads little-endian and at most 8 bytes. For example, the bytes 0x34 0x12 with size 2 give
// 0x1234.
uint64_t LoadBits(const uint8_t* bytes, size_t size)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < size && i < 8; ++i)
        bits |= uint64_t{bytes[i]} << (8 * i);
    return bits;
}

// Sizes 0 and 8 or more return the bits unchanged. For size 1 and bits 0xFF: signBit is 0x80 and
// mask is 0xFF, and (0xFF ^ 0x80) - 0x80 = 0x7F - 0x80 = -1.
int64_t SignExtend(uint64_t bits, size_t size)
{
    if (size == 0 || size >= 8)
        return static_cast<int64_t>(bits);
    uint64_t signBit = uint64_t{1} << (size * 8 - 1);
    uint64_t mask = (signBit << 1) - 1;
    bits &= mask;
    return static_cast<int64_t>((bits ^ signBit) - signBit);
}

// Any size other than 4 reads 8 bytes as a double, so the buffer must hold 8 bytes then.
double LoadFloat(const uint8_t* bytes, size_t size)
{
    if (size == 4)
    {
        float value;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    double value;
    std::memcpy(&value, bytes, 8);
    return value;
}

// Two digits per byte, or 8 digits when the size is unknown (0). For example, 0x2A with size 2
// gives "0x002A".
std::string Hex(uint64_t bits, size_t size)
{
    char text[32];
    int digits = static_cast<int>(size == 0 ? 8 : size * 2);
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, bits);
    return text;
}

// Octal carries a leading 0, and binary writes exactly size * 8 digits from the top bit down: 5
// with size 1 gives "0b00000101". Every other format prints unsigned decimal.
std::string InRadix(uint64_t bits, ImFormat format, size_t size)
{
    char text[80];
    switch (format)
    {
    case ImFormat::Hex:
        return Hex(bits, size);
    case ImFormat::Octal:
        std::snprintf(text, sizeof text, "0%" PRIo64, bits);
        return text;
    case ImFormat::Binary:
    {
        std::string out = "0b";
        for (size_t bit = size * 8; bit-- > 0;)
            out += ((bits >> bit) & 1) != 0 ? '1' : '0';
        return out;
    }
    default:
        std::snprintf(text, sizeof text, "%" PRIu64, bits);
        return text;
    }
}

std::string CharText(uint64_t bits)
{
    // A character is the value's low byte, as a char variable would hold it.
    uint64_t code = bits & 0xFF;
    char text[16];
    // The quote and the backslash are escaped as well, so 0x27 shows as '\x27' and never breaks
    // the quoting.
    if (code >= 0x20 && code < 0x7F && code != '\'' && code != '\\')
        std::snprintf(text, sizeof text, "'%c'", static_cast<char>(code));
    else
        std::snprintf(text, sizeof text, "'\\x%02X'", static_cast<unsigned>(code & 0xFF));
    return text;
}

// A character array as the string it holds, up to its first zero: "sampler".
std::string StringText(const uint8_t* bytes, size_t length)
{
    // The length bounds the scan, so an array with no zero byte ends at its last element.
    std::string text = "\"";
    for (size_t i = 0; i < length && bytes[i] != 0; ++i)
    {
        const uint8_t code = bytes[i];
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\')
            text += static_cast<char>(code);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(code));
            text += escaped;
        }
    }
    return text + "\"";
}

} // namespace

// m_types points either at the image's table or at one the context owns. m_ownTypes keeps that
// table alive as long as the context.
ImContext::ImContext(ImImage* image, const ImRegisterSet& registers, ImMemoryBackend& memory)
    : m_image(image), m_registers(registers), m_memory(memory)
{
    if (image != nullptr)
        m_types = &image->Types();
    else
    {
        m_ownTypes = std::make_unique<ImTypeTable>();
        m_types = m_ownTypes.get();
    }
}

// Reads sizeBytes from the register zone at the register's address and lets the register set
// extract the value, which covers registers that are fields. On an unknown name or a failed read
// it returns false and leaves value untouched.
bool ImContext::ReadRegister(std::string_view name, uint64_t& value) const
{
    const ImRegister* reg = m_registers.Find(name);
    if (reg == nullptr)
        return false;
    uint8_t bytes[8] = {};
    if (!m_memory.Read(DkLocation{ImZoneRegisters, 0, reg->address}, bytes, reg->sizeBytes))
        return false;
    value = ImRegisterSet::Extract(*reg, bytes);
    return true;
}

// For a field, firstBit 4 and bitCount 3 give the mask 0x70. With the whole register at 0xFF and
// value 2, the result is (0xFF & ~0x70) | 0x20 = 0xAF, which is then written back little-endian
// over sizeBytes.
bool ImContext::WriteRegister(std::string_view name, uint64_t value) const
{
    const ImRegister* reg = m_registers.Find(name);
    if (reg == nullptr)
        return false;
    DkLocation at{ImZoneRegisters, 0, reg->address};
    uint8_t bytes[8] = {};
    if (reg->isField)
    {
        // A field keeps the register's other bits.
        if (!m_memory.Read(at, bytes, reg->sizeBytes))
            return false;
        uint64_t whole = LoadBits(bytes, reg->sizeBytes);
        uint64_t mask = ((uint64_t{1} << reg->bitCount) - 1) << reg->firstBit;
        value = (whole & ~mask) | ((value << reg->firstBit) & mask);
    }
    for (size_t i = 0; i < reg->sizeBytes && i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    return m_memory.Write(at, bytes, reg->sizeBytes);
}

// Bit 0 of the PC is cleared, so 0x08000125 gives the location 0x08000124.
std::optional<DkLocation> ImContext::ExecLocation() const
{
    uint64_t pc = 0;
    if (!ReadRegister("PC", pc))
        return std::nullopt;
    return DkLocation{ImZoneMemory, 0, pc & ~uint64_t{1}};
}

// Only memory locations can become the PC. Bit 0 is cleared before the write.
bool ImContext::SetExecLocation(const DkLocation& location) const
{
    if (location.zone != ImZoneMemory)
        return false;
    return WriteRegister("PC", location.address & ~uint64_t{1});
}

// Gives 0 when there is no image or the PC cannot be read.
ImSymbolId ImContext::Function() const
{
    auto pc = ExecLocation();
    return m_image == nullptr || !pc ? 0 : m_image->FunctionAt(pc->address);
}

// When several statements share the PC, the first one the image lists is taken. When none do, the
// result is 0.
ImStatementId ImContext::Statement() const
{
    auto pc = ExecLocation();
    if (m_image == nullptr || !pc)
        return 0;
    auto statements = m_image->StatementsAt(pc->address);
    return statements.empty() ? 0 : statements.front();
}

// The innermost frame as a location expression sees it: the current function, the PC, the
// registers and memory of the context.
class ImContext::Frame : public ImLocationFrame
{
public:
    Frame(const ImContext& context, const ImSymbol* function, uint64_t pc)
        : m_context(context), m_function(function), m_pc(pc)
    {
    }

    // Tells apart a number with no name from a name the register set lacks and from a read that
    // fails, each with its own error text.
    bool ReadRegister(uint32_t dwarfRegister, uint64_t& value, std::string& error) const override
    {
        const std::string name = DwarfRegisterName(dwarfRegister);
        if (name.empty() || m_context.Registers().Find(name) == nullptr)
        {
            error = "no register has the DWARF number " + std::to_string(dwarfRegister);
            return false;
        }
        if (!m_context.ReadRegister(name, value))
        {
            error = "cannot read register " + name;
            return false;
        }
        return true;
    }

    // Addresses are cut to 32 bits before the read.
    bool ReadMemory(uint64_t address, void* buffer, size_t count, std::string& error) const override
    {
        const DkLocation at{ImZoneMemory, 0, address & 0xFFFFFFFFu};
        if (m_context.Read(at, buffer, count))
            return true;
        error = "cannot read memory at " + ImZoneTable::ToText(at);
        return false;
    }

    // There are three cases. A function whose frame base is present but not covered at this PC
    // fails. A function without one uses the call frame address. Otherwise the expression is
    // evaluated under a guard against asking for itself. The result is cut to 32 bits.
    bool FrameBase(uint64_t& value, std::string& error) const override
    {
        const ImLocationExpression* expression =
            m_function == nullptr ? nullptr : m_function->frameBase.At(m_pc);
        if (m_function != nullptr && m_function->frameBase.present && expression == nullptr)
        {
            error = "the frame base is not known here";
            return false;
        }
        // Without a frame base of its own the function's locals count from the call frame.
        if (expression == nullptr)
            return CallFrameAddress(value, error);
        // A frame base that asks for itself would never end.
        if (m_inFrameBase)
        {
            error = "the frame base refers to itself";
            return false;
        }
        m_inFrameBase = true;
        const bool done = ImLocationEvaluator(*this).EvaluateAddress(*expression, value, error);
        m_inFrameBase = false;
        value &= 0xFFFFFFFFu;
        return done;
    }

    // The value is the rule's register plus its offset. With SP = 0x20001000, an offset of 8 gives
    // 0x20001008. An offset of -8 wraps through uint64_t and the mask leaves 0x20000FF8.
    bool CallFrameAddress(uint64_t& value, std::string& error) const override
    {
        const ImImage* image = m_context.Image();
        auto rule = image == nullptr ? std::nullopt : image->FrameRuleAt(m_pc);
        if (!rule)
        {
            error = "no call frame information covers the PC";
            return false;
        }
        uint64_t base = 0;
        if (!ReadRegister(rule->dwarfRegister, base, error))
            return false;
        value = (base + static_cast<uint64_t>(rule->offset)) & 0xFFFFFFFFu;
        return true;
    }

private:
    const ImContext& m_context;
    const ImSymbol* m_function;
    uint64_t m_pc;
    // Mutable because FrameBase is const. It is set only while the function's own frame-base
    // expression is being evaluated.
    mutable bool m_inFrameBase = false;
};

// Any failure, including one inside the evaluator, gives nullopt. The error text is dropped.
std::optional<uint64_t> ImContext::FrameBase() const
{
    const ImSymbol* function = m_image == nullptr ? nullptr : m_image->Symbol(Function());
    auto pc = ExecLocation();
    if (function == nullptr || !pc)
        return std::nullopt;
    uint64_t base = 0;
    std::string error;
    if (!Frame(*this, function, pc->address).FrameBase(base, error))
        return std::nullopt;
    return base;
}

// Passes the image the current function, and the PC when it can be read, so the lookup takes place
// where execution stands.
ImSymbolId ImContext::LookupSymbol(std::string_view name, uint32_t kind) const
{
    if (m_image == nullptr)
        return 0;
    auto pc = ExecLocation();
    return m_image->Lookup(name, kind, Function(), pc ? std::optional<uint64_t>(pc->address) : std::nullopt);
}

// Succeeds only for values that have a location, so constants and values put together from pieces
// fail.
bool ImContext::SymbolLocation(ImSymbolId id, DkLocation& out) const
{
    ImValue value;
    std::string error;
    if (!SymbolValue(id, value, error) || !value.hasLocation)
        return false;
    out = value.location;
    return true;
}

// Enum constants get their type's size, but at least 1 byte. Assembler constants are 4-byte
// unsigned integers. Functions are values at their address with their own type.
bool ImContext::SymbolValue(ImSymbolId id, ImValue& out, std::string& error) const
{
    const ImSymbol* symbol = m_image == nullptr ? nullptr : m_image->Symbol(id);
    if (symbol == nullptr)
    {
        error = "no such symbol";
        return false;
    }
    switch (symbol->kind)
    {
    case ImSymEnumConstant:
    {
        ImTypeId type = symbol->type;
        out = ImValue::FromInteger(type, static_cast<uint64_t>(symbol->constValue),
                                   std::max<uint32_t>(1, m_types->SizeOf(type)));
        return true;
    }
    case ImSymAsmConstant:
        out = ImValue::FromInteger(m_types->UnsignedInt(), static_cast<uint64_t>(symbol->constValue), 4);
        return true;
    case ImSymAsmLabel:
    case ImSymAsmVariable:
        // Assembler symbols have no type: they read as a word at their address.
        out = ImValue::AtLocation(m_types->UnsignedInt(), ImZoneMemory, symbol->address);
        return true;
    case ImSymFunction:
        out = ImValue::AtLocation(symbol->type, ImZoneMemory, symbol->address);
        return true;
    case ImSymCVariable:
        return VariableValue(*symbol, out, error);
    default:
        error = "'" + symbol->name + "' names a type, not a value";
        return false;
    }
}

// The sources are tried in order: constant bytes, then a fixed address, then the location list at
// the current PC.
bool ImContext::VariableValue(const ImSymbol& symbol, ImValue& out, std::string& error) const
{
    if (symbol.hasConstBytes)
    {
        out = ImValue::Immediate(symbol.type, symbol.constBytes.data(), symbol.constBytes.size());
        return true;
    }
    if (symbol.hasAddress)
    {
        out = ImValue::AtLocation(symbol.type, ImZoneMemory, symbol.address);
        return true;
    }
    // A local lives in the frame of its own function only.
    auto pc = ExecLocation();
    // A variable without a fixed address fails if it belongs to no function, if the PC cannot be
    // read, or if the current function is another one.
    if (symbol.function == 0 || !pc || symbol.function != Function())
    {
        error = "'" + symbol.name + "' has no location here";
        return false;
    }
    // Where the compiler keeps the variable nowhere at this point, it has been optimised out.
    const ImLocationExpression* expression = symbol.location.At(pc->address);
    if (expression == nullptr)
    {
        // This counts as success. The value shows as <optimized out> and is not an error.
        out = ImValue::OptimizedOut(symbol.type);
        return true;
    }
    // The frame is built for the variable's own function, which the check above made the current
    // one.
    const Frame frame(*this, m_image->Symbol(symbol.function), pc->address);
    std::vector<ImLocationPiece> pieces;
    if (!ImLocationEvaluator(frame).Evaluate(*expression, pieces, error) ||
        !ValueFromPieces(symbol.type, pieces, out, error))
    {
        // The evaluator's or the assembler's error is kept after the variable's name.
        error = "cannot read '" + symbol.name + "': " + error;
        return false;
    }
    return true;
}

// A value wider than one register takes bytes from consecutive DWARF numbers. For example, 8 bytes
// from R0 take 4 bytes each from R0 and R1 when the set lists them as 4-byte registers. A gap in
// the numbering fails.
bool ImContext::ReadDwarfRegisters(uint32_t dwarfRegister, size_t count, uint8_t* bytes,
                                   std::string& error) const
{
    // A value wider than one register goes on in the registers that follow it.
    size_t done = 0;
    for (uint32_t number = dwarfRegister; done < count; ++number)
    {
        const std::string name = DwarfRegisterName(number);
        const ImRegister* reg = name.empty() ? nullptr : m_registers.Find(name);
        if (reg == nullptr)
        {
            error = "no register has the DWARF number " + std::to_string(number);
            return false;
        }
        uint8_t registerBytes[8] = {};
        if (!m_memory.Read(DkLocation{ImZoneRegisters, 0, reg->address}, registerBytes, reg->sizeBytes))
        {
            error = "cannot read register " + name;
            return false;
        }
        for (size_t i = 0; i < reg->sizeBytes && done < count; ++i)
            bytes[done++] = registerBytes[i];
    }
    return true;
}

// One whole piece in memory, or in a register wide enough for the value, gives a located value.
// Every other case is copied into an immediate value, and out.missing marks the bytes that are not
// known.
bool ImContext::ValueFromPieces(ImTypeId type, const std::vector<ImLocationPiece>& pieces, ImValue& out,
                                std::string& error) const
{
    const uint32_t size = m_types->SizeOf(type);
    // One piece for the whole variable keeps its place, so that it can be written to.
    if (pieces.size() == 1 && pieces[0].size == 0)
    {
        const ImLocationPiece& piece = pieces[0];
        switch (piece.kind)
        {
        case ImLocationPiece::Kind::Memory:
            out = ImValue::AtLocation(type, ImZoneMemory, piece.address & 0xFFFFFFFFu);
            return true;
        case ImLocationPiece::Kind::Register:
        {
            const std::string name = DwarfRegisterName(piece.dwarfRegister);
            const ImRegister* reg = name.empty() ? nullptr : m_registers.Find(name);
            // A value wider than its register keeps no single place and is put together from
            // consecutive registers below.
            if (reg != nullptr && size <= reg->sizeBytes)
            {
                out = ImValue::AtLocation(type, ImZoneRegisters, reg->address);
                return true;
            }
            break; // spread over registers: put together below
        }
        case ImLocationPiece::Kind::OptimizedOut:
            out = ImValue::OptimizedOut(type);
            return true;
        case ImLocationPiece::Kind::Value:
            break;
        }
    }
    std::vector<uint8_t> bytes(size, 0);
    std::vector<uint8_t> missing(size, 0);
    // Running offset into the variable. It can pass the variable's size, so each piece is clamped
    // to the room left.
    size_t at = 0;
    for (const ImLocationPiece& piece : pieces)
    {
        // Pieces beyond the variable's end are read no further than its end.
        const size_t offset = std::min<size_t>(at, size);
        // A piece of size 0 stands for the whole variable. For example, with an 8-byte variable
        // made of 4 bytes from R0 and 4 bytes optimised out, bytes 0 to 3 come from R0 and bytes 4
        // to 7 are marked missing.
        const size_t length = piece.size == 0 ? size : std::min<size_t>(piece.size, size - offset);
        uint8_t* into = bytes.data() + offset;
        switch (piece.kind)
        {
        case ImLocationPiece::Kind::Memory:
            if (length > 0 &&
                !m_memory.Read(DkLocation{ImZoneMemory, 0, piece.address & 0xFFFFFFFFu}, into, length))
            {
                error = "cannot read memory at " +
                        ImZoneTable::ToText(DkLocation{ImZoneMemory, 0, piece.address});
                return false;
            }
            break;
        case ImLocationPiece::Kind::Register:
            if (!ReadDwarfRegisters(piece.dwarfRegister, length, into, error))
                return false;
            break;
        case ImLocationPiece::Kind::Value:
            for (size_t i = 0; i < length && i < piece.bytes.size(); ++i)
                into[i] = piece.bytes[i];
            break;
        case ImLocationPiece::Kind::OptimizedOut:
            std::fill(missing.begin() + static_cast<ptrdiff_t>(offset),
                      missing.begin() + static_cast<ptrdiff_t>(offset + length), 1);
            break;
        }
        at += length;
    }
    // Pieces that do not reach the end of the variable leave the rest unknown.
    std::fill(missing.begin() + static_cast<ptrdiff_t>(std::min<size_t>(at, size)), missing.end(), 1);
    // When every byte is missing the whole value is optimised out. When only some are missing, the
    // mask travels with the immediate bytes. A size of 0 never counts as optimised out.
    out = ImValue::Immediate(type, bytes.data(), bytes.size());
    if (std::all_of(missing.begin(), missing.end(), [](uint8_t gone) { return gone != 0; }) && size > 0)
        out = ImValue::OptimizedOut(type);
    else if (std::any_of(missing.begin(), missing.end(), [](uint8_t gone) { return gone != 0; }))
        out.missing = std::move(missing);
    return true;
}

// An immediate value gives its stored bytes. A located value reads the size of its type, and a
// size of 0 gives no bytes without any read.
bool ImContext::Load(const ImValue& value, std::vector<uint8_t>& bytes, std::string& error) const
{
    if (value.IsPartlyOptimizedOut())
    {
        error = kOptimizedOut;
        return false;
    }
    if (!value.hasLocation)
    {
        bytes = value.bytes;
        return true;
    }
    uint32_t size = m_types->SizeOf(value.type);
    bytes.assign(size, 0);
    if (size > 0 && !m_memory.Read(value.location, bytes.data(), size))
    {
        error = "cannot read memory at " + ImZoneTable::ToText(value.location);
        return false;
    }
    return true;
}

// Functions and arrays give their address. Floats are truncated toward zero, so -2.7 gives -2.
// Integers and enums are sign-extended only when their type is signed.
bool ImContext::ToInteger(const ImValue& value, int64_t& out, std::string& error) const
{
    if (value.IsPartlyOptimizedOut())
    {
        error = kOptimizedOut;
        return false;
    }
    const ImType* type = m_types->Resolved(value.type);
    if (type == nullptr)
    {
        error = "value has no type";
        return false;
    }
    if (type->kind == ImTypeKind::Function || type->kind == ImTypeKind::Array)
    {
        DkLocation at{};
        if (!ToLocation(value, at, error))
            return false;
        out = static_cast<int64_t>(at.address);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!Load(value, bytes, error))
        return false;
    switch (type->kind)
    {
    case ImTypeKind::Integer:
    case ImTypeKind::Enum:
        out = type->isSigned ? SignExtend(LoadBits(bytes.data(), bytes.size()), bytes.size())
                             : static_cast<int64_t>(LoadBits(bytes.data(), bytes.size()));
        return true;
    case ImTypeKind::Pointer:
        out = static_cast<int64_t>(LoadBits(bytes.data(), bytes.size()));
        return true;
    case ImTypeKind::Float:
        out = static_cast<int64_t>(LoadFloat(bytes.data(), bytes.size()));
        return true;
    default:
        error = "value of type '" + m_types->Name(value.type) + "' is not a number";
        return false;
    }
}

// A value of an unsigned type goes through uint64_t. The bits 0xFFFFFFFFFFFFFFFF then become about
// 1.8e19 and not -1.
bool ImContext::ToDouble(const ImValue& value, double& out, std::string& error) const
{
    const ImType* type = m_types->Resolved(value.type);
    if (type != nullptr && type->kind == ImTypeKind::Float)
    {
        std::vector<uint8_t> bytes;
        if (!Load(value, bytes, error))
            return false;
        out = LoadFloat(bytes.data(), bytes.size());
        return true;
    }
    int64_t integer = 0;
    if (!ToInteger(value, integer, error))
        return false;
    out = type != nullptr && !type->isSigned && type->kind != ImTypeKind::Float
              ? static_cast<double>(static_cast<uint64_t>(integer))
              : static_cast<double>(integer);
    return true;
}

// Functions and arrays give their own location. Pointers and integers are read as a 32-bit memory
// address. Every other type fails.
bool ImContext::ToLocation(const ImValue& value, DkLocation& out, std::string& error) const
{
    if (value.IsPartlyOptimizedOut())
    {
        error = kOptimizedOut;
        return false;
    }
    const ImType* type = m_types->Resolved(value.type);
    if (type == nullptr)
    {
        error = "value has no type";
        return false;
    }
    if (type->kind == ImTypeKind::Function || type->kind == ImTypeKind::Array)
    {
        if (!value.hasLocation)
        {
            error = "value has no address";
            return false;
        }
        out = value.location;
        return true;
    }
    if (type->kind != ImTypeKind::Pointer && type->kind != ImTypeKind::Integer)
    {
        error = "value of type '" + m_types->Name(value.type) + "' is not an address";
        return false;
    }
    int64_t address = 0;
    if (!ToInteger(value, address, error))
        return false;
    out = DkLocation{ImZoneMemory, 0, static_cast<uint64_t>(address) & 0xFFFFFFFFu};
    return true;
}

// A value held anywhere but the register zone gives its own place, with reserved cleared. A value
// in a register, or an immediate value, is read as an address instead.
bool ImContext::ToPlace(const ImValue& value, DkLocation& out, std::string& error) const
{
    if (value.hasLocation && value.location.zone != ImZoneRegisters)
    {
        out = value.location;
        out.reserved = 0;
        return true;
    }
    if (!ToLocation(value, out, error))
        return false;
    // A value that points into the program's code (LR, a function pointer) carries the Thumb
    // state in its bit 0: the instruction lies at the even address.
    if ((out.address & 1) != 0 && m_image != nullptr)
        for (const ImSection& section : m_image->Sections())
            if (section.exec && out.address >= section.address &&
                out.address - section.address < section.size)
            {
                // For example, 0x08000125 inside an executable section becomes 0x08000124. An odd
                // address in data keeps its bit 0.
                out.address &= ~uint64_t{1};
                break;
            }
    return true;
}

// Compares raw bytes once both values load and their resolved kinds match. Any load failure gives
// false, and its error is dropped.
bool ImContext::Equal(const ImValue& a, const ImValue& b) const
{
    std::string error;
    std::vector<uint8_t> left;
    std::vector<uint8_t> right;
    if (!Load(a, left, error) || !Load(b, right, error))
        return false;
    const ImType* typeA = m_types->Resolved(a.type);
    const ImType* typeB = m_types->Resolved(b.type);
    if (typeA == nullptr || typeB == nullptr || typeA->kind != typeB->kind)
        return false;
    return left == right;
}

// The bytes take the size of the target's type. An integer is truncated to that size,
// little-endian. A float is stored as 4 or 8 bytes. The write goes to the target's location, which
// can be a register.
bool ImContext::Assign(const ImValue& target, const ImValue& source, std::string& error) const
{
    const ImType* type = m_types->Resolved(target.type);
    if (target.IsPartlyOptimizedOut())
    {
        error = kOptimizedOut;
        return false;
    }
    if (!target.hasLocation)
    {
        error = "cannot assign to an immediate value";
        return false;
    }
    if (type == nullptr)
    {
        error = "value has no type";
        return false;
    }
    std::vector<uint8_t> bytes(type->size);
    switch (type->kind)
    {
    case ImTypeKind::Integer:
    case ImTypeKind::Enum:
    case ImTypeKind::Pointer:
    {
        int64_t integer = 0;
        if (!ToInteger(source, integer, error))
            return false;
        for (size_t i = 0; i < bytes.size() && i < 8; ++i)
            bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(integer) >> (8 * i));
        break;
    }
    case ImTypeKind::Float:
    {
        double number = 0;
        if (!ToDouble(source, number, error))
            return false;
        if (type->size == 4)
        {
            float single = static_cast<float>(number);
            std::memcpy(bytes.data(), &single, 4);
        }
        else
            std::memcpy(bytes.data(), &number, 8);
        break;
    }
    default:
        error = "cannot assign to a value of type '" + m_types->Name(target.type) + "'";
        return false;
    }
    if (!m_memory.Write(target.location, bytes.data(), bytes.size()))
    {
        error = "cannot write memory at " + ImZoneTable::ToText(target.location);
        return false;
    }
    return true;
}

// A text value is quoted. A function shows its address as 8 hex digits and, where one exists, the
// name of the last function symbol at that address, as "0x08000124 <main>". A whole value that is
// optimised out shows only the marker.
bool ImContext::Format(const ImValue& value, ImFormat format, std::string& out, std::string& error) const
{
    if (value.isText)
    {
        out = "\"" + value.text + "\"";
        return true;
    }
    const ImType* type = m_types->Resolved(value.type);
    if (type == nullptr)
    {
        error = "value has no type";
        return false;
    }
    if (type->kind == ImTypeKind::Function)
    {
        std::string name;
        if (m_image != nullptr && value.hasLocation)
        {
            for (ImSymbolId id : m_image->AtAddress(value.location.address))
            {
                if (m_image->Symbol(id)->kind == ImSymFunction)
                    name = m_image->Symbol(id)->name;
            }
        }
        out = Hex(value.location.address, 4) + (name.empty() ? "" : " <" + name + ">");
        return true;
    }
    if (value.optimizedOut)
    {
        out = kOptimizedOutText;
        return true;
    }
    // A missing mask the same size as the bytes means the value was put together from pieces. Its
    // bytes are formatted as they are, without a load.
    out.clear();
    // Of a value put together from pieces, the parts that are there still show.
    if (!value.missing.empty() && value.missing.size() == value.bytes.size())
        return FormatInto(value.type, value.bytes.data(), value.bytes.size(), value.missing.data(), format, 0,
                          out);
    std::vector<uint8_t> bytes;
    if (!Load(value, bytes, error))
        return false;
    return FormatInto(value.type, bytes.data(), bytes.size(), nullptr, format, 0, out);
}

// Appends to out, and every failure inside shows as "?" instead of ending the whole text. "?"
// stands for an unknown type, nesting deeper than 8 levels, or fewer bytes than the type needs. A
// scalar with any missing byte shows <optimized out>.
bool ImContext::FormatInto(ImTypeId typeId, const uint8_t* bytes, size_t size, const uint8_t* missing,
                           ImFormat format, int depth, std::string& out) const
{
    const ImType* type = m_types->Resolved(typeId);
    if (type == nullptr || depth > kMaxShownDepth || size < type->size)
    {
        out += "?";
        return true;
    }
    const bool isScalar = type->kind == ImTypeKind::Integer || type->kind == ImTypeKind::Enum ||
                          type->kind == ImTypeKind::Float || type->kind == ImTypeKind::Pointer;
    if (isScalar && AnyMissing(missing, 0, type->size))
    {
        out += kOptimizedOutText;
        return true;
    }
    uint64_t bits = LoadBits(bytes, type->size);
    switch (type->kind)
    {
    case ImTypeKind::Integer:
    case ImTypeKind::Enum:
    {
        if (format == ImFormat::Char)
        {
            out += CharText(bits);
            return true;
        }
        if (format != ImFormat::Natural && format != ImFormat::Decimal)
        {
            out += InRadix(bits, format, type->size);
            return true;
        }
        char text[32];
        if (type->isSigned && format != ImFormat::Unsigned)
            std::snprintf(text, sizeof text, "%" PRId64, SignExtend(bits, type->size));
        else
            std::snprintf(text, sizeof text, "%" PRIu64, bits);
        // Booleans take precedence over the number, so 1 shows as true.
        if (format == ImFormat::Natural && type->isBool)
        {
            out += bits != 0 ? "true" : "false";
            return true;
        }
        // An enum value shows as its enumerator's name. A value that matches none falls back to
        // the number.
        if (format == ImFormat::Natural && type->kind == ImTypeKind::Enum)
        {
            int64_t number = type->isSigned ? SignExtend(bits, type->size) : static_cast<int64_t>(bits);
            for (const ImEnumerator& enumerator : type->enumerators)
            {
                if (enumerator.value == number)
                {
                    out += enumerator.name;
                    return true;
                }
            }
        }
        out += text;
        // A character type shows both forms: 65 gives "65 'A'".
        if (format == ImFormat::Natural && type->isChar)
        {
            out += ' ';
            out += CharText(bits);
        }
        return true;
    }
    case ImTypeKind::Float:
    {
        // Other formats show the raw bits, with Char treated as Hex. For Natural and Decimal, 9
        // and 17 significant digits let a float and a double read back unchanged.
        if (format != ImFormat::Natural && format != ImFormat::Decimal)
        {
            out += InRadix(bits, format == ImFormat::Char ? ImFormat::Hex : format, type->size);
            return true;
        }
        char text[48];
        std::snprintf(text, sizeof text, type->size == 4 ? "%.9g" : "%.17g", LoadFloat(bytes, type->size));
        out += text;
        return true;
    }
    case ImTypeKind::Pointer:
        out += format == ImFormat::Natural || format == ImFormat::Hex ? Hex(bits, type->size)
                                                                      : InRadix(bits, format, type->size);
        return true;
    case ImTypeKind::Array:
    {
        uint32_t elementSize = m_types->SizeOf(type->target);
        const ImType* element = m_types->Resolved(type->target);
        // A char array shows as a string only when none of its bytes is missing. Otherwise its
        // elements are shown one by one.
        if (format == ImFormat::Natural && element != nullptr && element->isChar && elementSize == 1 &&
            !AnyMissing(missing, 0, type->size))
        {
            out += StringText(bytes, std::min<size_t>(size, type->length));
            return true;
        }
        out += "{";
        // At most 256 elements are shown, followed by ", ..." when the array is longer. An element
        // past the end of the bytes shows "?" and stops the list.
        for (uint32_t i = 0; i < type->length && i < kMaxShownElements; ++i)
        {
            if (i > 0)
                out += ", ";
            if (elementSize == 0 || size_t{i + 1} * elementSize > size)
            {
                out += "?";
                break;
            }
            const size_t at = size_t{i} * elementSize;
            FormatInto(type->target, bytes + at, elementSize, missing == nullptr ? nullptr : missing + at,
                       format, depth + 1, out);
        }
        if (type->length > kMaxShownElements)
            out += ", ...";
        out += "}";
        return true;
    }
    case ImTypeKind::Struct:
    case ImTypeKind::Union:
    {
        out += "{";
        bool first = true;
        for (const ImField& field : type->fields)
        {
            out += first ? "" : ", ";
            first = false;
            // A member without a name (an anonymous structure or union) shows its contents only.
            if (!field.name.empty())
            {
                out += field.name;
                out += " = ";
            }
            uint32_t fieldSize = m_types->SizeOf(field.type);
            if (field.bitSize != 0)
            {
                const ImType* fieldType = m_types->Resolved(field.type);
                uint64_t bits = 0;
                const size_t firstByte = field.bitOffset / 8;
                // Bytes covered by the bit field. For example, offset 13 and size 5 give first
                // byte 1 and (5 + 5 + 7) / 8 = 2 bytes.
                const size_t byteCount = (field.bitOffset % 8 + size_t{field.bitSize} + 7) / 8;
                if (firstByte + byteCount <= size && AnyMissing(missing, firstByte, byteCount))
                    out += kOptimizedOutText;
                else if (fieldType == nullptr || fieldSize == 0 || fieldSize > 8 ||
                         !ImExtractBitField(bytes, size, field.bitOffset, field.bitSize, fieldType->isSigned,
                                            bits))
                    out += "?";
                else
                {
                    // The extracted bits are laid out little-endian in 8 bytes. They are formatted
                    // with the field's own type and size.
                    uint8_t fieldBytes[8];
                    for (size_t i = 0; i < 8; ++i)
                        fieldBytes[i] = static_cast<uint8_t>(bits >> (8 * i));
                    FormatInto(field.type, fieldBytes, fieldSize, nullptr, format, depth + 1, out);
                }
            }
            else if (size_t{field.offset} + fieldSize > size)
                out += "?";
            else
                FormatInto(field.type, bytes + field.offset, fieldSize,
                           missing == nullptr ? nullptr : missing + field.offset, format, depth + 1, out);
        }
        out += "}";
        return true;
    }
    default:
        // Any other kind, void among them, shows as "void".
        out += "void";
        return true;
    }
}
