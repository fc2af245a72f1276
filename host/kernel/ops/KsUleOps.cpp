// Location expressions. The stand-in's syntax: "file:line" or "file:line:column" is a source
// position, a number ("0x8000120", "4096") an absolute location in zone 0, anything else an
// expression. Expressions and source positions are resolved against the loaded image.
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsTextBuffer.h"
#include "kernel/ops/KsUleResolution.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace
{

using KsOwnedKind::kLocationArrayKind;
using KsOwnedKind::kUleKind;
constexpr uint32_t kTextBufferSize = 2048;

DkHandle Issue(KernelSim& sim, const KsUle& ule)
{
    const DkHandle handle = sim.Ownership().IssueHandle(kUleKind);
    sim.Interaction().PutUle(handle, ule);
    return handle;
}

using KsTextBuffer::CopyText;

bool AllDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<uint64_t> Number(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 16)
        return std::nullopt;
    for (unsigned char c : digits)
        if (hex ? !std::isxdigit(c) : !std::isdigit(c))
            return std::nullopt;
    return std::stoull(digits, nullptr, hex ? 16 : 10);
}

} // namespace

std::optional<KsUle> KsParseUleText(const std::string& raw, std::optional<DkZoneId> zone, std::string& error)
{
    const std::string text = Trimmed(raw);
    if (text.empty())
    {
        error = "empty location";
        return std::nullopt;
    }
    KsUle ule;
    if (const std::optional<uint64_t> address = Number(text))
    {
        ule.kind = KsUle::Absolute;
        ule.location = {zone.value_or(KsInteractionModel::kDefaultZone), 0, *address};
        return ule;
    }
    // file:line[:column]; a drive letter or a path with colons stays in the file name.
    const size_t last = text.rfind(':');
    if (last != std::string::npos && AllDigits(text.substr(last + 1)))
    {
        std::string head = text.substr(0, last);
        std::string tail = text.substr(last + 1);
        const size_t previous = head.rfind(':');
        if (previous != std::string::npos && AllDigits(head.substr(previous + 1)))
        {
            ule.column = static_cast<uint32_t>(std::stoul(tail));
            tail = head.substr(previous + 1);
            head = head.substr(0, previous);
        }
        if (head.empty() || tail.size() > 9)
        {
            error = "bad source position '" + text + "'";
            return std::nullopt;
        }
        ule.kind = KsUle::Source;
        ule.file = head;
        ule.line = static_cast<uint32_t>(std::stoul(tail));
        if (ule.line == 0)
        {
            error = "line numbers start at 1";
            return std::nullopt;
        }
        return ule;
    }
    if (!KsUleExpressionSyntaxOk(text, error))
        return std::nullopt;
    ule.kind = KsUle::Expression;
    ule.expression = text;
    return ule;
}

