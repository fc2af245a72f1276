// Symbols and types of the application image. Symbol handles are the image's symbol ids and
// type handles its type ids: both belong to the kernel and are never freed one by one.
#include "image/ImExpression.h"
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"

#include <cstring>

namespace
{

// Symbol handles are image symbol ids, so one image lookup resolves them. No image gives null.
const ImSymbol* SymbolOf(KernelSim& sim, DkHandle symbol)
{
    const ImImage* image = sim.Target().Image();
    return image ? image->Symbol(symbol) : nullptr;
}

const ImType* TypeOf(KernelSim& sim, DkHandle type)
{
    // Handle 0 is never a type and gives null at once. Other handles go through the target's type
    // table.
    return type ? sim.Target().Types().Resolved(type) : nullptr;
}

// A symbol array handed to the driver, given back with SymbolArray_Free.
int32_t IssueSymbols(KernelSim& sim, const std::vector<ImSymbolId>& symbols, DkHandle** out)
{
    // Without an output pointer nothing is issued and the answer is 0, even when symbols were
    // found.
    if (!out)
        return 0;
    *out = nullptr;
    // An empty result leaves *out null and returns 0 instead of issuing an empty array.
    if (symbols.empty())
        return 0;
    // The array is sized in DkHandle units and tagged "symbol array", the tag SymbolArray_Free
    // releases under.
    auto* array =
        static_cast<DkHandle*>(sim.Ownership().IssueArray(symbols.size() * sizeof(DkHandle), "symbol array"));
    // Ids are copied byte for byte as handles. This relies on symbol handles being the ids
    // themselves, and on ImSymbolId and DkHandle having one size.
    std::memcpy(array, symbols.data(), symbols.size() * sizeof(DkHandle));
    *out = array;
    // Returns the number of handles in the array, which the driver uses as its length.
    return static_cast<int32_t>(symbols.size());
}

char* IssueName(KernelSim& sim, const std::string* text)
{
    // A null source gives null. Otherwise each call issues a fresh owned copy of the string.
    return text ? sim.Ownership().IssueText(*text) : nullptr;
}

DkHandle SymbolAsKind(DkHandle symbol, uint32_t kind)
{
    return KsHandle<DkHandle>(DkKop_Symbol_AsKind, {KsArg::Int(symbol), KsArg::Int(kind)}, 0,
                              [&](KernelSim& sim)
                              {
                                  const ImImage* image = sim.Target().Image();
                                  // The image's AsKind gives the answer for symbol and kind. No
                                  // image gives 0.
                                  return image ? image->AsKind(symbol, kind) : 0;
                              });
}

char* SymbolGetName(DkHandle symbol)
{
    return KsHandle<char*>(DkKop_Symbol_GetName, {KsArg::Int(symbol)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               const ImSymbol* found = SymbolOf(sim, symbol);
                               // The short name is issued as a new owned text on each call. An
                               // unknown symbol gives null.
                               return IssueName(sim, found ? &found->name : nullptr);
                           });
}

char* SymbolGetQualifiedName(DkHandle symbol)
{
    return KsHandle<char*>(DkKop_Symbol_GetQualifiedName, {KsArg::Int(symbol)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               const ImSymbol* found = SymbolOf(sim, symbol);
                               // Same as Symbol_GetName, but issues the qualified name.
                               return IssueName(sim, found ? &found->qualifiedName : nullptr);
                           });
}

// The third name: the file the symbol is declared in.
char* SymbolGetText3(DkHandle symbol)
{
    return KsHandle<char*>(DkKop_Symbol_GetText3, {KsArg::Int(symbol)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               const ImSymbol* found = SymbolOf(sim, symbol);
                               // Takes the file from the symbol's declared position, issued as new
                               // owned text.
                               return IssueName(sim, found ? &found->position.file : nullptr);
                           });
}

// Set for functions and labels that do not mark code.
int32_t SymbolOp208(DkHandle symbol)
{
    return KsHandle<int32_t>(DkKop_Symbol_Op208, {KsArg::Int(symbol)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImSymbol* found = SymbolOf(sim, symbol);
                                 // 1 only for a found symbol whose isCode is false. An unknown
                                 // handle answers 0, the same as a code symbol.
                                 return found && !found->isCode ? 1 : 0;
                             });
}

DkHandle SymbolGetType(DkHandle symbol)
{
    return KsHandle<DkHandle>(DkKop_Symbol_GetType, {KsArg::Int(symbol)}, 0,
                              [&](KernelSim& sim)
                              {
                                  const ImSymbol* found = SymbolOf(sim, symbol);
                                  // The symbol's type id is returned as the type handle. An
                                  // unknown symbol gives 0.
                                  return found ? found->type : 0;
                              });
}

int32_t SymbolGetLocation(DkHandle symbol, DkHandle context, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_Symbol_GetLocation,
                             {KsArg::Int(symbol), KsArg::Int(context), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 DkLocation location{};
                                 // Needs an output, a valid context and a location the context can
                                 // resolve. Any failure answers 0 with out untouched.
                                 if (!out || !sim.Target().IsContext(context) ||
                                     !sim.Target().Context().SymbolLocation(symbol, location))
                                     return 0;
                                 // Only zone and address are copied into out. Its other members
                                 // stay as the caller left them.
                                 out->zone = location.zone;
                                 out->address = location.address;
                                 // 1 means found. Unlike Symbol_GetAddress, the answer comes from
                                 // the context, not the image's fixed address.
                                 return 1;
                             });
}

