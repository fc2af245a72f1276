/*
 * Implements symbol lookup and enumeration over kernel entries. One generic lookup and two generic
 * enumerations take the symbol kind as an argument; a macro instantiates them explicitly for each
 * wrapper class and defines named per-kind functions over them. Every enumeration passes the
 * kernel's handle array through TakeSymbols, which refills the caller's vector and hands the array
 * back to the kernel. The location queries copy the caller's location into a fresh record with the
 * middle field zeroed before asking the kernel.
 */
#include "kernelapi/DkSymbolLookup.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/internal/DkKernelCall.h"

namespace
{

void FreeSymbolArray(DkHandle* symbols)
{
    // Does nothing when the kernel has no free entry.
    if (const auto release = KernelOp<DkKopFn_SymbolArray_Free>(DkKop_SymbolArray_Free))
        release(symbols);
}

// Steps 2 to 6 of every enumeration: the vector is emptied whatever the count, and the array
// goes back only when the kernel reported symbols in it.
template <typename Symbol> uint32_t TakeSymbols(int32_t count, DkHandle* symbols, std::vector<Symbol>& out)
{
    // Cleared before the count check, so a failed or empty enumeration still leaves out empty.
    out.clear();
    if (count <= 0)
        return 0;
    // The count is known to be positive here, so the cast cannot wrap; for example, a count of 3
    // reserves and adds three symbols.
    const auto total = static_cast<uint32_t>(count);
    out.reserve(total);
    for (uint32_t index = 0; index < total; ++index)
        out.emplace_back(symbols ? symbols[index] : 0);
    // Freed only after every handle is copied out; for counts of 0 or below the array is not
    // passed back.
    FreeSymbolArray(symbols);
    return total;
}

} // namespace

template <typename Symbol>
Symbol LookupSymbolOfKind(const std::string& name, DkSymbolKind kind, const DkContext& scope)
{
    const auto lookup = KernelOp<DkKopFn_Symbol_Lookup>(DkKop_Symbol_Lookup);
    // A missing entry or a kernel answer of 0 gives an empty symbol of the requested class.
    return Symbol(lookup ? lookup(name.c_str(), static_cast<uint32_t>(kind), scope.GetHandle()) : 0);
}

template <typename Symbol> uint32_t GetAllSymbolsOfKind(DkSymbolKind kind, std::vector<Symbol>& out)
{
    const auto enumerate = KernelOp<DkKopFn_Symbol_EnumerateAll>(DkKop_Symbol_EnumerateAll);
    DkHandle* symbols = nullptr;
    // A missing entry counts as 0, which TakeSymbols turns into an emptied vector.
    const int32_t count = enumerate ? enumerate(static_cast<uint32_t>(kind), &symbols) : 0;
    return TakeSymbols(count, symbols, out);
}

template <typename Symbol>
uint32_t FindSymbolsOfKindByName(const std::string& name, DkSymbolKind kind, std::vector<Symbol>& out)
{
    const auto enumerate = KernelOp<DkKopFn_Symbol_EnumerateByName>(DkKop_Symbol_EnumerateByName);
    DkHandle* symbols = nullptr;
    // name.c_str() stays valid for the call because name is held by reference for its whole
    // length.
    const int32_t count = enumerate ? enumerate(name.c_str(), static_cast<uint32_t>(kind), &symbols) : 0;
    return TakeSymbols(count, symbols, out);
}

// Instantiates the three templates for Class and defines its named functions; Kind fixes which
// DkSymbolKind each one passes.
#define DK_SYMBOL_FAMILY(Class, Kind, Lookup, All, ByName)                                                   \
    template Class LookupSymbolOfKind<Class>(const std::string&, DkSymbolKind, const DkContext&);            \
    template uint32_t GetAllSymbolsOfKind<Class>(DkSymbolKind, std::vector<Class>&);                         \
    template uint32_t FindSymbolsOfKindByName<Class>(const std::string&, DkSymbolKind, std::vector<Class>&); \
    Class Lookup(const std::string& name, const DkContext& scope)                                            \
    {                                                                                                        \
        return LookupSymbolOfKind<Class>(name, DkSymbolKind::Kind, scope);                                   \
    }                                                                                                        \
    uint32_t All(std::vector<Class>& out)                                                                    \
    {                                                                                                        \
        return GetAllSymbolsOfKind(DkSymbolKind::Kind, out);                                                 \
    }                                                                                                        \
    uint32_t ByName(const std::string& name, std::vector<Class>& out)                                        \
    {                                                                                                        \
        return FindSymbolsOfKindByName(name, DkSymbolKind::Kind, out);                                       \
    }

