// The application's source as the line tables give it: statements and step points (handles the
// driver frees), the lists that map locations and source positions to them, source text, code
// ranges and the image's sections.
#include "image/ImSourceText.h"
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/ops/KsArgs.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

const ImStatement* StatementOf(KernelSim& sim, DkHandle handle, bool stepPoint)
{
    // No image gives null without asking the target. Otherwise the target maps the handle to a
    // statement id, looking in the step point handle space when stepPoint is set and in the
    // statement space when it is not, and the image's Statement turns that id into its record.
    const ImImage* image = sim.Target().Image();
    return image ? image->Statement(sim.Target().StatementOf(handle, stepPoint)) : nullptr;
}

// The file texts of the information belong to the driver, which hands them back with
// String_Free when the statement goes.
int32_t StatementGetInfo(DkHandle statement, DkStatementInfoRecord* info)
{
    return KsHandle<int32_t>(DkKop_Statement_GetInfo, {KsArg::Int(statement), KsArg::Ptr(info)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // The handle is resolved as a plain statement (false), so a step
                                 // point handle passed here is looked up in the wrong handle
                                 // space.
                                 const ImStatement* found = StatementOf(sim, statement, false);
                                 // No image, an unknown handle or a null info all give -1 with
                                 // info untouched.
                                 if (!found || !info)
                                     return -1;
                                 // kind is fixed at 1 for every statement. flag is 1 only when the
                                 // record itself is marked as a step point.
                                 info->kind = 1;
                                 info->flag = found->isStepPoint ? 1 : 0;
                                 // The location is always in the memory zone, at the statement's
                                 // first address.
                                 info->location.zone = ImZoneMemory;
                                 info->location.address = found->start;
                                 // Start and end each get their own newly issued file text, so one
                                 // call issues two texts even when both positions lie in the same
                                 // file.
                                 info->start = {found->position.line, found->position.column,
                                                sim.Ownership().IssueText(found->position.file)};
                                 info->end = {found->endPosition.line, found->endPosition.column,
                                              sim.Ownership().IssueText(found->endPosition.file)};
                                 return 0;
                             });
}

// Frees in two steps. The target first drops its mapping for the handle. Then ownership records
// the release, with the handle kind and the op name passed along.
void StatementFree(DkHandle statement)
{
    KsHandleVoid(DkKop_Statement_Free, {KsArg::Int(statement)},
                 [&](KernelSim& sim)
                 {
                     sim.Target().FreeStatement(statement, false);
                     sim.Ownership().ReleaseHandle(statement, "statement", "Statement_Free");
                 });
}

// Returns the statement's function as a symbol id, which the symbol ops use directly as a symbol
// handle. An unknown handle or no image gives 0.
DkHandle StatementGetFunction(DkHandle statement)
{
    return KsHandle<DkHandle>(DkKop_Statement_GetFunction, {KsArg::Int(statement)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImStatement* found = StatementOf(sim, statement, false);
                                  return found ? found->function : 0;
                              });
}

// Gives the same answer as Statement_GetFunction: the function's symbol id serves as the symbol
// handle.
DkHandle StatementGetSymbol(DkHandle statement)
{
    return KsHandle<DkHandle>(DkKop_Statement_GetSymbol, {KsArg::Int(statement)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImStatement* found = StatementOf(sim, statement, false);
                                  return found ? found->function : 0;
                              });
}

DkHandle StatementGetFunctionType(DkHandle statement)
{
    return KsHandle<DkHandle>(DkKop_Statement_GetFunctionType, {KsArg::Int(statement)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImStatement* found = StatementOf(sim, statement, false);
                                  const ImSymbol* function =
                                      found ? sim.Target().Image()->Symbol(found->function) : nullptr;
                                  // The function symbol's type id is the type handle. A missing
                                  // symbol gives 0.
                                  return function ? function->type : 0;
                              });
}