namespace
{

std::string FileName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TextOf(const KsUle& ule, bool longForm)
{
    char buffer[64];
    switch (ule.kind)
    {
    case KsUle::Source:
    {
        std::string text = (longForm ? ule.file : FileName(ule.file)) + ":" + std::to_string(ule.line);
        if (ule.column != 0)
            text += ":" + std::to_string(ule.column);
        if (longForm && !ule.function.empty())
            text += " in " + ule.function;
        return text;
    }
    case KsUle::Absolute:
        std::snprintf(buffer, sizeof buffer, "0x%08llX",
                      static_cast<unsigned long long>(ule.location.address));
        if (longForm && ule.size > 1)
            return std::string(buffer) + " (" + std::to_string(ule.size) + " bytes)";
        return buffer;
    case KsUle::Expression:
        return ule.expression;
    }
    return {};
}

DkHandle UleClone(DkHandle handle)
{
    return KsHandle<DkHandle>(DkKop_Ule_Clone, {KsArg::Int(handle)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                  return ule ? Issue(sim, *ule) : 0;
                              });
}

// 0 is taken: a wrapper without an expression frees it too.
void UleFree(DkHandle handle)
{
    KsHandleVoid(DkKop_Ule_Free, {KsArg::Int(handle)},
                 [&](KernelSim& sim)
                 {
                     if (handle == 0)
                         return;
                     sim.Ownership().ReleaseHandle(handle, kUleKind, "Ule_Free");
                     sim.Interaction().DropUle(handle);
                 });
}

DkHandle UleParse(const char* text, DkHandle context, uint32_t hasZone, DkZoneId zone, uint32_t flagA,
                  uint8_t flagB, char* errorBuffer, uint32_t errorBufferSize)
{
    return KsHandle<DkHandle>(
        DkKop_Ule_Parse,
        {KsArg::Str(text), KsArg::Int(context), KsArg::Int(hasZone), KsArg::Int(zone), KsArg::Int(flagA),
         KsArg::Int(flagB), KsArg::Ptr(errorBuffer), KsArg::Int(errorBufferSize)},
        0,
        [&](KernelSim& sim) -> DkHandle
        {
            std::string error;
            const std::optional<KsUle> ule =
                KsParseUleText(text ? text : "", hasZone ? std::optional(zone) : std::nullopt, error);
            CopyText(error, errorBuffer, errorBufferSize);
            return ule ? Issue(sim, *ule) : 0;
        });
}

int32_t UleGetKind(DkHandle handle)
{
    return KsHandle<int32_t>(DkKop_Ule_GetKind, {KsArg::Int(handle)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 return ule ? static_cast<int32_t>(ule->kind) : -1;
                             });
}

int32_t UleToText(DkHandle handle, char* buffer, uint32_t longForm)
{
    return KsHandle<int32_t>(
        DkKop_Ule_ToText, {KsArg::Int(handle), KsArg::Ptr(buffer), KsArg::Int(longForm)}, -1,
        [&](KernelSim& sim)
        {
            const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
            CopyText(ule ? TextOf(*ule, longForm != 0) : std::string(), buffer, kTextBufferSize);
            return ule ? 0 : -1;
        });
}

int32_t UleResolve(DkHandle handle, DkLocation** locations, uint8_t flag)
{
    return KsHandle<int32_t>(DkKop_Ule_Resolve, {KsArg::Int(handle), KsArg::Ptr(locations), KsArg::Int(flag)},
                             0,
                             [&](KernelSim& sim)
                             {
                                 if (!locations)
                                     return 0;
                                 *locations = nullptr;
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 if (!ule)
                                     return 0;
                                 const std::vector<DkLocation> found = KsUleResolve(sim, *ule);
                                 if (found.empty())
                                     return 0;
                                 auto* array = static_cast<DkLocation*>(sim.Ownership().IssueArray(
                                     found.size() * sizeof(DkLocation), kLocationArrayKind));
                                 std::copy(found.begin(), found.end(), array);
                                 *locations = array;
                                 return static_cast<int32_t>(found.size());
                             });
}

DkHandle UleFromSource(const DkSourcePositionRecord* position)
{
    return KsHandle<DkHandle>(DkKop_Ule_FromSource, {KsArg::Ptr(position)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  if (!position || !position->file || position->line == 0)
                                      return 0;
                                  KsUle ule;
                                  ule.kind = KsUle::Source;
                                  ule.file = position->file;
                                  ule.line = position->line;
                                  ule.column = position->column;
                                  return Issue(sim, ule);
                              });
}

DkHandle UleFromLocation(const DkLocation* location)
{
    return KsHandle<DkHandle>(DkKop_Ule_FromLocation, {KsArg::Ptr(location)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  if (!location)
                                      return 0;
                                  KsUle ule;
                                  ule.kind = KsUle::Absolute;
                                  ule.location = {location->zone, 0, location->address};
                                  return Issue(sim, ule);
                              });
}

// The file name is a text the driver hands back with String_Free.
int32_t SourceUleGetPosition(DkHandle handle, DkSourcePositionRecord* position)
{
    return KsHandle<int32_t>(DkKop_SourceUle_GetPosition, {KsArg::Int(handle), KsArg::Ptr(position)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 if (!position || !ule || ule->kind != KsUle::Source)
                                     return -1;
                                 *position = {ule->line, ule->column, sim.Ownership().IssueText(ule->file)};
                                 return 0;
                             });
}

int32_t ExpressionUleGetLocation(DkHandle handle, DkLocation* out)
{
    return KsHandle<int32_t>(DkKop_ExpressionUle_GetLocation, {KsArg::Int(handle), KsArg::Ptr(out)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 if (!out || !ule || ule->kind != KsUle::Expression)
                                     return -1;
                                 const std::vector<DkLocation> found = KsUleResolve(sim, *ule);
                                 if (found.empty())
                                     return -1;
                                 *out = found.front();
                                 return 0;
                             });
}

int32_t UleEvaluate(DkHandle handle, DkHandle value)
{
    return KsHandle<int32_t>(DkKop_Ule_Evaluate, {KsArg::Int(handle), KsArg::Int(value)}, -1,
                             [&](KernelSim& sim)
                             {
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 ImValue* target = ule ? sim.Target().Value(value) : nullptr;
                                 if (!target)
                                     return -1;
                                 const std::vector<DkLocation> found = KsUleResolve(sim, *ule);
                                 if (found.empty())
                                     return -1;
                                 *target = KsToImValue(sim, KsValue::At(found.front()));
                                 return 0;
                             });
}

void LocationArrayFree(DkLocation* locations)
{
    KsHandleVoid(DkKop_LocationArray_Free, {KsArg::Ptr(locations)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(locations, kLocationArrayKind, "LocationArray_Free"); });
}

int32_t UleSetSize(DkHandle handle, uint32_t size)
{
    return KsHandle<int32_t>(DkKop_Ule_SetSize, {KsArg::Int(handle), KsArg::Int(size)}, -1,
                             [&](KernelSim& sim)
                             {
                                 std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 if (!ule)
                                     return -1;
                                 ule->size = size;
                                 sim.Interaction().UpdateUle(handle, *ule);
                                 return 0;
                             });
}

// With the flag the size in force (the default when none was set), without it the size set.
uint32_t UleGetSize(DkHandle handle, uint32_t orDefault)
{
    return KsHandle<uint32_t>(DkKop_Ule_GetSize, {KsArg::Int(handle), KsArg::Int(orDefault)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                  if (!ule)
                                      return 0;
                                  if (ule->size != 0 || !orDefault)
                                      return ule->size;
                                  return KsUleDefaultSize(sim, *ule);
                              });
}

uint32_t UleGetDefaultSize(DkHandle handle)
{
    return KsHandle<uint32_t>(DkKop_Ule_GetDefaultSize, {KsArg::Int(handle)}, 0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                  return ule ? KsUleDefaultSize(sim, *ule) : 0;
                              });
}