int32_t SymbolGetValue(DkHandle symbol, DkHandle context, DkHandle value)
{
    return KsHandle<int32_t>(DkKop_Symbol_GetValue,
                             {KsArg::Int(symbol), KsArg::Int(context), KsArg::Int(value)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // value is a handle to a value the target keeps. The read value
                                 // is assigned into it only when the read succeeds.
                                 ImValue* target = sim.Target().Value(value);
                                 std::string error;
                                 ImValue read;
                                 // A missing value, an invalid context or a failed read give -1.
                                 // The error text is discarded.
                                 if (!target || !sim.Target().IsContext(context) ||
                                     !sim.Target().Context().SymbolValue(symbol, read, error))
                                     return -1;
                                 *target = read;
                                 return 0;
                             });
}

int32_t SymbolGetAddress(DkHandle symbol, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_Symbol_GetAddress, {KsArg::Int(symbol), KsArg::Ptr(out)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImSymbol* found = SymbolOf(sim, symbol);
                                 // Symbols without an address answer 0 and leave out untouched, as
                                 // do unknown handles and a null out.
                                 if (!found || !found->hasAddress || !out)
                                     return 0;
                                 // The address always lies in the memory zone.
                                 out->zone = ImZoneMemory;
                                 out->address = found->address;
                                 return 1;
                             });
}

// Set for symbols of their own compilation unit only.
int32_t SymbolOp220(DkHandle symbol)
{
    return KsHandle<int32_t>(DkKop_Symbol_Op220, {KsArg::Int(symbol)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImSymbol* found = SymbolOf(sim, symbol);
                                 // 1 only for a found symbol with isStatic set. An unknown handle
                                 // answers 0.
                                 return found && found->isStatic ? 1 : 0;
                             });
}

// Set for parameters.
int32_t SymbolOp56C(DkHandle symbol)
{
    return KsHandle<int32_t>(DkKop_Symbol_Op56C, {KsArg::Int(symbol)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImSymbol* found = SymbolOf(sim, symbol);
                                 // 1 only for a found symbol with isParameter set. An unknown
                                 // handle answers 0.
                                 return found && found->isParameter ? 1 : 0;
                             });
}

// 1 for a label of its own unit only, 0 for a global one.
int32_t SymbolGetStorage(DkHandle symbol)
{
    return KsHandle<int32_t>(DkKop_Symbol_GetStorage, {KsArg::Int(symbol)}, 2,
                             [&](KernelSim& sim)
                             {
                                 const ImSymbol* found = SymbolOf(sim, symbol);
                                 // An unknown symbol gives 2, distinct from both answers above.
                                 // For example, a static symbol gives 1 and any other known symbol
                                 // gives 0.
                                 return found ? (found->isStatic ? 1 : 0) : 2;
                             });
}

