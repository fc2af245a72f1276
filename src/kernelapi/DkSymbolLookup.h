#pragma once
// Finding symbols: one of a kind by name in a scope, every symbol of a kind, every symbol of
// a kind with a name, and the symbols at a location. Kernel arrays are handed back at once;
// callers see only vectors of symbol values.
#include "abi/DkLocation.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkSymbol.h"

#include <cstdint>
#include <string>
#include <vector>

// The family, generic over the kind: a lookup answers an empty symbol when nothing is found;
// an enumeration empties `out` first (after asking the kernel) and answers the count.
template <typename Symbol>
Symbol LookupSymbolOfKind(const std::string& name, DkSymbolKind kind, const DkContext& scope);
template <typename Symbol> uint32_t GetAllSymbolsOfKind(DkSymbolKind kind, std::vector<Symbol>& out);
template <typename Symbol>
uint32_t FindSymbolsOfKindByName(const std::string& name, DkSymbolKind kind, std::vector<Symbol>& out);

#define DK_SYMBOL_FAMILY(Class, Lookup, All, ByName)                                                         \
    Class Lookup(const std::string& name, const DkContext& scope);                                           \
    uint32_t All(std::vector<Class>& out);                                                                   \
    uint32_t ByName(const std::string& name, std::vector<Class>& out);

DK_SYMBOL_FAMILY(DkSymbol, LookupSymbol, GetAllSymbols, FindSymbolsByName)
DK_SYMBOL_FAMILY(DkTypeNameSymbol, LookupTypeName, GetAllTypeNames, FindTypeNamesByName)
DK_SYMBOL_FAMILY(DkTypedefSymbol, LookupTypedef, GetAllTypedefs, FindTypedefsByName)
DK_SYMBOL_FAMILY(DkEnumTagSymbol, LookupEnumTag, GetAllEnumTags, FindEnumTagsByName)
DK_SYMBOL_FAMILY(DkStructUnionTagSymbol, LookupStructUnionTag, GetAllStructUnionTags,
                 FindStructUnionTagsByName)
DK_SYMBOL_FAMILY(DkVariableSymbol, LookupVariable, GetAllVariables, FindVariablesByName)
DK_SYMBOL_FAMILY(DkAsmVariableSymbol, LookupAsmVariable, GetAllAsmVariables, FindAsmVariablesByName)
DK_SYMBOL_FAMILY(DkCVariableSymbol, LookupCVariable, GetAllCVariables, FindCVariablesByName)
DK_SYMBOL_FAMILY(DkConstantSymbol, LookupConstant, GetAllConstants, FindConstantsByName)
DK_SYMBOL_FAMILY(DkEnumSymbol, LookupEnumSymbol, GetAllEnumSymbols, FindEnumSymbolsByName)
DK_SYMBOL_FAMILY(DkFunctionSymbol, LookupFunction, GetAllFunctionSymbols, FindFunctionSymbolsByName)
DK_SYMBOL_FAMILY(DkAsmLabelSymbol, LookupAsmLabel, GetAllAsmLabels, FindAsmLabelsByName)
DK_SYMBOL_FAMILY(DkAsmConstantSymbol, LookupAsmConstant, GetAllAsmConstants, FindAsmConstantsByName)
#undef DK_SYMBOL_FAMILY

std::vector<DkSymbol> GetSymbolsByName(const std::string& name);
// Every symbol the kernel places at a location, any kind, in the kernel's order.
std::vector<DkSymbol> GetSymbolsAtLocation(const DkLocation& at);
// The nearest location carrying symbols as the kernel chooses it; `found` is meaningful only
// when the answer is true.
bool FindNearestSymbolLocation(const DkLocation& from, bool first, bool second, DkLocation& found);
