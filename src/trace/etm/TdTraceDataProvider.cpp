#include "trace/etm/TdTraceDataProvider.h"

#include "driver/TdInterruptTarget.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernelWrappers.h"

int32_t TdTraceDataProvider::GetItemCallKind(int32_t index)
{
    DkLocation location{};
    bool notCode = true;
    if (!GetEntry(index, &location, nullptr, &notCode, nullptr) || notCode)
        return kTraceNotCode;
    if (IsExceptionEntryLocation(location))
        return kTraceExceptionEntry;
    InstructionInfo info;
    if (GetInstructionInfo(location, info, GetStackContext(0)) != 0 || info.kind > 7)
        return kTraceNotCode;
    switch (info.kind)
    {
    case 3:
    case 4:
    case 5:
        return kTraceCall;
    case 6:
        return kTraceReturn;
    default:
        return kTraceOther;
    }
}

DkSymbol TdTraceDataProvider::FindFunctionSymbol(const DkLocation& location)
{
    DkLocation thumb = location;
    if (thumb.address >= 32)
        thumb.address |= 1;
    return DbuTraceDataProvider2::FindFunctionSymbol(thumb);
}
