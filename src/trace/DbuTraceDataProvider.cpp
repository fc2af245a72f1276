/*
 * Default behaviour for every trace provider: a change report that always asks for a full reset,
 * capture reapplication built on the engine's capture switch, a remapper owned by the base and
 * moved to an item's location, stepping between code items through ReadItem, and function-symbol
 * lookup that lets IsSymbolNameExcluded filter assembler labels.
 */
#include "trace/DbuTraceDataProvider.h"

#include "kernelapi/DkStatement.h"
#include "kernelapi/DkSymbolLookup.h"
#include "trace/DbuSimpleTraceRemapper.h"

namespace
{

// The nearest-symbol search walks down symbol by symbol; a kernel that keeps answering must not
// keep the window waiting forever.
constexpr int kMaxSymbolLocations = 4096;

} // namespace

// The remapper exists from the start, so GetRemapper never returns null and a derived constructor
// can already hand Remapper() to its members.
DbuTraceDataProvider::DbuTraceDataProvider() : remapper_(std::make_unique<DbuSimpleTraceRemapper>()) {}

DbuTraceDataProvider::~DbuTraceDataProvider() = default;

int32_t DbuTraceDataProvider::GetChanges(int32_t*, int32_t*)
{
    // A reset that leaves added and removed untouched; ChangesOf presets added to -1 and then
    // takes GetItemCount instead.
    return kTraceChangesReset;
}

bool DbuTraceDataProvider::ReapplyCapture(bool force)
{
    // With capture off there is nothing to reapply, and the answer is false.
    if (!IsCaptureOn())
        return false;
    // Forcing turns capture off and turns it on again only when that first call returns false; the
    // answer is then the second call's.
    if (force)
        return SetCaptureOn(false) ? false : SetCaptureOn(true);
    // Unforced, capture is set on again only when the engine reports it not applied.
    return IsCaptureApplied() ? false : SetCaptureOn(true);
}

DkLocationRemapper* DbuTraceDataProvider::GetRemapper()
{
    return remapper_.get();
}

bool DbuTraceDataProvider::MoveRemapperToItem(int32_t index)
{
    DkLocation location{};
    if (!ReadItem(index, &location, nullptr, nullptr))
        return false;
    remapper_->SetLocation(location);
    return true;
}

// Reads only each item's notCode flag: with index 3, items 4 and 5 not code and 6 code, the answer
// is 6; reaching GetItemCount without a code item gives 3 back.
int32_t DbuTraceDataProvider::NextCodeItem(int32_t index)
{
    const int32_t count = GetItemCount();
    for (int32_t next = index + 1; next < count; ++next)
    {
        // Starts true, so an item whose provider does not clear it counts as not code.
        bool notCode = true;
        if (!ReadItem(next, nullptr, nullptr, &notCode))
            return index;
        if (!notCode)
            return next;
    }
    return index;
}

int32_t DbuTraceDataProvider::PrevCodeItem(int32_t index)
{
    // Zero or below gives 0 without reading anything, even when item 0 is not code.
    if (index <= 0)
        return 0;
    for (int32_t previous = index - 1; previous >= 0; --previous)
    {
        bool notCode = true;
        if (!ReadItem(previous, nullptr, nullptr, &notCode))
            return index;
        if (!notCode)
            return previous;
    }
    return index;
}

DkSymbol FindTraceFunctionSymbol(const DkLocation& location,
                                 const std::function<bool(const std::string&)>& excluded)
{
    // 1. The function of the statement at the location.
    std::vector<DkStepPoint> points;
    if (LocationToStepPoints(location, points) == 0 && !points.empty())
    {
        // Only the first step point's statement is asked; a zero handle means it lies in no
        // function.
        const DkFunctionSymbol function = points.front().GetStatement().GetFunction();
        if (function.GetHandle() != 0)
            return function;
    }
    // 2. The nearest function or assembler label at or below the location (downwards: the
    // first search takes the location itself, the next ones lie strictly below).
    DkLocation at{};
    bool found = FindNearestSymbolLocation(location, true, false, at);
    // The walk is capped, so a kernel that keeps finding symbols ends after kMaxSymbolLocations
    // locations.
    for (int step = 0; found && step < kMaxSymbolLocations; ++step)
    {
        for (const DkSymbol& symbol : GetSymbolsAtLocation(at))
        {
            if (symbol.TestFlag())
                continue;
            if (const DkFunctionSymbol function = symbol.AsFunctionSymbol(); function.GetHandle() != 0)
                return function;
            // An excluded label is skipped, and the walk goes on to the symbols below it.
            if (const DkAsmLabelSymbol label = symbol.AsAsmLabelSymbol();
                label.GetHandle() != 0 && !(excluded && excluded(label.GetQualifiedName())))
                return label;
        }
        DkLocation next{};
        // The search must move strictly down, so one that answers the same address again ends the
        // walk.
        found = FindNearestSymbolLocation(at, true, true, next) && next.address < at.address;
        at = next;
    }
    return DkSymbol();
}

DkSymbol DbuTraceDataProvider::FindFunctionSymbol(const DkLocation& location)
{
    // Routes exclusion through the virtual hook, so a derived provider filters labels without
    // overriding this method.
    return FindTraceFunctionSymbol(location,
                                   [this](const std::string& name) { return IsSymbolNameExcluded(name); });
}