DkHandle StatementGetNext(DkHandle statement, DkLocation* out)
{
    return KsHandle<DkHandle>(DkKop_Statement_GetNext, {KsArg::Int(statement), KsArg::Ptr(out)}, 0,
                              [&](KernelSim& sim) -> DkHandle
                              {
                                  const ImImage* image = sim.Target().Image();
                                  // current is 0 for an unknown handle. In that case next is
                                  // forced to 0, the same value NextStatement gives when there is
                                  // nothing after, so both cases end at the early return of 0.
                                  const ImStatementId current = sim.Target().StatementOf(statement, false);
                                  const ImStatementId next =
                                      image && current ? image->NextStatement(current) : 0;
                                  if (next == 0)
                                      return 0;
                                  // out is optional. It is filled only once a next statement
                                  // exists, with the memory zone and that statement's start
                                  // address.
                                  if (out)
                                  {
                                      out->zone = ImZoneMemory;
                                      out->address = image->Statement(next)->start;
                                  }
                                  // A fresh plain statement handle is issued for the next
                                  // statement, which the driver frees with Statement_Free like any
                                  // other.
                                  return sim.Target().IssueStatement(next, false);
                              });
}

// The kernel's lists are consumed by their copy operation.
int32_t IssueStatementList(KernelSim& sim, const std::vector<ImStatementId>& found, bool stepPoints,
                           uint32_t* count, void** list)
{
    // Both outputs are required. When either is null, nothing is issued and neither output is
    // written.
    if (!count || !list)
        return -1;
    std::vector<DkHandle> handles;
    // Each found statement gets its own handle, in the order the image returned them. An empty
    // result still issues a list, with count 0.
    for (const ImStatementId statement : found)
        handles.push_back(sim.Target().IssueStatement(statement, stepPoints));
    *count = static_cast<uint32_t>(handles.size());
    *list = sim.Target().IssueList(std::move(handles), stepPoints ? "step point list" : "statement list");
    // Success is 0 whatever the count. The driver must take the list with the matching copy op,
    // which is the only step that removes it.
    return 0;
}

int32_t LocationToStatements(const DkLocation* location, uint32_t* count, void** list)
{
    return KsHandle<int32_t>(
        DkKop_Source_LocationToStatements, {Loc(location), KsArg::Ptr(count), KsArg::Ptr(list)}, -1,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            // Only memory-zone locations map to statements. Any other zone, a null location or no
            // image give -1 and leave count and list unwritten.
            if (!image || !location || location->zone != ImZoneMemory)
                return -1;
            // Statements at the address are issued as plain statement handles and listed under the
            // statement list tag.
            return IssueStatementList(sim, image->StatementsAt(location->address), false, count, list);
        });
}

int32_t SourceToStatements(const DkSourcePositionRecord* position, uint32_t* count, void** list)
{
    // The argument list reads through position only when it is non-null. A null position is
    // therefore passed as a null file with line and column 0.
    return KsHandle<int32_t>(
        DkKop_Source_SourceToStatements,
        {KsArg::Str(position ? position->file : nullptr), KsArg::Int(position ? position->line : 0),
         KsArg::Int(position ? position->column : 0), KsArg::Ptr(count), KsArg::Ptr(list)},
        -1,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            // A file name is required. Line and column go to the image lookup unchecked, so the
            // image decides what a 0 column matches.
            if (!image || !position || !position->file)
                return -1;
            return IssueStatementList(
                sim, image->StatementsAtSource(position->file, position->line, position->column), false,
                count, list);
        });
}

// Mirrors LocationToStatements, but issues step point handles and tags the list as a step point
// list.
int32_t LocationToStepPoints(const DkLocation* location, uint32_t* count, void** list)
{
    return KsHandle<int32_t>(
        DkKop_Source_LocationToStepPoints, {Loc(location), KsArg::Ptr(count), KsArg::Ptr(list)}, -1,
        [&](KernelSim& sim)
        {
            const ImImage* image = sim.Target().Image();
            if (!image || !location || location->zone != ImZoneMemory)
                return -1;
            // Handles go into the step point space (true), and the list carries the tag that
            // CopyList<..., true> asks for when it takes it.
            return IssueStatementList(sim, image->StepPointsAt(location->address), true, count, list);
        });
}

