/*
 * Implements the symbol wrappers by passing each handle to a kernel entry looked up at the call,
 * with a neutral answer when the entry is absent (handle 0, empty text, false, or -1). Narrowing
 * goes through AsKind, which asks the kernel to view the handle as a given kind, and the generated
 * As...Symbol methods wrap its answer. The assembler-variable getters each fetch a fresh
 * information record. The resolver registers itself as the kernel's callback target and turns raw
 * handle arrays into DkSymbol values before calling the derived Resolve.
 */
#include "kernelapi/DkSymbol.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkValue.h"
#include "kernelapi/internal/DkKernelCall.h"

namespace
{

DkHandle AsKind(DkHandle symbol, DkSymbolKind kind)
{
    // A 0 answer, whether the symbol is of another kind or the entry is missing, gives the caller
    // a wrapper with handle 0.
    const auto asKind = KernelOp<DkKopFn_Symbol_AsKind>(DkKop_Symbol_AsKind);
    return asKind ? asKind(symbol, static_cast<uint32_t>(kind)) : 0;
}

template <typename Fn> std::string Text(DkKernelOp index, DkHandle symbol)
{
    const auto text = KernelOp<Fn>(index);
    // TakeKernelText converts the kernel's text into a std::string; a missing entry gives an empty
    // string.
    return text ? TakeKernelText(text(symbol)) : std::string();
}

template <typename Fn> bool Yes(DkKernelOp index, DkHandle symbol)
{
    const auto ask = KernelOp<Fn>(index);
    // Any non-zero kernel answer counts as true; a missing entry counts as false.
    return ask && ask(symbol) != 0;
}

int32_t SymbolValue(DkHandle symbol, DkValue& value, const DkContext& scope)
{
    const auto get = KernelOp<DkKopFn_Symbol_GetValue>(DkKop_Symbol_GetValue);
    // -1 marks a missing entry; otherwise the kernel's status is returned unconverted.
    return get ? get(symbol, scope.GetHandle(), value.GetHandle()) : -1;
}

// The information record lives for the call; its texts stay the kernel's.
DkRegisterInfoRecord AsmInfo(DkHandle symbol)
{
    // Zero-initialized, so a missing entry leaves null texts and zero numbers for the getters to
    // read.
    DkRegisterInfoRecord record{};
    if (const auto get = KernelOp<DkKopFn_AsmSymbol_GetInfo>(DkKop_AsmSymbol_GetInfo))
        get(symbol, &record);
    return record;
}

} // namespace

// Each expansion defines one As<Kind>Symbol that passes the matching DkSymbolKind to AsKind.
#define DK_SYMBOL_AS(Class, Kind)                                                                            \
    Class DkSymbol::As##Kind##Symbol() const                                                                 \
    {                                                                                                        \
        return Class(AsKind(handle_, DkSymbolKind::Kind));                                                   \
    }

DK_SYMBOL_AS(DkTypeNameSymbol, TypeName)
DK_SYMBOL_AS(DkTypedefSymbol, Typedef)
DK_SYMBOL_AS(DkEnumTagSymbol, EnumTag)
DK_SYMBOL_AS(DkStructUnionTagSymbol, StructUnionTag)
DK_SYMBOL_AS(DkVariableSymbol, Variable)
DK_SYMBOL_AS(DkAsmVariableSymbol, AsmVariable)
DK_SYMBOL_AS(DkAsmLabelSymbol, AsmLabel)
DK_SYMBOL_AS(DkCVariableSymbol, CVariable)
DK_SYMBOL_AS(DkConstantSymbol, Constant)
DK_SYMBOL_AS(DkEnumSymbol, Enum)
DK_SYMBOL_AS(DkFunctionSymbol, Function)
DK_SYMBOL_AS(DkAsmConstantSymbol, AsmConstant)
#undef DK_SYMBOL_AS

DkCType DkSymbol::GetType() const
{
    const auto get = KernelOp<DkKopFn_Symbol_GetType>(DkKop_Symbol_GetType);
    // A missing entry gives a type over handle 0.
    return DkCType(get ? get(handle_) : 0);
}

std::string DkSymbol::GetName() const
{
    return Text<DkKopFn_Symbol_GetName>(DkKop_Symbol_GetName, handle_);
}

std::string DkSymbol::GetQualifiedName() const
{
    return Text<DkKopFn_Symbol_GetQualifiedName>(DkKop_Symbol_GetQualifiedName, handle_);
}

std::string DkSymbol::GetThirdName() const
{
    return Text<DkKopFn_Symbol_GetText3>(DkKop_Symbol_GetText3, handle_);
}

bool DkSymbol::TestFlag() const
{
    return Yes<DkKopFn_Symbol_Op208>(DkKop_Symbol_Op208, handle_);
}

bool DkSymbol::GetLocation(DkLocation& out, const DkContext& scope) const
{
    const auto get = KernelOp<DkKopFn_Symbol_GetLocation>(DkKop_Symbol_GetLocation);
    DkLocation record{};
    if (!get || get(handle_, scope.GetHandle(), &record) == 0)
        return false;
    // AssignLocation runs only on success, so out keeps its old contents when the kernel gives no
    // location.
    AssignLocation(out, record);
    return true;
}

bool DkSymbol::GetLocation(DkLocation& out) const
{
    // Uses whatever context GetCurrentContext returns at the moment of the call.
    return GetLocation(out, GetCurrentContext());
}

