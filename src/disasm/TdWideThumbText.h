#pragma once
// Text pieces for 32-bit Thumb instructions. Each writes into the caller's buffer (always
// NUL-terminated when it has room) and answers the number of characters written. Register
// arguments are indexes into the register names; an optional register of 0xFFFF or above 15 is
// absent. Mnemonic fields are padded to the operand column; a field that reaches it is followed
// directly by the operands. `unpredictable` appends " ;" and the unpredictable text.
#include <cstddef>
#include <cstdint>

constexpr unsigned kNoRegister = 0xFFFF;
// A value the caller could not determine, printed as "#0x????" when so marked.
constexpr uint32_t kUnknownImmediate = 0xFFFFFFF1u;

namespace TdShiftType
{
constexpr int LSL = 0, LSR = 1, ASR = 2, ROR = 3;
}

size_t WideMnemonicField(char* out, size_t size, const char* mnemonic, bool wide);
// `condition` 0xFFFF prints nothing.
size_t WideMnemonicFieldWithCondition(char* out, size_t size, const char* mnemonic, bool withCondition,
                                      unsigned condition, bool wide);
// Size 0 byte ("B"), 1 halfword ("H"), 2 word (nothing); "??" otherwise.
size_t WideLoadStoreField(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                          bool wide);
size_t WideFlagsField(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide);

size_t WideImmediate(char* out, size_t size, uint32_t value, bool mayBeUnknown);
size_t WideNumber(char* out, size_t size, uint32_t value);
size_t WideShift(char* out, size_t size, int type, unsigned amount);
size_t WidePreIndexed(char* out, size_t size, unsigned base, bool subtract, uint32_t offset, bool writeback);
size_t WidePostIndexed(char* out, size_t size, unsigned base, bool subtract, uint32_t offset);
size_t WideRegisterList(char* out, size_t size, uint16_t list);

size_t WideLoadStoreRegister(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                             bool wide, unsigned rt, unsigned rn, unsigned rm, unsigned shiftLeft,
                             bool unpredictable);
size_t WideLoadStoreImmediate(char* out, size_t size, const char* mnemonic, bool isSigned, int transferSize,
                              bool wide, unsigned rt, unsigned rt2, unsigned rn, bool subtract,
                              uint32_t offset, bool preIndexed, bool writeback, bool unpredictable);
size_t WideLoadStoreMultiple(char* out, size_t size, const char* mnemonic, bool wide, unsigned rn,
                             bool writeback, uint16_t list, bool unpredictable);
size_t WideDataProcessing(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide, unsigned rd,
                          unsigned r1, unsigned r2, unsigned r3, bool unpredictable);
size_t WideDataProcessingImmediate(char* out, size_t size, const char* mnemonic, bool setFlags, bool wide,
                                   unsigned rd, unsigned r1, unsigned r2, uint32_t immediate,
                                   bool unpredictable);
size_t WideBranchLike(char* out, size_t size, const char* mnemonic, bool withCondition, unsigned condition,
                      bool wide, unsigned reg, uint32_t number, bool unpredictable);

// Small lookups of the same set.
const char* WideInterruptEffect(bool enable); // "IE" when set, else "ID"
const char* WideSizeName(int transferSize);
const char* WideEmpty();
size_t WideFill(char* out, size_t size, int length); // blanks; nothing for 0 or less
bool WideRegisterPresent(unsigned index);
bool WideAlways();

// Addresses of a block transfer from the P (24) and U (23) bits of the word.
struct TdBlockTransferAddresses
{
    uint32_t first;     // address of the lowest register
    uint32_t baseAfter; // base register after writeback
};
TdBlockTransferAddresses BlockTransferAddresses(uint32_t word, uint32_t base, unsigned registerCount);
