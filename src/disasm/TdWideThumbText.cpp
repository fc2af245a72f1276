/*
 * Builds text pieces for 32-bit Thumb instructions. Each public Wide function assembles a
 * std::string from the private helpers and hands it to Emit, which copies it into the caller's
 * buffer. Field supplies the padded mnemonic column, the register, shift, index and list helpers
 * supply the operands, and Unpredictable supplies an optional trailing note from the message
 * table. BlockTransferAddresses computes addresses rather than text.
 */
#include "disasm/TdWideThumbText.h"

#include "disasm/TdTextTables.h"
#include "disasm/TdTextWriter.h"
#include "runtime/ResString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Copies a finished piece into the caller's buffer.
size_t Emit(char* out, size_t size, const std::string& text)
{
    // A zero-size buffer gets nothing, not even a terminator. Otherwise the text is cut to size-1
    // characters so the NUL always fits, and the returned count excludes the NUL.
    if (size == 0)
        return 0;
    const size_t count = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), count);
    out[count] = '\0';
    return count;
}

const char* Name(unsigned index)
{
    return RegisterName(index > 15 ? 16 : static_cast<int>(index));
}

std::string Field(const char* mnemonic, const std::string& suffix, bool wide)
{
    std::string text = mnemonic;
    text += suffix;
    if (wide)
        text += ".W";
    // Only shorter fields are padded: "LDRSH.W" grows to 13 characters, while a field of 13 or
    // more is left as is, so the operands follow it directly.
    if (text.size() < kOperandColumn)
        text.resize(kOperandColumn, ' ');
    return text;
}

std::string Unpredictable(bool unpredictable)
{
    return unpredictable ? " ;" + LoadStr(TdDisasmText::Unpredictable) : std::string();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string ShiftText(int type, unsigned amount)
{
    // Amount 0 means something different per type: LSL #0 prints nothing, LSR and ASR #0 print 32,
    // and ROR #0 prints RRX. For example, ASR with amount 0 gives ",ASR #32".
    switch (type)
    {
    case TdShiftType::LSL:
        return amount ? Format(",LSL #%u", amount) : std::string();
    case TdShiftType::LSR:
        return Format(",LSR #%u", amount ? amount : 32);
    case TdShiftType::ASR:
        return Format(",ASR #%u", amount ? amount : 32);
    case TdShiftType::ROR:
        return amount ? Format(",ROR #%u", amount) : std::string(",RRX");
    default:
        return ", SHIFT #????";
    }
}

std::string PreIndexedText(unsigned base, bool subtract, uint32_t offset, bool writeback)
{
    std::string text = Format("[%s", Name(base));
    // A zero offset prints only "[R3]" (or "[R3]!" with writeback); offset 8 with subtract prints
    // "[R3, #-0x8]".
    text += offset ? Format(", #%s0x%X]", subtract ? "-" : "", offset) : std::string("]");
    if (writeback)
        text += "!";
    return text;
}

std::string PostIndexedText(unsigned base, bool subtract, uint32_t offset)
{
    // The post-indexed form always prints the offset, even zero: "[R3], #0x0".
    return Format("[%s], #%s0x%X", Name(base), subtract ? "-" : "", offset);
}

std::string ListText(uint16_t list)
{
    std::string text = "{";
    bool first = true;
    // Registers print lowest first, separated by commas without blanks: list 0x4003 gives
    // "{R0,R1,LR}", and an empty list gives "{}".
    for (int reg = 0; reg < 16; ++reg)
        if (list & (1u << reg))
        {
            if (!first)
                text += ",";
            text += RegisterName(reg);
            first = false;
        }
    return text + "}";
}

std::string LoadStoreSuffix(bool isSigned, int transferSize)
{
    // The signed flag goes before the size, so a signed halfword gives "SH" and a word gives an
    // empty suffix.
    return std::string(isSigned ? "S" : "") + WideSizeName(transferSize);
}

} // namespace

size_t WideMnemonicField(char* out, size_t size, const char* mnemonic, bool wide)
{
    return Emit(out, size, Field(mnemonic, "", wide));
}

size_t WideMnemonicFieldWithCondition(char* out, size_t size, const char* mnemonic, bool withCondition,
                                      unsigned condition, bool wide)
{
    return Emit(out, size,
                Field(mnemonic, withCondition ? ConditionName(static_cast<int>(condition)) : "", wide));
}

size_t WideLoadStoreField(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                          bool wide)
{
    return Emit(out, size, Field(mnemonic, LoadStoreSuffix(isSigned, transferSize), wide));
}

size_t WideFlagsField(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide)
{
    return Emit(out, size, Field(mnemonic, setFlags ? "S" : "", wide));
}

size_t WideImmediate(char* out, size_t size, uint32_t value, bool mayBeUnknown)
{
    return Emit(out, size,
                mayBeUnknown && value == kUnknownImmediate ? std::string("#0x????") : Format("#0x%X", value));
}

size_t WideNumber(char* out, size_t size, uint32_t value)
{
    return Emit(out, size, Format("0x%X", value));
}

size_t WideShift(char* out, size_t size, int type, unsigned amount)
{
    return Emit(out, size, ShiftText(type, amount));
}

size_t WidePreIndexed(char* out, size_t size, unsigned base, bool subtract, uint32_t offset, bool writeback)
{
    return Emit(out, size, PreIndexedText(base, subtract, offset, writeback));
}

