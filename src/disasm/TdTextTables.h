#pragma once
// Names the formatter prints: registers, conditions, coprocessor and VFP registers, and the
// labels of the exception vectors.
#include <cstdint>

const char* RegisterName(int index);    // "R0".."R12", "SP", "LR", "PC"; "??" above 15
const char* ConditionName(int index);   // "EQ".."NV"; "" for 0xFFFF; "??" otherwise
const char* CopRegisterName(int index); // "C0".."C15"
const char* VfpSingleName(int index);   // "S0".."S31"
const char* VfpDoubleName(int index);   // "D0".."D15"
// "FPSID", "FPSCR", "FPEXC", "FPINSTR", "FPINSTR2"; null for any other number.
const char* VfpSystemRegisterName(int number);
// The label of an exception vector below 32, null for other addresses.
const char* ExceptionVectorLabel(uint64_t address);

// Message texts of the decoder and formatter, by id.
namespace TdDisasmText
{
constexpr uint32_t CoprocessorError = 30720;
constexpr uint32_t DisassembleError = 30721;
constexpr uint32_t Unpredictable = 30722;
constexpr uint32_t BlxBeforeArchV5 = 30724;
constexpr uint32_t BlSuffixWithoutPrefix = 30725;
constexpr uint32_t CoprocessorInstruction = 30726;
constexpr uint32_t InvalidCps = 30748;
constexpr uint32_t UnknownVfpSystemRegister = 30777;
constexpr uint32_t CoprocessorOperateError = 31744;
constexpr uint32_t OperateError = 31745;
} // namespace TdDisasmText