bool DkSymbol::IsCodeSymbol() const
{
    // Makes up to three kernel calls: function first, assembler label only if that answer is 0,
    // then the flag; for example, a function symbol whose TestFlag is true is not a code symbol.
    return (AsFunctionSymbol().GetHandle() != 0 || AsAsmLabelSymbol().GetHandle() != 0) && !TestFlag();
}

int32_t DkVariableSymbol::GetValue(DkValue& value, const DkContext& scope) const
{
    return SymbolValue(handle_, value, scope);
}

DkStatus DkVariableSymbol::GetValue(DkValue& value) const
{
    // The raw status from the scoped overload goes through KernelStatus.
    return KernelStatus(GetValue(value, GetCurrentContext()));
}

int32_t DkConstantSymbol::GetValue(DkValue& value, const DkContext& scope) const
{
    return SymbolValue(handle_, value, scope);
}

DkStatus DkConstantSymbol::GetValue(DkValue& value) const
{
    return KernelStatus(GetValue(value, GetCurrentContext()));
}

std::string DkAsmVariableSymbol::GetInfoText() const
{
    const DkRegisterInfoRecord record = AsmInfo(handle_);
    // A null second text becomes an empty string; otherwise its characters are copied into the
    // result before the record is dropped.
    return record.secondText ? record.secondText : "";
}

DkLocation DkAsmVariableSymbol::GetInfoLocation() const
{
    const DkRegisterInfoRecord record = AsmInfo(handle_);
    // Each location getter fetches the record anew and keeps only zone and address, setting the
    // middle field to 0.
    return DkLocation{record.firstLocation.zone, 0, record.firstLocation.address};
}

DkLocation DkAsmVariableSymbol::GetInfoSecondLocation() const
{
    const DkRegisterInfoRecord record = AsmInfo(handle_);
    return DkLocation{record.secondLocation.zone, 0, record.secondLocation.address};
}

uint16_t DkAsmVariableSymbol::GetInfoNumber0() const
{
    // Every numeric getter fetches a whole new record, so reading several fields costs one kernel
    // call each.
    return AsmInfo(handle_).number0;
}

uint16_t DkAsmVariableSymbol::GetInfoNumber1() const
{
    return AsmInfo(handle_).number1;
}

uint16_t DkAsmVariableSymbol::GetInfoNumber2() const
{
    return AsmInfo(handle_).number2;
}

uint8_t DkAsmVariableSymbol::GetInfoFlag0() const
{
    return AsmInfo(handle_).flag0;
}

uint8_t DkAsmVariableSymbol::GetInfoFlag1() const
{
    return AsmInfo(handle_).flag1;
}

uint8_t DkAsmVariableSymbol::GetInfoFlag2() const
{
    return AsmInfo(handle_).flag2;
}

uint64_t DkAsmVariableSymbol::GetInfoWide() const
{
    // Reads only the first entry of the record.
    return AsmInfo(handle_).entries[0].value64;
}

bool DkCVariableSymbol::GetAddress(DkLocation* out) const
{
    const auto get = KernelOp<DkKopFn_Symbol_GetAddress>(DkKop_Symbol_GetAddress);
    DkLocation record{};
    if (!get || get(handle_, &record) == 0)
        return false;
    // out is optional: with a null pointer the call still reports whether the kernel found an
    // address.
    if (out)
        AssignLocation(*out, record);
    return true;
}

bool DkCVariableSymbol::TestFirstFlag() const
{
    return Yes<DkKopFn_Symbol_Op220>(DkKop_Symbol_Op220, handle_);
}

bool DkCVariableSymbol::TestSecondFlag() const
{
    return Yes<DkKopFn_Symbol_Op56C>(DkKop_Symbol_Op56C, handle_);
}

uint32_t DkAsmLabelSymbol::GetStorage() const
{
    const auto get = KernelOp<DkKopFn_Symbol_GetStorage>(DkKop_Symbol_GetStorage);
    // A missing entry defaults to 2, the same as any answer other than 0 or 1; for example, 5
    // gives 2.
    const int32_t storage = get ? get(handle_) : 2;
    return storage == 0 || storage == 1 ? static_cast<uint32_t>(storage) : 2;
}

DkSymbolResolver::DkSymbolResolver()
{
    // Registers this object, seen through its callback-target base, under KernelClientId.
    if (const auto enroll = KernelOp<DkKopFn_SymbolResolver_Register>(DkKop_SymbolResolver_Register))
        enroll(KernelClientId, static_cast<DkSymbolResolverCallbackTarget*>(this));
}

DkSymbolResolver::~DkSymbolResolver()
{
    // The withdraw call names no resolver; since the kernel keeps one at a time, it removes
    // whichever is registered.
    if (const auto withdraw = KernelOp<DkKopFn_SymbolResolver_Unregister>(DkKop_SymbolResolver_Unregister))
        withdraw();
}

int32_t DkSymbolResolver::ResolveSymbol(const char* text, uint32_t count, const DkHandle* symbols)
{
    std::vector<DkSymbol> candidates;
    // A null symbols array is treated as empty whatever count says; each handle is wrapped as a
    // DkSymbol value.
    candidates.reserve(symbols ? count : 0);
    for (uint32_t index = 0; symbols && index < count; ++index)
        candidates.emplace_back(symbols[index]);
    // A null text reaches Resolve as an empty string, and Resolve's answer goes back to the kernel
    // unchanged.
    return Resolve(text ? text : "", candidates);
}