int32_t UleMatchFunction(DkHandle handle, const char* qualifiedName)
{
    return KsHandle<int32_t>(DkKop_Ule_MatchFunction, {KsArg::Int(handle), KsArg::Str(qualifiedName)}, 0,
                             [&](KernelSim& sim)
                             {
                                 std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 if (!ule || !qualifiedName || !*qualifiedName ||
                                     ule->kind != KsUle::Source ||
                                     !KsUleFunctionHasCodeAt(sim, *ule, qualifiedName))
                                     return 0;
                                 ule->function = qualifiedName;
                                 sim.Interaction().UpdateUle(handle, *ule);
                                 return 1;
                             });
}

// The statements of a source position, of the bound function only when one is bound.
std::vector<ImStatementId> SourceStatementIds(const ImImage& image, const KsUle& ule)
{
    std::vector<ImStatementId> found;
    for (const ImStatementId id : image.StatementsAtSource(ule.file, ule.line, ule.column))
    {
        const ImStatement* statement = image.Statement(id);
        if (!statement)
            continue;
        if (!ule.function.empty())
        {
            const ImSymbol* function = image.Symbol(statement->function);
            if (!function || function->qualifiedName != ule.function)
                continue;
        }
        found.push_back(id);
    }
    return found;
}

// The name of the bound function into the buffer; without a buffer the answer is the bound
// function's symbol (0 when none is bound or the image has no code of it at the position).
int32_t UleGetFunction(DkHandle handle, char* buffer)
{
    return KsHandle<int32_t>(DkKop_Ule_GetFunction, {KsArg::Int(handle), KsArg::Ptr(buffer)}, 0,
                             [&](KernelSim& sim) -> int32_t
                             {
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 const std::string name = ule ? ule->function : std::string();
                                 if (buffer)
                                 {
                                     CopyText(name, buffer, kTextBufferSize);
                                     return 0;
                                 }
                                 const ImImage* image = sim.Target().Image();
                                 if (!ule || name.empty() || ule->kind != KsUle::Source || !image)
                                     return 0;
                                 for (const ImStatementId id : SourceStatementIds(*image, *ule))
                                     return static_cast<int32_t>(image->Statement(id)->function);
                                 return 0;
                             });
}