// One template backs both copy ops. Index picks the op, and StepPoints picks the list tag, so each
// instance takes only lists issued under its own tag.
template <DkKernelOp Index, bool StepPoints> void CopyList(void* list, DkHandle* handles)
{
    KsHandleVoid(Index, {KsArg::Ptr(list), KsArg::Ptr(handles)},
                 [&](KernelSim& sim)
                 {
                     // TakeList removes the list under the tag, so a list can be copied out once.
                     // An empty optional means no list of that tag was found, and nothing is
                     // copied.
                     const std::optional<std::vector<DkHandle>> taken =
                         sim.Target().TakeList(list, StepPoints ? "step point list" : "statement list");
                     // The handles buffer must hold the count reported when the list was issued,
                     // because std::copy writes every handle with no size check. With a null
                     // buffer the list is still taken and its handles dropped.
                     if (taken && handles)
                         std::copy(taken->begin(), taken->end(), handles);
                 });
}

// Accepts 0, which the driver frees for a step point that never got a handle.
void StepPointFree(DkHandle stepPoint)
{
    KsHandleVoid(DkKop_StepPoint_Free, {KsArg::Int(stepPoint)},
                 [&](KernelSim& sim)
                 {
                     // Zero returns before the target or ownership see it, so it is never released
                     // as a handle.
                     if (stepPoint == 0)
                         return;
                     // Freed in the step point space (true), then released under the "step point"
                     // kind.
                     sim.Target().FreeStatement(stepPoint, true);
                     sim.Ownership().ReleaseHandle(stepPoint, "step point", "StepPoint_Free");
                 });
}

int32_t StepPointGetStatement(DkHandle stepPoint, DkHandle* statement)
{
    return KsHandle<int32_t>(DkKop_StepPoint_GetStatement, {KsArg::Int(stepPoint), KsArg::Ptr(statement)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // The step point's statement id is reissued as a new plain
                                 // statement handle. The driver frees that handle separately from
                                 // the step point.
                                 const ImStatementId found = sim.Target().StatementOf(stepPoint, true);
                                 // A null output or an unknown step point gives -1 and issues
                                 // nothing.
                                 if (!statement || found == 0)
                                     return -1;
                                 *statement = sim.Target().IssueStatement(found, false);
                                 return 0;
                             });
}

char* SourceGetText(const char* file, uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine,
                    uint32_t lastColumn)
{
    return KsHandle<char*>(
        DkKop_Source_GetText,
        {KsArg::Str(file), KsArg::Int(static_cast<int32_t>(firstLine)),
         KsArg::Int(static_cast<int32_t>(firstColumn)), KsArg::Int(static_cast<int32_t>(lastLine)),
         KsArg::Int(static_cast<int32_t>(lastColumn))},
        nullptr,
        [&](KernelSim& sim) -> char*
        {
            // Only a missing file name is refused. The line and column values are passed on
            // unchecked.
            if (!file)
                return nullptr;
            // The span is fetched by ImSourceText alone, and no image is consulted, so this op
            // works without a loaded image. Positions are cast to int32_t both here and in the
            // argument list.
            const std::optional<std::string> text =
                ImSourceText::Get(file, static_cast<int32_t>(firstLine), static_cast<int32_t>(firstColumn),
                                  static_cast<int32_t>(lastLine), static_cast<int32_t>(lastColumn));
            // The text comes back as an owned string issued through ownership, like the statement
            // file names. A span ImSourceText cannot give yields null.
            return text ? sim.Ownership().IssueText(*text) : nullptr;
        });
}

// A function's code and the functions that share it (aliases), as a kernel answers for the
// profilers: one range per function, not per compilation unit.
struct FunctionCodeRange
{
    // First address of the function's code.
    uint64_t start = 0;
    uint64_t end = 0; // first address after the function
    // Symbol ids of every function whose code spans exactly start to end. After merging, the first
    // id is the one sorted first.
    std::vector<ImSymbolId> functions;
};

