/*
 * Copies the kernel's register information records into owned DkRegisterInfo values and wraps the
 * kernel's register queries. Each query fetches its kernel operation and answers DkFailedReported
 * or a neutral value when the operation is missing. Otherwise it fills a zeroed record and
 * converts it with FromRecord only when the kernel reports success.
 */
#include "kernelapi/DkRegisterInfo.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <array>

DkRegisterInfo::DkRegisterInfo() : location(MakeLocation()), secondLocation(MakeLocation()) {}

DkRegisterInfo DkRegisterInfo::FromRecord(const DkRegisterInfoRecord& record)
{
    DkRegisterInfo info;
    // A null kernel text becomes an empty string, so the copy never holds a null pointer.
    info.name = record.name ? record.name : "";
    info.text = record.secondText ? record.secondText : "";
    AssignLocation(info.location, record.firstLocation);
    AssignLocation(info.secondLocation, record.secondLocation);
    info.number0 = record.number0;
    info.number1 = record.number1;
    info.number2 = record.number2;
    info.flag0 = record.flag0;
    info.flag1 = record.flag1;
    info.flag2 = record.flag2;
    // Runs over the driver's four entries, renaming value32 and value64 to value and wide.
    for (size_t index = 0; index < info.entries.size(); ++index)
        info.entries[index] = {record.entries[index].tag, record.entries[index].value32,
                               record.entries[index].value64};
    info.extraText = record.thirdText ? record.thirdText : "";
    return info;
}

DkStatus FindRegisterInfo(const std::string& name, DkRegisterInfo& out, bool flag)
{
    const auto find = KernelOp<DkKopFn_Register_FindByName>(DkKop_Register_FindByName);
    if (!find)
        return DkFailedReported;
    // Zero-initialised, so any field the kernel leaves untouched reads as 0.
    DkRegisterInfoRecord record{};
    const DkStatus status = KernelStatus(find(name.c_str(), &record, flag ? 1 : 0));
    if (status == DkOk)
        out = DkRegisterInfo::FromRecord(record);
    return status;
}

bool FindRegisterLocation(const std::string& name, DkLocation& out)
{
    const auto find = KernelOp<DkKopFn_Register_FindByName>(DkKop_Register_FindByName);
    if (!find)
        return false;
    DkRegisterInfoRecord record{};
    // A missing operation and a kernel failure both answer false, and out changes only on success.
    if (KernelStatus(find(name.c_str(), &record, 1)) != DkOk)
        return false;
    AssignLocation(out, record.firstLocation);
    return true;
}

DkStatus GetRegisterInfo(uint32_t index, DkRegisterInfo& out)
{
    const auto get = KernelOp<DkKopFn_Register_GetInfo>(DkKop_Register_GetInfo);
    if (!get)
        return DkFailedReported;
    DkRegisterInfoRecord record{};
    const DkStatus status = KernelStatus(get(index, &record));
    if (status == DkOk)
        out = DkRegisterInfo::FromRecord(record);
    return status;
}

DkStatus FindRegisterInfoAt(const DkLocation& at, DkRegisterInfo& out)
{
    const auto find = KernelOp<DkKopFn_Register_FindByLocation>(DkKop_Register_FindByLocation);
    if (!find)
        return DkFailedReported;
    // Only zone and address are passed to the kernel; the middle field is sent as 0.
    const DkLocation where{at.zone, 0, at.address};
    DkRegisterInfoRecord record{};
    const DkStatus status = KernelStatus(find(&where, &record));
    if (status == DkOk)
        out = DkRegisterInfo::FromRecord(record);
    return status;
}

uint32_t GetRegisterCount()
{
    const auto count = KernelOp<DkKopFn_Register_GetCount>(DkKop_Register_GetCount);
    // A missing operation counts as 0 registers.
    return count ? static_cast<uint32_t>(count()) : 0;
}

uint32_t CallRegisterQuery()
{
    const auto query = KernelOp<DkKopFn_Register_Op150>(DkKop_Register_Op150);
    return query ? static_cast<uint32_t>(query()) : 0;
}

void GetRegisterText(uint32_t first, std::string& out, uint32_t second)
{
    constexpr uint32_t kTextSize = 512;
    std::array<char, kTextSize> buffer{};
    if (const auto text = KernelOp<DkKopFn_Register_Op154>(DkKop_Register_Op154))
        text(first, kTextSize, buffer.data(), second);
    // Forcing the last byte to 0 bounds the copy even when the kernel fills all 512 bytes, so out
    // holds at most 511 characters; with no operation out becomes empty.
    buffer.back() = '\0';
    out = buffer.data();
}