DkHandle SymbolLookup(const char* name, uint32_t kind, DkHandle context)
{
    return KsHandle<DkHandle>(DkKop_Symbol_Lookup, {KsArg::Str(name), KsArg::Int(kind), KsArg::Int(context)},
                              0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  // A name and a loaded image are both required, even when a valid
                                  // context is given.
                                  if (!name || !sim.Target().Image())
                                      return 0;
                                  // With a valid context, the context does the lookup. Any other
                                  // context value falls back to the image's own Lookup.
                                  if (sim.Target().IsContext(context))
                                      return sim.Target().Context().LookupSymbol(name, kind);
                                  return sim.Target().Image()->Lookup(name, kind);
                              });
}

int32_t SymbolEnumerateAll(uint32_t kind, DkHandle** symbols)
{
    return KsHandle<int32_t>(DkKop_Symbol_EnumerateAll, {KsArg::Int(kind), KsArg::Ptr(symbols)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 // Answers the count of issued handles. No image gives 0 and a
                                 // null array, and the driver frees any array with
                                 // SymbolArray_Free.
                                 return IssueSymbols(
                                     sim, image ? image->All(kind) : std::vector<ImSymbolId>{}, symbols);
                             });
}

int32_t SymbolEnumerateByName(const char* name, uint32_t kind, DkHandle** symbols)
{
    return KsHandle<int32_t>(
        DkKop_Symbol_EnumerateByName, {KsArg::Str(name), KsArg::Int(kind), KsArg::Ptr(symbols)}, 0,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            // A null name counts as no match, giving 0 and a null array.
            return IssueSymbols(sim, image && name ? image->ByName(name, kind) : std::vector<ImSymbolId>{},
                                symbols);
        });
}

int32_t SymbolEnumerateAtLocation(const DkLocation* location, DkHandle** symbols)
{
    return KsHandle<int32_t>(DkKop_Symbol_EnumerateAtLocation, {Loc(location), KsArg::Ptr(symbols)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 // A null location or a zone other than memory matches no symbols.
                                 const bool inMemory = location && location->zone == ImZoneMemory;
                                 return IssueSymbols(sim,
                                                     image && inMemory ? image->AtAddress(location->address)
                                                                       : std::vector<ImSymbolId>{},
                                                     symbols);
                             });
}

// Searches downwards; the first flag (inverted) searches upwards instead, the second
// (inverted) skips the start address itself.
int32_t SymbolFindNearest(const DkLocation* from, uint32_t notFirst, uint32_t notSecond, DkLocation* found)
{
    return KsHandle<int32_t>(DkKop_Symbol_FindNearest,
                             {Loc(from), KsArg::Int(notFirst), KsArg::Int(notSecond), KsArg::Ptr(found)}, 0,
                             [&](KernelSim& sim)
                             {
                                 const ImImage* image = sim.Target().Image();
                                 // Needs an image, both pointers and a memory-zone start.
                                 // Otherwise the answer is 0 with found untouched.
                                 if (!image || !from || !found || from->zone != ImZoneMemory)
                                     return 0;
                                 // Both flags become bools before reaching the image: notFirst is
                                 // true when non-zero, and notSecond is true when zero. Both flags
                                 // 0 therefore pass (false, true).
                                 const std::optional<uint64_t> address = image->NearestSymbolAddress(
                                     from->address, notFirst != 0, notSecond == 0);
                                 // No symbol in the chosen direction gives 0 and leaves found
                                 // untouched.
                                 if (!address)
                                     return 0;
                                 found->zone = ImZoneMemory;
                                 found->address = *address;
                                 // 1 means found, with found set to a memory-zone address.
                                 return 1;
                             });
}

void SymbolArrayFree(DkHandle* symbols)
{
    // Released under the same "symbol array" tag that IssueSymbols issued it with.
    KsHandleVoid(DkKop_SymbolArray_Free, {KsArg::Ptr(symbols)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(symbols, "symbol array", "SymbolArray_Free"); });
}

// --- types

DkHandle TypeAsKind(DkHandle type, uint32_t kind)
{
    // Handle 0 never reaches the type table. Other handles go to AsClass together with the kind.
    return KsHandle<DkHandle>(DkKop_Type_AsKind, {KsArg::Int(type), KsArg::Int(kind)}, 0,
                              [&](KernelSim& sim)
                              { return type ? sim.Target().Types().AsClass(type, kind) : 0; });
}

