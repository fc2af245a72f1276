/*
 * Resolves a location expression into target locations by its kind: an absolute location as given,
 * a source position through the image's statements, or an expression through evaluation in the
 * target context. It also gives a default size, checks whether a function has code at a source
 * position, and converts macro arguments and values between KsValue and ImValue. SourceStatements
 * and Evaluated are the shared helpers. Evaluated drops the parse or evaluation error and returns
 * none, so callers only see that no value came back.
 */
#include "kernel/ops/KsUleResolution.h"

#include "image/ImExpression.h"
#include "kernel/KernelSim.h"

#include <algorithm>

namespace
{

// The statements of a source position that belong to the bound function, if any.
std::vector<const ImStatement*> SourceStatements(const ImImage& image, const KsUle& ule)
{
    std::vector<const ImStatement*> statements;
    // With no function bound, every statement at the position is kept; ids that give no statement
    // are skipped.
    for (ImStatementId id : image.StatementsAtSource(ule.file, ule.line, ule.column))
    {
        const ImStatement* statement = image.Statement(id);
        if (!statement)
            continue;
        if (!ule.function.empty())
        {
            // When a function is bound, a statement whose function symbol is missing is dropped as
            // well.
            const ImSymbol* function = image.Symbol(statement->function);
            if (!function || function->qualifiedName != ule.function)
                continue;
        }
        statements.push_back(statement);
    }
    return statements;
}

std::optional<ImValue> Evaluated(KernelSim& sim, const std::string& text)
{
    std::string error;
    const std::unique_ptr<ImExpression> expression = ImExpression::Parse(text, sim.Target().Image(), error);
    ImValue value;
    if (!expression || !expression->Evaluate(sim.Target().Context(), value, error))
        return std::nullopt;
    return value;
}

} // namespace

bool KsUleExpressionSyntaxOk(const std::string& text, std::string& error)
{
    // The parsed expression is discarded at once; only whether parsing produced one is returned.
    return ImExpression::Parse(text, nullptr, error) != nullptr;
}

std::vector<DkLocation> KsUleResolve(KernelSim& sim, const KsUle& ule)
{
    std::vector<DkLocation> locations;
    // The image may be null: then Source yields no locations, while Absolute and Expression still
    // proceed.
    const ImImage* image = sim.Target().Image();
    switch (ule.kind)
    {
    case KsUle::Absolute:
        locations.push_back(ule.location);
        break;
    case KsUle::Source:
        if (!image)
            break;
        for (const ImStatement* statement : SourceStatements(*image, ule))
        {
            // Each statement becomes a location in the default zone with reserved 0. Statements
            // sharing a start address give one location, e.g. two statements at 0x1000 give a
            // single entry.
            const DkLocation start{KsInteractionModel::kDefaultZone, 0, statement->start};
            if (std::none_of(locations.begin(), locations.end(),
                             [&](const DkLocation& known) { return known.address == start.address; }))
                locations.push_back(start);
        }
        break;
    case KsUle::Expression:
    {
        const std::optional<ImValue> value = Evaluated(sim, ule.expression);
        if (!value)
            break;
        // A variable or a function stands for where it lies; a register, a pointer or a number
        // for where it points.
        DkLocation location{};
        std::string error;
        int64_t number = 0;
        // ToPlace is tried before ToInteger, so a variable resolves to where it lies rather than
        // to its contents. A negative integer wraps on the cast, e.g. -1 becomes
        // 0xFFFFFFFFFFFFFFFF.
        if (sim.Target().Context().ToPlace(*value, location, error))
            ;
        else if (sim.Target().Context().ToInteger(*value, number, error))
            location = {KsInteractionModel::kDefaultZone, 0, static_cast<uint64_t>(number)};
        else
            break;
        // Both branches clear reserved.
        location.reserved = 0;
        locations.push_back(location);
        break;
    }
    }
    return locations;
}

uint32_t KsUleDefaultSize(KernelSim& sim, const KsUle& ule)
{
    // Only expressions can have a size other than 1.
    if (ule.kind != KsUle::Expression)
        return 1;
    const std::optional<ImValue> value = Evaluated(sim, ule.expression);
    // A value without a location, such as a plain number, gets size 1. A type of size 0 is also
    // mapped to 1, so the result is never 0.
    if (!value || !value->hasLocation)
        return 1;
    const uint32_t size = sim.Target().Context().Types().SizeOf(value->type);
    return size == 0 ? 1 : size;
}

