// Memory, registers and expressions: read, write (memory or a register), registers and print.
#include "vesk/VeskRunner.h"

#include "image/ImExpression.h"
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"
#include "vesk/VeskRunnerParts.h"
#include "vesk/VeskSession.h"

#include <algorithm>
#include <vector>

using VeskRunnerParts::Hex;

namespace
{

// print's format letter as the image model's format.
ImFormat FormatOf(char letter)
{
    // Each of the letters x, d, u, o, t and c picks its own format; any other letter gives
    // Natural, which Print may still turn into Hex for a register.
    switch (letter)
    {
    case 'x':
        return ImFormat::Hex;
    case 'd':
        return ImFormat::Decimal;
    case 'u':
        return ImFormat::Unsigned;
    case 'o':
        return ImFormat::Octal;
    case 't':
        return ImFormat::Binary;
    case 'c':
        return ImFormat::Char;
    default:
        return ImFormat::Natural;
    }
}

} // namespace

// The text is parsed against the target context's image and then evaluated in that context. A
// parse failure leaves the expression null, so a parse failure and an evaluation failure both
// reach ExpressionFailure, which is handed the image together with the error.
bool VeskRunner::Evaluate(const std::string& text, ImValue& value, std::string& error)
{
    const ImContext& context = session_->Kernel().Target().Context();
    const std::unique_ptr<ImExpression> expression = ImExpression::Parse(text, context.Image(), error);
    if (expression && expression->Evaluate(context, value, error))
        return true;
    error = VeskRunnerParts::ExpressionFailure(context.Image(), error);
    return false;
}

// An empty expression means the command carries a literal address. Otherwise the expression's
// value is turned into a place, and that place must lie in the memory zone; a place in any other
// zone is refused with the zone's name.
bool VeskRunner::PlaceOf(const VeskCommand& command, uint64_t& address, std::string& error)
{
    if (command.expression.empty())
    {
        address = command.address;
        return true;
    }
    const ImContext& context = session_->Kernel().Target().Context();
    ImValue value;
    DkLocation place{};
    if (!Evaluate(command.expression, value, error) || !context.ToPlace(value, place, error))
        return false;
    if (place.zone != ImZoneMemory)
    {
        error = "it is not in memory but in " + ImZoneTable::ToText(place);
        return false;
    }
    address = place.address;
    return true;
}

bool VeskRunner::MemoryPlace(const VeskCommand& command, const char* verb, uint64_t count, uint64_t& address)
{
    std::string error;
    if (!PlaceOf(command, address, error))
        return Fail(command, std::string("cannot ") + verb + " at " + command.expression + ": " + error);
    // The sum is the last byte touched. For example, 16 bytes at 0xFFFFFFF0 end at 0xFFFFFFFF and
    // pass, while 17 bytes reach 0x100000000 and are refused before the driver is asked.
    if (address + count - 1 > 0xFFFFFFFFull)
        return Fail(command, std::string("cannot ") + verb + " " + std::to_string(count) + " bytes at " +
                                 Hex(address) + ": that reaches past 0xFFFFFFFF");
    return true;
}

bool VeskRunner::MemoryAnswer(const VeskCommand& command, const char* verb, uint64_t count, uint64_t address,
                              int16_t result)
{
    // Any answer other than DkOk fails. The verb chooses which driver entry is named: "read" names
    // DbMemoryRead, and every other verb names DbMemoryWrite.
    if (result == DkOk)
        return true;
    return Fail(command, std::string("cannot ") + verb + " " + std::to_string(count) + " bytes at " +
                             Hex(address) + " (" +
                             (std::string(verb) == "read" ? "DbMemoryRead" : "DbMemoryWrite") + " answered " +
                             std::to_string(result) + ")");
}

bool VeskRunner::Read(const VeskCommand& command)
{
    uint64_t address = 0;
    if (!MemoryPlace(command, "read", command.count, address))
        return false;
    // The read fills exactly count bytes at a memory-zone location.
    std::vector<uint8_t> bytes(command.count);
    const DkLocation at{ImZoneMemory, 0, address};
    if (!MemoryAnswer(command, "read", command.count, address,
                      session_->Kernel().Host().ReadMemory(at, bytes.data(), bytes.size())))
        return false;
    // The bytes print 16 to a line, each line led by its own address; substr(2) drops the two
    // characters Hex puts before the digits. For example, 20 bytes at 0x20000000 give a full line,
    // then a line at 0x20000010 with the last 4 bytes.
    for (size_t line = 0; line < bytes.size(); line += 16)
    {
        out_ << Hex(address + line) << ":";
        for (size_t i = line; i < std::min(bytes.size(), line + 16); ++i)
            out_ << " " << Hex(bytes[i], 2).substr(2);
        out_ << "\n";
    }
    return true;
}