char* TypeGetName(DkHandle type, uint8_t flag)
{
    return KsHandle<char*>(DkKop_Type_GetName, {KsArg::Int(type), KsArg::Int(flag)}, nullptr,
                           [&](KernelSim& sim) -> char*
                           {
                               // An unknown type gives null. A known one gets its name from the
                               // type table, issued as new owned text.
                               if (!TypeOf(sim, type))
                                   return nullptr;
                               return sim.Ownership().IssueText(sim.Target().Types().Name(type));
                           });
}

// The model has no host types.
char* HostTypeGetName(DkHandle hostType, uint8_t flag)
{
    // Every host type handle answers null.
    return KsHandle<char*>(DkKop_HostType_GetName, {KsArg::Int(hostType), KsArg::Int(flag)}, nullptr,
                           [](KernelSim&) -> char* { return nullptr; });
}

DkHandle HostTypeAsKind(DkHandle hostType, uint32_t kind)
{
    // Every host type handle answers 0.
    return KsHandle<DkHandle>(DkKop_HostType_AsKind, {KsArg::Int(hostType), KsArg::Int(kind)}, 0,
                              [](KernelSim&) -> DkHandle { return 0; });
}

DkHandle TypePointerTo(DkHandle type)
{
    return KsHandle<DkHandle>(DkKop_Type_PointerTo, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim)
                              { return TypeOf(sim, type) ? sim.Target().Types().PointerTo(type) : 0; });
}

uint32_t DataTypeGetSize(DkHandle type)
{
    // The table's size for a known type, in bytes. An unknown type gives 0.
    return KsHandle<uint32_t>(DkKop_DataType_GetSize, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim)
                              { return TypeOf(sim, type) ? sim.Target().Types().SizeOf(type) : 0; });
}

int32_t ScalarTypeBits(DkHandle type)
{
    // Bits are the byte size times 8, so a 4-byte type gives 32. An unknown type gives 0.
    return KsHandle<int32_t>(
        DkKop_ScalarType_Op19C, {KsArg::Int(type)}, 0,
        [&](KernelSim& sim)
        { return TypeOf(sim, type) ? static_cast<int32_t>(sim.Target().Types().SizeOf(type) * 8) : 0; });
}

int32_t ScalarTypeGetKind(DkHandle type)
{
    // The table's scalar kind for a known type. An unknown type gives 0.
    return KsHandle<int32_t>(DkKop_ScalarType_GetKind, {KsArg::Int(type)}, 0,
                             [&](KernelSim& sim)
                             { return TypeOf(sim, type) ? sim.Target().Types().ScalarKind(type) : 0; });
}

// One template serves the pointer target, array element and function return type ops. Each reads
// the type's target field, and the op index is the only difference between them.
template <DkKernelOp Index> DkHandle TargetOf(DkHandle type)
{
    return KsHandle<DkHandle>(Index, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImType* found = TypeOf(sim, type);
                                  return found ? found->target : 0;
                              });
}

DkHandle PointerTypeGetIntegerType(DkHandle type)
{
    // Any known type answers the table's unsigned int type, whatever the pointer type is.
    return KsHandle<DkHandle>(DkKop_PointerType_GetIntegerType, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim)
                              { return TypeOf(sim, type) ? sim.Target().Types().UnsignedInt() : 0; });
}

uint32_t ArrayTypeGetLength(DkHandle type)
{
    return KsHandle<uint32_t>(DkKop_ArrayType_GetLength, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const ImType* found = TypeOf(sim, type);
                                  // The type's length field. An unknown type gives 0.
                                  return found ? found->length : 0;
                              });
}

char* StructureTypeGetTag(DkHandle type)
{
    return KsHandle<char*>(DkKop_StructureType_GetTag, {KsArg::Int(type)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               const ImType* found = TypeOf(sim, type);
                               // The tag is the type's name, issued as new text. An unknown type
                               // gives null.
                               return IssueName(sim, found ? &found->name : nullptr);
                           });
}

