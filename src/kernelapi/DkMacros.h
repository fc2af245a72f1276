#pragma once
// The driver's macro functions as the kernel's macro language sees them, and the wrappers
// through which the driver loads, lists and runs macros.
//
// The table is an array of DkMacroFunctionRecord ended by a record with a null name; each
// record's function is a DkMacroFunction. The kernel names a function by its record's
// address, so the table stays in place, unchanged, from registration to unregistration.
#include "abi/DkRecords.h"
#include "abi/DkResult.h"
#include "kernelapi/DkMacroValue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// (argument count, the arguments or null when there are none, the result) → status; a
// function may also end by throwing a DkStatus.
using DkMacroFunction = DkStatus (*)(uint32_t count, DkMacroValue* arguments, DkMacroValue& result);

// The record's function field for a DkMacroFunction.
inline DkOpaqueFunction MacroFunctionField(DkMacroFunction function)
{
    return reinterpret_cast<DkOpaqueFunction>(function);
}

// Stored once when set-up completes; until then the table counts as empty.
void SetMacroFunctionTable(const DkMacroFunctionRecord* table);

struct DkMacroInfo
{
    int32_t kind = 0; // 0, 1 or 2
    std::string text0;
    std::string text1;
    std::string text2;
};

// The kernel's error text (up to 511 characters) goes to `error` in either outcome when given.
DkStatus LoadMacroFile(const std::string& file, uint8_t flag, std::string* error);
DkStatus UnloadMacroFile(const std::string& file, uint8_t flag);
DkStatus UnloadAllMacroFiles();
int32_t NumberOfMacroFiles();
int32_t NumberOfMacros();
// Runs the macro of that name, as the kernel runs the session's hook macros; the kernel's status.
DkStatus CallHookMacro(const std::string& name);
std::string GetMacroFile(uint32_t index);
// Kinds 0 and 2 stay; any other kind is 1.
DkStatus GetMacroInfo(uint32_t index, DkMacroInfo& info);
std::string GetMacroText(const std::string& name);
void GetMacroVariables(std::vector<std::pair<std::string, std::string>>& variables);
int32_t CallMacroOp110(const char* text, const char* secondText);