bool VeskRunner::Write(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    // A register's name (that no variable of the program takes) writes the register.
    if (const ImRegister* reg = context.Registers().Find(command.expression);
        reg && !command.expression.empty() && context.LookupSymbol(command.expression, ImSymVariable) == 0)
        return WriteRegister(command, reg->name);
    // When the expression is not a register's name, the write goes to memory, command.size bytes
    // at the resolved address.
    uint64_t address = 0;
    if (!MemoryPlace(command, "write", command.size, address))
        return false;
    // The value is laid out lowest byte first, so 0x11223344 with size 2 writes 44 then 33.
    // command.size must not exceed the array's 4 bytes.
    uint8_t bytes[4] = {};
    for (uint32_t i = 0; i < command.size; ++i)
        bytes[i] = static_cast<uint8_t>(command.value >> (8 * i));
    const DkLocation at{ImZoneMemory, 0, address};
    if (!MemoryAnswer(command, "write", command.size, address,
                      session_->Kernel().Host().WriteMemory(at, bytes, command.size)))
        return false;
    out_ << "wrote " << command.size << " byte(s) at " << Hex(address) << "\n";
    return true;
}

bool VeskRunner::WriteRegister(const VeskCommand& command, const std::string& name)
{
    // A register is written only while the target is halted; Halted reports the refusal itself.
    if (!Halted(command))
        return false;
    if (command.sizeGiven)
        return Fail(command, "a register is written whole: write " + name + " VALUE, without a size");
    const ImContext& context = session_->Kernel().Target().Context();
    // The result is used without a null check: Write only calls this with a name that Find has
    // already found.
    const ImRegister* reg = context.Registers().Find(name);
    if (reg->readOnly)
        return Fail(command, "the register " + name + " cannot be written");
    uint64_t readBack = 0;
    // Read back through the driver: what the core holds now, not what was asked for.
    if (!context.WriteRegister(name, command.value) || !context.ReadRegister(name, readBack))
        return Fail(command, "cannot write the register " + name + " (DbMemoryWrite refused it)");
    // The value is shown with two hex digits per byte of the register, so a 4-byte register shows
    // 8 digits.
    out_ << "wrote " << name << ": " << name << " = " << Hex(readBack, reg->sizeBytes * 2) << "\n";
    return true;
}

bool VeskRunner::Registers(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    const ImRegisterSet& registers = context.Registers();
    // The core's registers, then the special registers packed into one word of the register zone
    // (as many as the core's profile has), then the floating-point unit's, when the core has one.
    std::vector<const ImRegister*> listed;
    // The order is fixed: the core group first, then the named special registers that the set
    // holds, then the floating-point group. Bit fields are left out.
    for (const ImRegister& reg : registers.All())
        if (!reg.isField && reg.group == "CPU")
            listed.push_back(&reg);
    for (const char* special : {"PRIMASK", "BASEPRI", "FAULTMASK", "CONTROL"})
        if (const ImRegister* reg = registers.Find(special))
            listed.push_back(reg);
    for (const ImRegister& reg : registers.All())
        if (!reg.isField && reg.group == "FPU")
            listed.push_back(&reg);
    for (const ImRegister* reg : listed)
    {
        uint64_t value = 0;
        // The first register that cannot be read ends the listing with a failure; the lines
        // already printed stay.
        if (!context.ReadRegister(reg->name, value))
            return Fail(command, "cannot read register " + reg->name + " (the target may be running)");
        std::string name = reg->name;
        // Names are padded to five characters so that the values line up; for example, "R0"
        // becomes "R0" followed by three spaces.
        name.resize(std::max<size_t>(name.size(), 5), ' ');
        // The digit count is the bit count rounded up to whole hex digits: 32 bits give 8 digits,
        // and 1 bit gives 1 digit.
        out_ << name << " " << Hex(value, (reg->bitCount + 3) / 4) << "\n";
    }
    return true;
}

bool VeskRunner::Print(const VeskCommand& command)
{
    const ImContext& context = session_->Kernel().Target().Context();
    std::string error;
    ImValue value;
    if (!Evaluate(command.expression, value, error))
        return Fail(command, "cannot print " + command.expression + ": " + error);
    // A register reads in hexadecimal unless a format says otherwise; a floating-point one keeps
    // its value.
    ImFormat format = FormatOf(command.format);
    // A value at a place in the register zone, or a name that is a register and no program
    // variable, counts as a register.
    const ImRegister* reg = context.Registers().Find(command.expression);
    const bool wholeRegister = value.hasLocation && value.location.zone == ImZoneRegisters;
    const bool namedRegister = reg && context.LookupSymbol(command.expression, ImSymVariable) == 0;
    if (format == ImFormat::Natural && (wholeRegister || namedRegister) && !(reg && reg->isFloat))
        format = ImFormat::Hex;
    std::string text;
    if (!context.Format(value, format, text, error))
        return Fail(command, "cannot print " + command.expression + ": " + error);
    // An assignment shows the place it wrote and what that now holds, not its text twice.
    std::string shown = command.expression;
    // The expression is parsed again only to learn what it assigns to. If this parse fails, the
    // expression's own text is shown.
    if (const std::unique_ptr<ImExpression> parsed =
            ImExpression::Parse(command.expression, context.Image(), error))
        if (std::string target = parsed->AssignedTarget(); !target.empty())
            shown = std::move(target);
    out_ << shown << " = " << text << "\n";
    return true;
}