std::vector<FunctionCodeRange> FunctionCodeRanges(const ImImage& image)
{
    std::vector<FunctionCodeRange> ranges;
    // Walks each compilation unit's function list and makes one candidate range per listed
    // function.
    for (const ImCodeRange& unit : image.CodeRanges())
        for (const ImSymbolId id : unit.functions)
        {
            const ImSymbol* function = image.Symbol(id);
            // Functions with no address or a zero size have no code to cover and are left out.
            if (!function || !function->hasAddress || function->size == 0)
                continue;
            // end is address plus size. For example, a function at 0x1000 with size 0x40 gives
            // 0x1000 to 0x1040, and 0x1040 is not in it.
            ranges.push_back({function->address, function->address + function->size, {id}});
        }
    // Sorted by start, then by end. Identical ranges end up side by side, which the single-pass
    // merge below needs. Two functions at one start but with different sizes stay separate, the
    // shorter first.
    std::sort(ranges.begin(), ranges.end(),
              [](const FunctionCodeRange& a, const FunctionCodeRange& b)
              { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    // Aliases: the same code under several names is one range.
    std::vector<FunctionCodeRange> merged;
    // Only an exact match with the last merged range joins it, by appending the new range's single
    // id. Any other range starts a new entry.
    for (FunctionCodeRange& range : ranges)
        if (!merged.empty() && merged.back().start == range.start && merged.back().end == range.end)
            merged.back().functions.push_back(range.functions.front());
        else
            merged.push_back(std::move(range));
    return merged;
}

// Step n (1-based) stands for the code range n; the first call (step 0) gives the first step.
uint32_t SourceEnumerateFiles(uint32_t step, DkLocation* start, DkLocation* end, DkHandle* functions,
                              uint32_t* count, uint32_t capacity)
{
    return KsHandle<uint32_t>(DkKop_Source_EnumerateFiles,
                              {KsArg::Int(step), KsArg::Ptr(start), KsArg::Ptr(end), KsArg::Ptr(functions),
                               KsArg::Ptr(count), KsArg::Int(capacity)},
                              0,
                              [&](KernelSim& sim) -> uint32_t
                              {
                                  const ImImage* image = sim.Target().Image();
                                  // The ranges are rebuilt from the image on every call. Step
                                  // numbers therefore index the list as it stands at that call.
                                  const std::vector<FunctionCodeRange> ranges =
                                      image ? FunctionCodeRanges(*image) : std::vector<FunctionCodeRange>{};
                                  // Step 0 only asks whether any range exists. It fills no outputs
                                  // and returns 1 or 0.
                                  if (step == 0)
                                      return ranges.empty() ? 0 : 1;
                                  // A step past the last range returns 0 and writes nothing.
                                  if (step > ranges.size())
                                      return 0;
                                  // Step n reads range n-1. For example, with three ranges, step 1
                                  // fills range 0 and returns 2, and step 3 fills range 2 and
                                  // returns 0 to end the walk.
                                  const FunctionCodeRange& range = ranges[step - 1];
                                  if (start)
                                      *start = DkLocation{ImZoneMemory, 0, range.start};
                                  if (end)
                                      *end = DkLocation{ImZoneMemory, 0, range.end};
                                  // At most capacity ids are written. count reports how many were
                                  // written, not how many the range has, so a range with 5 ids and
                                  // capacity 2 gives count 2.
                                  const size_t filled = std::min<size_t>(range.functions.size(), capacity);
                                  // A null functions buffer writes no ids, but count is still set
                                  // to the clipped number.
                                  for (size_t index = 0; functions && index < filled; ++index)
                                      functions[index] = range.functions[index];
                                  if (count)
                                      *count = static_cast<uint32_t>(filled);
                                  return step < ranges.size() ? step + 1 : 0;
                              });
}

// Iterator n (1-based) stands for the image's n-th allocated section.
std::vector<const ImSection*> AllocatedSections(KernelSim& sim)
{
    // Only sections with alloc set and a non-zero size are kept. Iterator n indexes this filtered
    // list, not the image's full section list.
    std::vector<const ImSection*> sections;
    // No image gives an empty list, so both section ops then answer 0.
    if (const ImImage* image = sim.Target().Image())
        for (const ImSection& section : image->Sections())
            if (section.alloc && section.size != 0)
                sections.push_back(&section);
    return sections;
}

uint32_t ImageFirstSection()
{
    // Gives iterator 1 when at least one allocated section exists, and 0 otherwise. Nothing else
    // is filled.
    return KsHandle<uint32_t>(DkKop_Image_FirstSection, {}, 0,
                              [](KernelSim& sim) -> uint32_t
                              { return AllocatedSections(sim).empty() ? 0 : 1; });
}

uint32_t ImageNextSection(uint32_t iterator, char* name, DkLocation* start, DkLocation* end, uint32_t* extra)
{
    return KsHandle<uint32_t>(
        DkKop_Image_NextSection,
        {KsArg::Int(iterator), KsArg::Ptr(name), KsArg::Ptr(start), KsArg::Ptr(end), KsArg::Ptr(extra)}, 0,
        [&](KernelSim& sim) -> uint32_t
        {
            // Recomputed on every call, like the code ranges, so iterators index the sections as
            // they stand at that call.
            const std::vector<const ImSection*> sections = AllocatedSections(sim);
            // Iterator 0 and any value past the list return 0 without writing any output.
            if (iterator == 0 || iterator > sections.size())
                return 0;
            const ImSection& section = *sections[iterator - 1];
            // strcpy copies the whole name and its terminator. The caller's buffer must hold the
            // longest section name.
            if (name)
                std::strcpy(name, section.name.c_str());
            if (start)
                *start = DkLocation{ImZoneMemory, 0, section.address};
            // The end is where the section stops: its size is end minus start.
            if (end)
                *end = DkLocation{ImZoneMemory, 0, section.address + section.size};
            // Bit 0 means executable and bit 1 means writable. For example, a writable section
            // that is not executable gives 2.
            if (extra)
                *extra = (section.exec ? 1u : 0u) | (section.write ? 2u : 0u);
            // Returns the next iterator, or 0 after the last section.
            return iterator < sections.size() ? iterator + 1 : 0;
        });
}

// The model's statements hold no statements of their own.
int32_t StatementGetStatements(DkHandle statement, DkHandle** statements)
{
    return KsHandle<int32_t>(DkKop_Statement_GetStatements, {KsArg::Int(statement), KsArg::Ptr(statements)},
                             0,
                             [&](KernelSim&)
                             {
                                 // Every statement yields a null array and 0, so this op never
                                 // issues an array.
                                 if (statements)
                                     *statements = nullptr;
                                 return 0;
                             });
}

void StatementArrayFree(DkHandle* statements)
{
    // Releases the array through ownership under the "statement array" kind, naming the op.
    KsHandleVoid(DkKop_StatementArray_Free, {KsArg::Ptr(statements)},
                 [&](KernelSim& sim)
                 { sim.Ownership().ReleaseArray(statements, "statement array", "StatementArray_Free"); });
}

} // namespace

// Declared just before its definition, outside the anonymous namespace, so it has external
// linkage.
void KsRegisterSourceOps(KsOpRegistry& registry);

void KsRegisterSourceOps(KsOpRegistry& registry)
{
    // Each KS_OP binds a kernel op to the function in this file that answers it.
    KS_OP(registry, Statement_GetInfo, StatementGetInfo);
    KS_OP(registry, Statement_GetStatements, StatementGetStatements);
    KS_OP(registry, StatementArray_Free, StatementArrayFree);
    KS_OP(registry, Statement_Free, StatementFree);
    KS_OP(registry, Statement_GetFunction, StatementGetFunction);
    KS_OP(registry, Statement_GetSymbol, StatementGetSymbol);
    KS_OP(registry, Statement_GetFunctionType, StatementGetFunctionType);
    KS_OP(registry, Statement_GetNext, StatementGetNext);
    KS_OP(registry, Source_LocationToStatements, LocationToStatements);
    KS_OP(registry, Source_SourceToStatements, SourceToStatements);
    // The parentheses keep the comma inside the template arguments from splitting the macro
    // argument.
    KS_OP(registry, Source_CopyList, (CopyList<DkKop_Source_CopyList, false>));
    KS_OP(registry, Source_LocationToStepPoints, LocationToStepPoints);
    // The second CopyList instance differs from the first only in op index and list tag.
    KS_OP(registry, Source_CopyStepPointList, (CopyList<DkKop_Source_CopyStepPointList, true>));
    KS_OP(registry, StepPoint_Free, StepPointFree);
    KS_OP(registry, StepPoint_GetStatement, StepPointGetStatement);
    KS_OP(registry, Source_GetText, SourceGetText);
    KS_OP(registry, Source_EnumerateFiles, SourceEnumerateFiles);
    KS_OP(registry, Image_FirstSection, ImageFirstSection);
    KS_OP(registry, Image_NextSection, ImageNextSection);
}