size_t WidePostIndexed(char* out, size_t size, unsigned base, bool subtract, uint32_t offset)
{
    return Emit(out, size, PostIndexedText(base, subtract, offset));
}

size_t WideRegisterList(char* out, size_t size, uint16_t list)
{
    return Emit(out, size, ListText(list));
}

size_t WideLoadStoreRegister(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                             bool wide, unsigned rt, unsigned rn, unsigned rm, unsigned shiftLeft,
                             bool unpredictable)
{
    std::string text = Field(mnemonic, LoadStoreSuffix(isSigned, transferSize), wide);
    text += Format("%s,[%s, %s", Name(rt), Name(rn), Name(rm));
    // With rt R0, rn R1, rm R2 and shift 2, the operands read "R0,[R1, R2,LSL #2]"; shift 0 closes
    // the bracket at once.
    text += shiftLeft ? Format(",LSL #%u]", shiftLeft) : std::string("]");
    return Emit(out, size, text + Unpredictable(unpredictable));
}

size_t WideLoadStoreImmediate(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                              bool wide, unsigned rt, unsigned rt2, unsigned rn, bool subtract,
                              uint32_t offset, bool preIndexed, bool writeback, bool unpredictable)
{
    std::string text = Field(mnemonic, LoadStoreSuffix(isSigned, transferSize), wide);
    // rt2 is printed only when WideRegisterPresent accepts it, which gives "R0, R1, " before the
    // address instead of "R0, ".
    text += WideRegisterPresent(rt2) ? Format("%s, %s, ", Name(rt), Name(rt2)) : Format("%s, ", Name(rt));
    text +=
        preIndexed ? PreIndexedText(rn, subtract, offset, writeback) : PostIndexedText(rn, subtract, offset);
    return Emit(out, size, text + Unpredictable(unpredictable));
}

size_t WideLoadStoreMultiple(char* out, size_t size, const char* mnemonic, bool wide, unsigned rn,
                             bool writeback, uint16_t list, bool unpredictable)
{
    std::string text = Field(mnemonic, "", wide);
    // Writeback marks the base with "!" ahead of the list, as in "SP!, {R4,LR}".
    text += Format("%s%s, ", Name(rn), writeback ? "!" : "");
    text += ListText(list);
    return Emit(out, size, text + Unpredictable(unpredictable));
}

size_t WideDataProcessing(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide, unsigned rd,
                          unsigned r1, unsigned r2, unsigned r3, bool unpredictable)
{
    std::string text = Field(mnemonic, setFlags ? "S" : "", wide) + Name(rd);
    // Each absent source register (kNoRegister or above 15) is skipped without leaving a gap,
    // while rd is always printed.
    for (const unsigned reg : {r1, r2, r3})
        if (WideRegisterPresent(reg))
            text += Format(", %s", Name(reg));
    return Emit(out, size, text + Unpredictable(unpredictable));
}

size_t WideDataProcessingImmediate(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide,
                                   unsigned rd, unsigned r1, unsigned r2, uint32_t immediate,
                                   bool unpredictable)
{
    std::string text = Field(mnemonic, setFlags ? "S" : "", wide) + Name(rd);
    for (const unsigned reg : {r1, r2})
        if (WideRegisterPresent(reg))
            text += Format(", %s", Name(reg));
    text += Format(", #0x%X", immediate);
    return Emit(out, size, text + Unpredictable(unpredictable));
}

size_t WideBranchLike(char* out, size_t size, const char* mnemonic, bool withCondition, unsigned condition,
                      bool wide, unsigned reg, uint32_t number, bool unpredictable)
{
    std::string text = Field(mnemonic, withCondition ? ConditionName(static_cast<int>(condition)) : "", wide);
    if (WideRegisterPresent(reg))
        text += Format("%s, ", Name(reg));
    text += Format("0x%X", number);
    return Emit(out, size, text + Unpredictable(unpredictable));
}

const char* WideInterruptEffect(bool enable)
{
    return enable ? "IE" : "ID";
}

const char* WideSizeName(int transferSize)
{
    switch (transferSize)
    {
    case 0:
        return "B";
    case 1:
        return "H";
    case 2:
        return "";
    default:
        return "??";
    }
}

const char* WideEmpty()
{
    return "";
}

size_t WideFill(char* out, size_t size, int length)
{
    return Emit(out, size, length > 0 ? std::string(static_cast<size_t>(length), ' ') : std::string());
}

bool WideRegisterPresent(unsigned index)
{
    // Only indexes 0 to 15 count as present, so kNoRegister and every larger index are absent.
    return index != kNoRegister && index < 16;
}

bool WideAlways()
{
    return true;
}

TdBlockTransferAddresses BlockTransferAddresses(uint32_t word, uint32_t base, unsigned registerCount)
{
    // P chooses whether the base is stepped before the first transfer, and U chooses whether the
    // addresses rise or fall.
    const bool preIndex = (word >> 24) & 1;
    const bool up = (word >> 23) & 1;
    const uint32_t span = 4 * registerCount;
    // Rising example: base 0x1000 with 3 registers gives span 12; first is 0x1004 with P set and
    // 0x1000 without, and the base after is 0x100C either way.
    if (up)
        return {preIndex ? base + 4 : base, base + span};
    // Falling example: base 0x1000 with 3 registers gives first 0xFF4 with P set and 0xFF8
    // without, and the base after is 0xFF4; near zero the unsigned arithmetic wraps modulo 2^32.
    return {preIndex ? base - span : base - span + 4, base - span};
}
