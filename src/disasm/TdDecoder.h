#pragma once
// The instruction decoder: one ARM word or the first Thumb halfword to a decoded record.
#include "disasm/TdDecodedInstruction.h"
#include "disasm/TdFetchedInstruction.h"
#include "disasm/TdOpcodeTables.h"

// Decodes the fetched instruction (Thumb when the low byte of `thumb` is not 0) into `out`,
// which is cleared first. Internal inconsistencies raise through the internal-error report.
void decode_instruction_P01(int thumb, const TdFetchedInstruction& fetched, TdDecodedInstruction& out);

// The ARM range-table row for bits 27-20 (binary search).
const TdArmRangeRow& find_opcode_tab_arm(unsigned bits27to20);