uint32_t StructureTypeGetFieldCount(DkHandle type)
{
    return KsHandle<uint32_t>(DkKop_StructureType_GetFieldCount, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const ImType* found = TypeOf(sim, type);
                                  // The number of field records. An unknown type gives 0.
                                  return found ? static_cast<uint32_t>(found->fields.size()) : 0;
                              });
}

const ImField* FieldOf(KernelSim& sim, DkHandle type, uint32_t field)
{
    // field is a 0-based index checked against the field count. For example, with 3 fields index 3
    // gives null, so the three field ops answer 0 or null.
    const ImType* found = TypeOf(sim, type);
    return found && field < found->fields.size() ? &found->fields[field] : nullptr;
}

DkHandle StructureTypeGetFieldType(DkHandle type, uint32_t field)
{
    return KsHandle<DkHandle>(DkKop_StructureType_GetFieldType, {KsArg::Int(type), KsArg::Int(field)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImField* found = FieldOf(sim, type, field);
                                  // The field's type handle, or 0 when the index is out of range.
                                  return found ? found->type : 0;
                              });
}

char* StructureTypeGetFieldName(DkHandle type, uint32_t field)
{
    return KsHandle<char*>(DkKop_StructureType_GetFieldName, {KsArg::Int(type), KsArg::Int(field)}, nullptr,
                           [&](KernelSim& sim)
                           {
                               const ImField* found = FieldOf(sim, type, field);
                               // The field's name as new owned text, or null when the index is out
                               // of range.
                               return IssueName(sim, found ? &found->name : nullptr);
                           });
}

uint32_t StructureTypeGetFieldOffset(DkHandle type, uint32_t field)
{
    return KsHandle<uint32_t>(DkKop_StructureType_GetFieldOffset, {KsArg::Int(type), KsArg::Int(field)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const ImField* found = FieldOf(sim, type, field);
                                  // The field's offset, or 0 when out of range. That 0 cannot be
                                  // told apart from a real first field at offset 0.
                                  return found ? found->offset : 0;
                              });
}

uint32_t FunctionTypeGetParameterCount(DkHandle type)
{
    return KsHandle<uint32_t>(DkKop_FunctionType_GetParameterCount, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const ImType* found = TypeOf(sim, type);
                                  // The number of parameter types. An unknown type gives 0.
                                  return found ? static_cast<uint32_t>(found->parameters.size()) : 0;
                              });
}

DkHandle FunctionTypeGetParameterType(DkHandle type, uint32_t parameter)
{
    return KsHandle<DkHandle>(
        DkKop_FunctionType_GetParameterType, {KsArg::Int(type), KsArg::Int(parameter)}, 0,
        [&](KernelSim& sim) -> DkHandle
        {
            const ImType* found = TypeOf(sim, type);
            // parameter is 0-based and checked against the list, so an index past the end gives 0.
            return found && parameter < found->parameters.size() ? found->parameters[parameter] : 0;
        });
}

DkHandle TypeParse(const char* text, DkHandle context)
{
    return KsHandle<DkHandle>(DkKop_Type_Parse, {KsArg::Str(text), KsArg::Int(context)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  std::string error;
                                  // Needs text and a valid context. The error text from parsing is
                                  // discarded either way.
                                  if (!text || !sim.Target().IsContext(context))
                                      return 0;
                                  // Parses against the current context. Whatever ParseType returns
                                  // is handed back as the type handle.
                                  return ImExpression::ParseType(text, sim.Target().Context(), error);
                              });
}

// Formats are handles of their own, handed back with Format_Free.
DkHandle TypeGetFormat(DkHandle type)
{
    return KsHandle<DkHandle>(DkKop_Type_GetFormat, {KsArg::Int(type)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              { return TypeOf(sim, type) ? sim.Ownership().IssueHandle("format") : 0; });
}

void FormatFree(DkHandle format)
{
    KsHandleVoid(DkKop_Format_Free, {KsArg::Int(format)},
                 [&](KernelSim& sim) { sim.Ownership().ReleaseHandle(format, "format", "Format_Free"); });
}

// The kernel keeps one resolver; the driver's callback entry 6 reaches it.
void SymbolResolverRegister(uint32_t clientId, void* resolver)
{
    // The handler body is empty: the kernel model stores neither the client id nor the resolver.
    KsHandleVoid(DkKop_SymbolResolver_Register, {KsArg::Int(clientId), KsArg::Ptr(resolver)},
                 [](KernelSim&) {});
}

void SymbolResolverUnregister()
{
    // The handler body is empty, so unregistering changes no state.
    KsHandleVoid(DkKop_SymbolResolver_Unregister, {}, [](KernelSim&) {});
}

} // namespace