// A new statement handle for each statement, in the image's order, in an array the driver
// hands back with StatementArray_Free; no array at all when there are none.
int32_t SourceUleGetStatements(DkHandle handle, DkHandle** statements)
{
    return KsHandle<int32_t>(DkKop_SourceUle_GetStatements, {KsArg::Int(handle), KsArg::Ptr(statements)}, 0,
                             [&](KernelSim& sim) -> int32_t
                             {
                                 if (!statements)
                                     return 0;
                                 *statements = nullptr;
                                 const std::optional<KsUle> ule = sim.Interaction().Ule(handle);
                                 const ImImage* image = sim.Target().Image();
                                 if (!ule || ule->kind != KsUle::Source || !image)
                                     return 0;
                                 const std::vector<ImStatementId> found = SourceStatementIds(*image, *ule);
                                 if (found.empty())
                                     return 0;
                                 auto* array = static_cast<DkHandle*>(sim.Ownership().IssueArray(
                                     found.size() * sizeof(DkHandle), "statement array"));
                                 for (size_t i = 0; i < found.size(); ++i)
                                     array[i] = sim.Target().IssueStatement(found[i], false);
                                 *statements = array;
                                 return static_cast<int32_t>(found.size());
                             });
}

} // namespace

void KsRegisterUleOps(KsOpRegistry& registry)
{
    KS_OP(registry, Ule_Clone, UleClone);
    KS_OP(registry, Ule_Free, UleFree);
    KS_OP(registry, Ule_Parse, UleParse);
    KS_OP(registry, Ule_GetKind, UleGetKind);
    KS_OP(registry, Ule_ToText, UleToText);
    KS_OP(registry, Ule_Resolve, UleResolve);
    KS_OP(registry, Ule_FromSource, UleFromSource);
    KS_OP(registry, Ule_FromLocation, UleFromLocation);
    KS_OP(registry, SourceUle_GetPosition, SourceUleGetPosition);
    KS_OP(registry, ExpressionUle_GetLocation, ExpressionUleGetLocation);
    KS_OP(registry, Ule_Evaluate, UleEvaluate);
    KS_OP(registry, LocationArray_Free, LocationArrayFree);
    KS_OP(registry, Ule_SetSize, UleSetSize);
    KS_OP(registry, Ule_GetSize, UleGetSize);
    KS_OP(registry, Ule_GetDefaultSize, UleGetDefaultSize);
    KS_OP(registry, Ule_MatchFunction, UleMatchFunction);
    KS_OP(registry, Ule_GetFunction, UleGetFunction);
    KS_OP(registry, SourceUle_GetStatements, SourceUleGetStatements);
}
