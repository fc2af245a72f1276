/*
 * Wraps kernel statements and step points as shared, reference-counted owners of their handles,
 * and maps locations and source positions to lists of them. A DkStatement reads the kernel's
 * information record once, on construction, and answers its kind, flag, location and source range
 * from that copy. Its Rep returns the handle and the record's two file texts to the kernel when
 * the last copy goes. List queries go through CollectHandles, which turns a kernel list into
 * handles that each new wrapper then owns. EnumerateCodeRanges walks the kernel's code ranges step
 * by step.
 */
#include "kernelapi/DkStatement.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <array>

namespace
{

template <typename Fn> DkHandle AskHandle(DkKernelOp index, DkHandle statement)
{
    const auto op = KernelOp<Fn>(index);
    // A missing operation answers handle 0.
    return op ? op(statement) : 0;
}

void ReleaseKernelText(const char* text)
{
    if (text)
        if (const auto release = KernelOp<DkKopFn_String_Free>(DkKop_String_Free))
            release(const_cast<char*>(text));
}

} // namespace

struct DkStatement::Rep
{
    DkStatementInfoRecord info{};
    DkHandle handle = 0;
    // The statement and the file texts of its information record go back to the kernel.
    ~Rep()
    {
        // Handle 0 means no information was read, so there is neither a statement nor file texts
        // to hand back.
        if (handle == 0)
            return;
        if (const auto release = KernelOp<DkKopFn_Statement_Free>(DkKop_Statement_Free))
            release(handle);
        ReleaseKernelText(info.start.file);
        ReleaseKernelText(info.end.file);
    }
};

DkStatement::DkStatement() : rep_(std::in_place) {}

DkStatement::DkStatement(DkHandle handle) : rep_(std::in_place)
{
    rep_->handle = handle;
    // Without a handle or the operation the record stays zeroed: kind 0, flag false and no file
    // texts.
    if (handle != 0)
        if (const auto info = KernelOp<DkKopFn_Statement_GetInfo>(DkKop_Statement_GetInfo))
            info(handle, &rep_->info);
}

DkStatement::DkStatement(const DkStatement& other) = default;
DkStatement& DkStatement::operator=(const DkStatement& other) = default;
DkStatement::~DkStatement() = default;

DkHandle DkStatement::GetHandle() const
{
    return rep_->handle;
}

uint32_t DkStatement::GetKind() const
{
    const uint32_t kind = rep_->info.kind;
    // Kinds outside 1 to 12 collapse to 0, so 13 reads as 0.
    return kind >= 1 && kind <= 12 ? kind : 0;
}

bool DkStatement::GetFlag() const
{
    return rep_->info.flag != 0;
}

DkLocation DkStatement::GetLocation() const
{
    return DkLocation{rep_->info.location.zone, 0, rep_->info.location.address};
}

bool DkStatement::GetSourceRange(DkSourceRange& out) const
{
    // FromKernel copies the texts into strings, so the range stays valid after this statement's
    // Rep frees them.
    if (!rep_->info.start.file || !rep_->info.end.file)
        return false;
    out = DkSourceRange(DkSourcePosition::FromKernel(rep_->info.start),
                        DkSourcePosition::FromKernel(rep_->info.end));
    return true;
}

DkFunctionSymbol DkStatement::GetFunction() const
{
    return DkFunctionSymbol(
        AskHandle<DkKopFn_Statement_GetFunction>(DkKop_Statement_GetFunction, rep_->handle));
}

DkFunctionSymbol DkStatement::GetFunctionSymbol() const
{
    const DkHandle symbol = AskHandle<DkKopFn_Statement_GetSymbol>(DkKop_Statement_GetSymbol, rep_->handle);
    // A zero symbol yields a default symbol without building a DkSymbol.
    return symbol != 0 ? DkSymbol(symbol).AsFunctionSymbol() : DkFunctionSymbol();
}

DkAsmLabelSymbol DkStatement::GetLabelSymbol() const
{
    const DkHandle symbol = AskHandle<DkKopFn_Statement_GetSymbol>(DkKop_Statement_GetSymbol, rep_->handle);
    return symbol != 0 ? DkSymbol(symbol).AsAsmLabelSymbol() : DkAsmLabelSymbol();
}

DkFunctionType DkStatement::GetFunctionType() const
{
    return DkFunctionType(
        AskHandle<DkKopFn_Statement_GetFunctionType>(DkKop_Statement_GetFunctionType, rep_->handle));
}

DkStatement DkStatement::GetNext(DkLocation* out) const
{
    const auto next = KernelOp<DkKopFn_Statement_GetNext>(DkKop_Statement_GetNext);
    DkLocation record{};
    // With no operation, record stays zeroed, *out receives that zero location and the next
    // statement has handle 0.
    const DkHandle handle = next ? next(rep_->handle, &record) : 0;
    if (out)
        AssignLocation(*out, record);
    return DkStatement(handle);
}

DkStatement DkStatement::Op390() const
{
    return DkStatement(AskHandle<DkKopFn_Statement_Op390>(DkKop_Statement_Op390, rep_->handle));
}

DkTypeFormat DkStatement::Op394() const
{
    return DkTypeFormat(AskHandle<DkKopFn_Statement_Op394>(DkKop_Statement_Op394, rep_->handle));
}