bool KsUleFunctionHasCodeAt(KernelSim& sim, const KsUle& ule, const std::string& function)
{
    const ImImage* image = sim.Target().Image();
    if (!image)
        return false;
    // Works on a copy, so the caller's ule keeps its own function binding.
    KsUle bound = ule;
    bound.function = function;
    return !SourceStatements(*image, bound).empty();
}

namespace
{

std::optional<std::string> StringLiteral(const std::string& text)
{
    // Needs an opening and a closing quote, so the text "" gives an empty string.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string value;
    for (size_t i = 1; i + 1 < text.size(); ++i)
    {
        char c = text[i];
        // A backslash is treated as an escape only when the next character is not the closing
        // quote. \n and \t are translated, and any other escaped character stands for itself, e.g.
        // "a\"b" gives a"b.
        if (c == '\\' && i + 2 < text.size())
        {
            c = text[++i];
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        value += c;
    }
    return value;
}

} // namespace

std::optional<KsValue> KsEvaluateArgument(KernelSim& sim, const std::string& text, std::string& error)
{
    // A quoted text is taken as a string before the parser ever sees it.
    if (const std::optional<std::string> literal = StringLiteral(text))
        return KsValue::Str(*literal);
    std::unique_ptr<ImExpression> expression = ImExpression::Parse(text, sim.Target().Image(), error);
    ImValue value;
    if (!expression || !expression->Evaluate(sim.Target().Context(), value, error))
        return std::nullopt;
    const ImContext& context = sim.Target().Context();
    DkLocation location{};
    int64_t integer = 0;
    std::string ignored;
    // Integers are tried first, then a value without a location through ToLocation, and last a
    // value's own location.
    if (context.ToInteger(value, integer, ignored))
        return KsValue::Int(integer);
    if (!value.hasLocation && context.ToLocation(value, location, ignored))
        return KsValue::At({location.zone, 0, location.address});
    if (value.hasLocation)
        return KsValue::At({value.location.zone, 0, value.location.address});
    // Parse and evaluation failures leave their own error text; this message covers only a value
    // none of the conversions accept.
    error = "'" + text + "' has no value a macro function can take";
    return std::nullopt;
}

ImValue KsToImValue(KernelSim& sim, const KsValue& value)
{
    ImTypeTable& types = sim.Target().Types();
    switch (value.kind)
    {
    case KsValue::Kind::Integer:
        // Integers go out as 8-byte long long; the cast keeps the bit pattern of negatives.
        return ImValue::FromInteger(types.LongLong(), static_cast<uint64_t>(value.integer), 8);
    case KsValue::Kind::Text:
        return ImValue::Text(value.text);
    case KsValue::Kind::Location:
        // An address travels as a 32-bit pointer, as on the target.
        return ImValue::FromInteger(types.PointerTo(types.BaseType("void")), value.location.address, 4);
    case KsValue::Kind::Empty:
        // An empty value maps to a default ImValue.
        break;
    }
    return ImValue{};
}

KsValue KsFromImValue(KernelSim& sim, const ImValue& value)
{
    if (value.isText)
        return KsValue::Str(value.text);
    const ImContext& context = sim.Target().Context();
    // Resolved may give null, and then the pointer check is skipped.
    const ImType* type = sim.Target().Types().Resolved(value.type);
    std::string ignored;
    DkLocation location{};
    int64_t integer = 0;
    // A pointer-typed value becomes a location before ToInteger is tried, unlike
    // KsEvaluateArgument, so a pointer round-trips as a location. Otherwise the order is integer,
    // then location, then an empty KsValue.
    if (type && type->kind == ImTypeKind::Pointer && context.ToLocation(value, location, ignored))
        return KsValue::At({location.zone, 0, location.address});
    if (context.ToInteger(value, integer, ignored))
        return KsValue::Int(integer);
    if (context.ToLocation(value, location, ignored))
        return KsValue::At({location.zone, 0, location.address});
    return KsValue{};
}