// DkSymbol pairs with DkSymbolKind::Any, the kind value 0.
DK_SYMBOL_FAMILY(DkSymbol, Any, LookupSymbol, GetAllSymbols, FindSymbolsByName)
DK_SYMBOL_FAMILY(DkTypeNameSymbol, TypeName, LookupTypeName, GetAllTypeNames, FindTypeNamesByName)
DK_SYMBOL_FAMILY(DkTypedefSymbol, Typedef, LookupTypedef, GetAllTypedefs, FindTypedefsByName)
DK_SYMBOL_FAMILY(DkEnumTagSymbol, EnumTag, LookupEnumTag, GetAllEnumTags, FindEnumTagsByName)
DK_SYMBOL_FAMILY(DkStructUnionTagSymbol, StructUnionTag, LookupStructUnionTag, GetAllStructUnionTags,
                 FindStructUnionTagsByName)
DK_SYMBOL_FAMILY(DkVariableSymbol, Variable, LookupVariable, GetAllVariables, FindVariablesByName)
DK_SYMBOL_FAMILY(DkAsmVariableSymbol, AsmVariable, LookupAsmVariable, GetAllAsmVariables,
                 FindAsmVariablesByName)
DK_SYMBOL_FAMILY(DkCVariableSymbol, CVariable, LookupCVariable, GetAllCVariables, FindCVariablesByName)
DK_SYMBOL_FAMILY(DkConstantSymbol, Constant, LookupConstant, GetAllConstants, FindConstantsByName)
DK_SYMBOL_FAMILY(DkEnumSymbol, Enum, LookupEnumSymbol, GetAllEnumSymbols, FindEnumSymbolsByName)
DK_SYMBOL_FAMILY(DkFunctionSymbol, Function, LookupFunction, GetAllFunctionSymbols, FindFunctionSymbolsByName)
DK_SYMBOL_FAMILY(DkAsmLabelSymbol, AsmLabel, LookupAsmLabel, GetAllAsmLabels, FindAsmLabelsByName)
DK_SYMBOL_FAMILY(DkAsmConstantSymbol, AsmConstant, LookupAsmConstant, GetAllAsmConstants,
                 FindAsmConstantsByName)
#undef DK_SYMBOL_FAMILY

std::vector<DkSymbol> GetSymbolsByName(const std::string& name)
{
    std::vector<DkSymbol> found;
    // The count is dropped; found is empty when nothing matches or the entry is missing.
    FindSymbolsByName(name, found);
    return found;
}

std::vector<DkSymbol> GetSymbolsAtLocation(const DkLocation& at)
{
    std::vector<DkSymbol> symbols;
    const auto enumerate = KernelOp<DkKopFn_Symbol_EnumerateAtLocation>(DkKop_Symbol_EnumerateAtLocation);
    if (!enumerate)
        return symbols;
    // Only zone and address are passed on; the middle field is sent as 0.
    const DkLocation record{at.zone, 0, at.address};
    DkHandle* handles = nullptr;
    const int32_t count = enumerate(&record, &handles);
    // The returned count is not needed because symbols already holds the result, and TakeSymbols
    // also returns the handle array to the kernel.
    TakeSymbols(count, handles, symbols);
    return symbols;
}

bool FindNearestSymbolLocation(const DkLocation& from, bool first, bool second, DkLocation& found)
{
    const auto nearest = KernelOp<DkKopFn_Symbol_FindNearest>(DkKop_Symbol_FindNearest);
    if (!nearest)
        return false;
    const DkLocation record{from.zone, 0, from.address};
    DkLocation answer{};
    // The kernel takes both flags inverted.
    const int32_t result = nearest(&record, first ? 0 : 1, second ? 0 : 1, &answer);
    // found is overwritten even when result is 0, so callers must check the return value before
    // using it.
    AssignLocation(found, answer);
    return result != 0;
}
