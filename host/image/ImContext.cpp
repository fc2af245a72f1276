#include "image/ImContext.h"

#include "image/ImZoneTable.h"

#include <cinttypes>
#include <cstdio>

namespace
{

// DWARF numbers the core registers 0 to 15 as R0 to R15.
constexpr const char* kDwarfRegisterNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5", "R6", "R7",
                                                 "R8", "R9", "R10", "R11", "R12", "SP", "LR", "PC"};

// Aggregates are shown up to this many elements and this deep; a damaged image or a huge
// array must not make a text without end.
constexpr size_t kMaxShownElements = 256;
constexpr int kMaxShownDepth = 8;

uint64_t LoadBits(const uint8_t* bytes, size_t size)
{
    uint64_t bits = 0;
    for (size_t i = 0; i < size && i < 8; ++i)
        bits |= uint64_t{bytes[i]} << (8 * i);
    return bits;
}

int64_t SignExtend(uint64_t bits, size_t size)
{
    if (size == 0 || size >= 8)
        return static_cast<int64_t>(bits);
    uint64_t signBit = uint64_t{1} << (size * 8 - 1);
    uint64_t mask = (signBit << 1) - 1;
    bits &= mask;
    return static_cast<int64_t>((bits ^ signBit) - signBit);
}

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

std::string Hex(uint64_t bits, size_t size)
{
    char text[32];
    int digits = static_cast<int>(size == 0 ? 8 : size * 2);
    std::snprintf(text, sizeof text, "0x%0*" PRIX64, digits, bits);
    return text;
}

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
    if (code >= 0x20 && code < 0x7F && code != '\'' && code != '\\')
        std::snprintf(text, sizeof text, "'%c'", static_cast<char>(code));
    else
        std::snprintf(text, sizeof text, "'\\x%02X'", static_cast<unsigned>(code & 0xFF));
    return text;
}

} // namespace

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

std::optional<DkLocation> ImContext::ExecLocation() const
{
    uint64_t pc = 0;
    if (!ReadRegister("PC", pc))
        return std::nullopt;
    return DkLocation{ImZoneMemory, 0, pc & ~uint64_t{1}};
}

bool ImContext::SetExecLocation(const DkLocation& location) const
{
    if (location.zone != ImZoneMemory)
        return false;
    return WriteRegister("PC", location.address & ~uint64_t{1});
}

ImSymbolId ImContext::Function() const
{
    auto pc = ExecLocation();
    return m_image == nullptr || !pc ? 0 : m_image->FunctionAt(pc->address);
}

ImStatementId ImContext::Statement() const
{
    auto pc = ExecLocation();
    if (m_image == nullptr || !pc)
        return 0;
    auto statements = m_image->StatementsAt(pc->address);
    return statements.empty() ? 0 : statements.front();
}

std::optional<uint64_t> ImContext::FrameBase() const
{
    const ImSymbol* function = m_image == nullptr ? nullptr : m_image->Symbol(Function());
    auto pc = ExecLocation();
    if (function == nullptr || !pc)
        return std::nullopt;
    uint32_t dwarfRegister = function->frameBaseRegister;
    int64_t offset = function->frameBaseOffset;
    if (!function->frameBaseInRegister)
    {
        auto rule = m_image->FrameRuleAt(pc->address);
        if (!rule)
            return std::nullopt;
        dwarfRegister = rule->dwarfRegister;
        offset = rule->offset;
    }
    uint64_t base = 0;
    if (dwarfRegister >= 16 || !ReadRegister(kDwarfRegisterNames[dwarfRegister], base))
        return std::nullopt;
    return (base + static_cast<uint64_t>(offset)) & 0xFFFFFFFFu;
}

ImSymbolId ImContext::LookupSymbol(std::string_view name, uint32_t kind) const
{
    return m_image == nullptr ? 0 : m_image->Lookup(name, kind, Function());
}

bool ImContext::SymbolLocation(ImSymbolId id, DkLocation& out) const
{
    const ImSymbol* symbol = m_image == nullptr ? nullptr : m_image->Symbol(id);
    if (symbol == nullptr)
        return false;
    if (symbol->hasAddress)
    {
        out = DkLocation{ImZoneMemory, 0, symbol->address};
        return true;
    }
    // A local lives in the frame of its own function only.
    if (symbol->hasFrameOffset && symbol->function == Function())
    {
        auto base = FrameBase();
        if (!base)
            return false;
        out = DkLocation{ImZoneMemory, 0, (*base + static_cast<uint64_t>(symbol->frameOffset)) & 0xFFFFFFFFu};
        return true;
    }
    return false;
}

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
    case ImSymCVariable:
    {
        DkLocation at{};
        if (!SymbolLocation(id, at))
        {
            error = "'" + symbol->name + "' has no location here";
            return false;
        }
        out = ImValue::AtLocation(symbol->type, at.zone, at.address);
        return true;
    }
    default:
        error = "'" + symbol->name + "' names a type, not a value";
        return false;
    }
}

bool ImContext::Load(const ImValue& value, std::vector<uint8_t>& bytes, std::string& error) const
{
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

bool ImContext::ToInteger(const ImValue& value, int64_t& out, std::string& error) const
{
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

bool ImContext::ToLocation(const ImValue& value, DkLocation& out, std::string& error) const
{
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

bool ImContext::Assign(const ImValue& target, const ImValue& source, std::string& error) const
{
    const ImType* type = m_types->Resolved(target.type);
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
    std::vector<uint8_t> bytes;
    if (!Load(value, bytes, error))
        return false;
    out.clear();
    return FormatInto(value.type, bytes.data(), bytes.size(), format, 0, out);
}

bool ImContext::FormatInto(ImTypeId typeId, const uint8_t* bytes, size_t size, ImFormat format, int depth,
                           std::string& out) const
{
    const ImType* type = m_types->Resolved(typeId);
    if (type == nullptr || depth > kMaxShownDepth || size < type->size)
    {
        out += "?";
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
        if (format == ImFormat::Natural && type->isBool)
        {
            out += bits != 0 ? "true" : "false";
            return true;
        }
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
        if (format == ImFormat::Natural && type->isChar)
            out += " " + CharText(bits);
        return true;
    }
    case ImTypeKind::Float:
    {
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
        out += "{";
        for (uint32_t i = 0; i < type->length && i < kMaxShownElements; ++i)
        {
            if (i > 0)
                out += ", ";
            if (elementSize == 0 || size_t{i + 1} * elementSize > size)
            {
                out += "?";
                break;
            }
            FormatInto(type->target, bytes + size_t{i} * elementSize, elementSize, format, depth + 1, out);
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
            out += field.name + " = ";
            uint32_t fieldSize = m_types->SizeOf(field.type);
            if (field.bitSize != 0)
            {
                const ImType* fieldType = m_types->Resolved(field.type);
                uint64_t bits = 0;
                if (fieldType == nullptr || fieldSize == 0 || fieldSize > 8 ||
                    !ImExtractBitField(bytes, size, field.bitOffset, field.bitSize, fieldType->isSigned,
                                       bits))
                {
                    out += "?";
                    continue;
                }
                uint8_t fieldBytes[8];
                for (size_t i = 0; i < 8; ++i)
                    fieldBytes[i] = static_cast<uint8_t>(bits >> (8 * i));
                FormatInto(field.type, fieldBytes, fieldSize, format, depth + 1, out);
            }
            else if (size_t{field.offset} + fieldSize > size)
                out += "?";
            else
                FormatInto(field.type, bytes + field.offset, fieldSize, format, depth + 1, out);
        }
        out += "}";
        return true;
    }
    default:
        out += "void";
        return true;
    }
}