void KsRegisterSymbolOps(KsOpRegistry& registry);

void KsRegisterSymbolOps(KsOpRegistry& registry)
{
    // Each KS_OP binds a kernel op to the function in this file that answers it.
    KS_OP(registry, SymbolResolver_Register, SymbolResolverRegister);
    KS_OP(registry, SymbolResolver_Unregister, SymbolResolverUnregister);
    KS_OP(registry, Symbol_AsKind, SymbolAsKind);
    KS_OP(registry, Symbol_GetName, SymbolGetName);
    KS_OP(registry, Symbol_GetQualifiedName, SymbolGetQualifiedName);
    KS_OP(registry, Symbol_GetText3, SymbolGetText3);
    KS_OP(registry, Symbol_Op208, SymbolOp208);
    KS_OP(registry, Symbol_GetType, SymbolGetType);
    KS_OP(registry, Symbol_GetLocation, SymbolGetLocation);
    KS_OP(registry, Symbol_GetValue, SymbolGetValue);
    KS_OP(registry, Symbol_GetAddress, SymbolGetAddress);
    KS_OP(registry, Symbol_Op220, SymbolOp220);
    KS_OP(registry, Symbol_Op56C, SymbolOp56C);
    KS_OP(registry, Symbol_GetStorage, SymbolGetStorage);
    KS_OP(registry, Symbol_Lookup, SymbolLookup);
    KS_OP(registry, Symbol_EnumerateAll, SymbolEnumerateAll);
    KS_OP(registry, Symbol_EnumerateByName, SymbolEnumerateByName);
    KS_OP(registry, Symbol_EnumerateAtLocation, SymbolEnumerateAtLocation);
    KS_OP(registry, Symbol_FindNearest, SymbolFindNearest);
    KS_OP(registry, SymbolArray_Free, SymbolArrayFree);
    KS_OP(registry, Type_AsKind, TypeAsKind);
    KS_OP(registry, Type_GetName, TypeGetName);
    KS_OP(registry, HostType_GetName, HostTypeGetName);
    KS_OP(registry, HostType_AsKind, HostTypeAsKind);
    KS_OP(registry, Type_PointerTo, TypePointerTo);
    KS_OP(registry, DataType_GetSize, DataTypeGetSize);
    KS_OP(registry, ScalarType_Op19C, ScalarTypeBits);
    KS_OP(registry, ScalarType_GetKind, ScalarTypeGetKind);
    // Three ops share TargetOf, one instance per op index, all reading the type's target field.
    KS_OP(registry, PointerType_GetTarget, TargetOf<DkKop_PointerType_GetTarget>);
    KS_OP(registry, PointerType_GetIntegerType, PointerTypeGetIntegerType);
    KS_OP(registry, ArrayType_GetElement, TargetOf<DkKop_ArrayType_GetElement>);
    KS_OP(registry, ArrayType_GetLength, ArrayTypeGetLength);
    KS_OP(registry, StructureType_GetTag, StructureTypeGetTag);
    KS_OP(registry, StructureType_GetFieldCount, StructureTypeGetFieldCount);
    KS_OP(registry, StructureType_GetFieldType, StructureTypeGetFieldType);
    KS_OP(registry, StructureType_GetFieldName, StructureTypeGetFieldName);
    KS_OP(registry, StructureType_GetFieldOffset, StructureTypeGetFieldOffset);
    KS_OP(registry, FunctionType_GetReturnType, TargetOf<DkKop_FunctionType_GetReturnType>);
    KS_OP(registry, FunctionType_GetParameterCount, FunctionTypeGetParameterCount);
    KS_OP(registry, FunctionType_GetParameterType, FunctionTypeGetParameterType);
    KS_OP(registry, Type_Parse, TypeParse);
    KS_OP(registry, Type_GetFormat, TypeGetFormat);
    KS_OP(registry, Format_Free, FormatFree);
}