std::vector<DkStatement> DkStatement::GetStatements() const
{
    std::vector<DkStatement> statements;
    const auto get = KernelOp<DkKopFn_Statement_GetStatements>(DkKop_Statement_GetStatements);
    if (!get)
        return statements;
    DkHandle* handles = nullptr;
    const int32_t count = get(rep_->handle, &handles);
    // Each handle becomes a DkStatement that owns it and reads its information; the array itself
    // is released only when the count is not 0.
    for (int32_t index = 0; handles && index < count; ++index)
        statements.emplace_back(handles[index]);
    if (count != 0)
        if (const auto release = KernelOp<DkKopFn_StatementArray_Free>(DkKop_StatementArray_Free))
            release(handles);
    return statements;
}

struct DkStepPoint::Rep
{
    DkHandle handle = 0;
    ~Rep()
    {
        if (const auto release = KernelOp<DkKopFn_StepPoint_Free>(DkKop_StepPoint_Free))
            release(handle);
    }
};

// The handle is taken over; the last copy returns it to the kernel with StepPoint_Free.
DkStepPoint::DkStepPoint(DkHandle handle) : rep_(std::in_place, handle) {}

DkStepPoint::DkStepPoint(const DkStepPoint& other) = default;
DkStepPoint& DkStepPoint::operator=(const DkStepPoint& other) = default;
DkStepPoint::~DkStepPoint() = default;

DkHandle DkStepPoint::GetHandle() const
{
    return rep_->handle;
}

DkStatement DkStepPoint::GetStatement() const
{
    const auto get = KernelOp<DkKopFn_StepPoint_GetStatement>(DkKop_StepPoint_GetStatement);
    DkHandle statement = 0;
    // If the operation is missing, the handle stays 0 and an empty statement is returned.
    if (get)
        get(rep_->handle, &statement);
    return DkStatement(statement);
}

namespace
{

// A query gives a count and a kernel list; the copy operation consumes the list into an
// array of handles the driver then owns one by one.
template <typename Item, typename Query, typename Copy>
DkStatus CollectHandles(Query query, Copy copy, std::vector<Item>& out)
{
    // The copy operation is checked before the query runs, so no kernel list is made that could
    // not be consumed.
    if (!copy)
        return DkFailedReported;
    uint32_t count = 0;
    void* list = nullptr;
    const DkStatus status = KernelStatus(query(&count, &list));
    if (status != DkOk)
        return status;
    // The query's count sizes the array the copy operation fills; with a count of 0 the handle
    // loop adds nothing.
    std::vector<DkHandle> handles(count);
    copy(list, handles.data());
    for (const DkHandle handle : handles)
        out.emplace_back(handle);
    return DkOk;
}

} // namespace

DkStatus LocationToStepPoints(const DkLocation& at, std::vector<DkStepPoint>& out)
{
    const auto query = KernelOp<DkKopFn_Source_LocationToStepPoints>(DkKop_Source_LocationToStepPoints);
    const auto copy = KernelOp<DkKopFn_Source_CopyStepPointList>(DkKop_Source_CopyStepPointList);
    // Only zone and address reach the kernel; the middle field is sent as 0.
    const DkLocation record{at.zone, 0, at.address};
    if (!query)
        return DkFailedReported;
    return CollectHandles<DkStepPoint>(
        [&](uint32_t* count, void** list) { return query(&record, count, list); }, copy, out);
}

DkStatus LocationToStatements(const DkLocation& at, std::vector<DkStatement>& out)
{
    const auto query = KernelOp<DkKopFn_Source_LocationToStatements>(DkKop_Source_LocationToStatements);
    const auto copy = KernelOp<DkKopFn_Source_CopyList>(DkKop_Source_CopyList);
    const DkLocation record{at.zone, 0, at.address};
    if (!query)
        return DkFailedReported;
    return CollectHandles<DkStatement>(
        [&](uint32_t* count, void** list) { return query(&record, count, list); }, copy, out);
}

DkStatus SourceToStatements(const DkSourcePosition& position, std::vector<DkStatement>& out)
{
    const auto query = KernelOp<DkKopFn_Source_SourceToStatements>(DkKop_Source_SourceToStatements);
    const auto copy = KernelOp<DkKopFn_Source_CopyList>(DkKop_Source_CopyList);
    // The record borrows the position's file text, which stays alive because position outlives the
    // call.
    const DkSourcePositionRecord record{position.GetLine(), position.GetColumn(), position.GetFile().c_str()};
    if (!query)
        return DkFailedReported;
    return CollectHandles<DkStatement>(
        [&](uint32_t* count, void** list) { return query(&record, count, list); }, copy, out);
}

uint32_t EnumerateCodeRanges(std::vector<DkCodeRange>& out)
{
    const auto enumerate = KernelOp<DkKopFn_Source_EnumerateFiles>(DkKop_Source_EnumerateFiles);
    // A missing operation appends nothing and answers the current size.
    if (!enumerate)
        return static_cast<uint32_t>(out.size());
    constexpr uint32_t kCapacity = 128;
    // The first call passes step 0 and no buffers and only yields a step; each later call fills
    // one range and yields the next step, and the loop ends at 0.
    uint32_t step = enumerate(0, nullptr, nullptr, nullptr, nullptr, 0);
    while (step != 0)
    {
        DkLocation start{};
        DkLocation end{};
        std::array<DkHandle, kCapacity> functions{};
        uint32_t count = 0;
        step = enumerate(step, &start, &end, functions.data(), &count, kCapacity);
        DkCodeRange range{DkLocation{start.zone, 0, start.address}, DkLocation{end.zone, 0, end.address}, {}};
        // The kernel fills at most the capacity it was given.
        for (uint32_t index = 0; index < count && index < kCapacity; ++index)
            range.functions.emplace_back(functions[index]);
        // The range filled by the call that returns 0 is still appended, so out grows by one range
        // for each call after the first.
        out.push_back(std::move(range));
    }
    return static_cast<uint32_t>(out.size());
}
