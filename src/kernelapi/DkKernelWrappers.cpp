#include "kernelapi/DkKernelWrappers.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkNotifications.h"
#include "kernelapi/DkZone.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <algorithm>
#include <array>
#include <map>

namespace
{

// Buffer for a disassembly: 100 characters per instruction asked for, 1024 when none is.
uint32_t DisassemblySize(const DkDisasmOptions& options)
{
    return options.instructionCount == 0 ? 1024u : options.instructionCount * 100u;
}

} // namespace

uint32_t GetInstructionClass(const DkLocation& at)
{
    const auto get = KernelOp<DkKopFn_Disasm_GetInstructionClass>(DkKop_Disasm_GetInstructionClass);
    const DkLocation record = LocationRecord(at);
    const int32_t instructionClass = get ? get(&record) : 0;
    return instructionClass >= 1 && instructionClass <= 14 ? static_cast<uint32_t>(instructionClass) : 0;
}

int32_t GetInstructionAlignment(const DkLocation& at)
{
    const auto get = KernelOp<DkKopFn_Disasm_GetInstructionAlignment>(DkKop_Disasm_GetInstructionAlignment);
    const DkLocation record = LocationRecord(at);
    return get ? get(&record) : 0;
}

DkStatus GetInstructionInfo(const DkLocation& at, InstructionInfo& out, const DkContext& context)
{
    const auto get = KernelOp<DkKopFn_Disasm_GetInstructionInfo>(DkKop_Disasm_GetInstructionInfo);
    if (!get)
        return DkFailedReported;
    const DkLocation record = LocationRecord(at);
    DkInstructionInfoRecord info{};
    const DkStatus status = KernelStatus(get(context.GetHandle(), &record, &info));
    if (status != DkOk)
        return status;
    AssignLocation(out.next, info.next);
    if (info.kind <= 5)
    {
        out.kind = info.kind;
        if (info.kind >= 1 && info.kind <= 4)
            AssignLocation(out.target, info.target);
    }
    else
        out.kind = info.kind == 7 ? 6 : 7;
    return DkOk;
}

namespace
{

template <typename Fn, typename Handle>
DkStatus DisassembleWith(DkKernelOp index, const DkLocation& at, Handle contextOrValue,
                         const DkDisasmOptions& options, std::string& text, DkLocation& next)
{
    const auto disassemble = KernelOp<Fn>(index);
    const uint32_t size = DisassemblySize(options);
    std::vector<char> buffer(size, '\0');
    const DkLocation record = LocationRecord(at);
    DkLocation nextRecord{};
    const DkDisasmOptions copy{options.option0, options.option1, options.option2, 0,
                               options.instructionCount};
    const DkStatus status =
        disassemble
            ? KernelStatus(disassemble(&record, contextOrValue, &copy, buffer.data(), size, &nextRecord))
            : DkStatus{DkFailedReported};
    buffer.back() = '\0';
    text = buffer.data();
    AssignLocation(next, nextRecord);
    return status;
}

} // namespace

DkStatus Disassemble(const DkLocation& at, const DkContext& context, const DkDisasmOptions& options,
                     std::string& text, DkLocation& next)
{
    return DisassembleWith<DkKopFn_Disasm_Disassemble>(DkKop_Disasm_Disassemble, at, context.GetHandle(),
                                                       options, text, next);
}

DkStatus DisassembleBuf(const DkLocation& at, uint32_t value, const DkDisasmOptions& options,
                        std::string& text, DkLocation& next)
{
    return DisassembleWith<DkKopFn_Disasm_DisassembleBuf>(DkKop_Disasm_DisassembleBuf, at, value, options,
                                                          text, next);
}

DkStatus Assemble(const std::string& text, const DkLocation& at, const DkContext& context, DkLocation& result)
{
    const auto assemble = KernelOp<DkKopFn_Disasm_Assemble>(DkKop_Disasm_Assemble);
    if (!assemble)
        return DkFailedReported;
    const DkLocation record = LocationRecord(at);
    DkLocation answer{};
    const DkStatus status = KernelStatus(assemble(text.c_str(), &record, context.GetHandle(), &answer));
    if (status == DkOk)
        AssignLocation(result, answer);
    return status;
}

void CallDisasmOp374(const std::vector<uint64_t>& items)
{
    if (const auto op = KernelOp<DkKopFn_Disasm_Op374>(DkKop_Disasm_Op374))
    {
        const std::vector<uint64_t> copy = items;
        op(static_cast<uint32_t>(copy.size()), copy.data());
    }
}

void GetLocationRange(const DkLocation& at, DkLocation& from, DkLocation& to)
{
    const auto range = KernelOp<DkKopFn_Location_GetRange>(DkKop_Location_GetRange);
    if (!range)
        return;
    const DkLocation record = LocationRecord(at);
    DkLocation first{};
    DkLocation last{};
    range(&record, &first, &last);
    AssignLocation(from, first);
    AssignLocation(to, last);
}

uint32_t GetImageSections(std::vector<ImageSectionInfo>& out)
{
    const auto first = KernelOp<DkKopFn_Image_FirstSection>(DkKop_Image_FirstSection);
    const auto next = KernelOp<DkKopFn_Image_NextSection>(DkKop_Image_NextSection);
    std::map<std::string, ImageSectionInfo> byName;
    uint32_t iterator = first ? first() : 0;
    while (iterator != 0 && next)
    {
        // The kernel is given no size for the name; section names are short.
        std::array<char, 1024> name{};
        DkLocation start{};
        DkLocation end{};
        uint32_t extra = 0;
        iterator = next(iterator, name.data(), &start, &end, &extra);
        name.back() = '\0';
        ImageSectionInfo& section = byName[name.data()];
        section.name = name.data();
        section.ranges.emplace_back(LocationRecord(start), LocationRecord(end));
        section.extra = extra;
    }
    out.clear();
    for (auto& [name, section] : byName)
        out.push_back(std::move(section));
    return static_cast<uint32_t>(out.size());
}

uint32_t GetImageSegments(uint32_t image, std::vector<ImageSegment>& out)
{
    const auto segment = KernelOp<DkKopFn_Image_GetSegment>(DkKop_Image_GetSegment);
    if (!segment)
        return static_cast<uint32_t>(out.size());
    uint32_t index = 0;
    for (uint32_t size = segment(image, 0, nullptr, nullptr); size != 0;
         size = segment(image, ++index, nullptr, nullptr))
    {
        ImageSegment item;
        item.bytes.resize(size);
        DkLocation record{};
        segment(image, index, &record, item.bytes.data());
        item.location = LocationRecord(record);
        out.push_back(std::move(item));
    }
    return static_cast<uint32_t>(out.size());
}

DkStatus GetSettingsFileName(std::string& out)
{
    const auto get = KernelOp<DkKopFn_Session_GetSettingsFile>(DkKop_Session_GetSettingsFile);
    const char* file = get ? get() : nullptr;
    if (!file)
        return DkFailedReported;
    out = file;
    return DkOk;
}

DkStatus CallSessionOp544(uint32_t a, uint32_t b, std::string& out)
{
    const auto op = KernelOp<DkKopFn_Session_Op544>(DkKop_Session_Op544);
    if (!op)
        return DkFailedReported;
    char* text = nullptr;
    const DkStatus status = KernelStatus(op(a, b, &text));
    if (status == DkOk)
        out = TakeKernelText(text);
    return status;
}

DkStatus RefreshZoneTable()
{
    LoadZoneTable();
    return DkOk;
}

void CallSessionOp178(bool flag)
{
    if (const auto op = KernelOp<DkKopFn_Session_Op178>(DkKop_Session_Op178))
        op(flag ? 1 : 0);
}

DkStatus DownloadLoad(uint32_t a, bool notify)
{
    const auto load = KernelOp<DkKopFn_Download_Load>(DkKop_Download_Load);
    if (!load)
        return DkFailedReported;
    const DkStatus status = KernelStatus(load(a));
    if (status == DkOk && notify)
        if (const auto send = KernelOp<DkKopFn_Notify_Send>(DkKop_Notify_Send))
            send(6);
    return status;
}

DkStatus CallDownloadOpC8(const std::string& file, const uint8_t* flags, uint32_t* handle)
{
    const auto download = KernelOp<DkKopFn_Download_OpC8>(DkKop_Download_OpC8);
    if (!download)
        return DkFailedReported;
    DkDownloadFlags record{{1, 1, 0, 0, 0}};
    if (flags)
        std::copy(flags, flags + 4, record.bytes);
    // The kernel writes the handle whether or not the caller wants it.
    uint32_t unwanted = 0;
    return KernelStatus(download(file.c_str(), &record, handle ? handle : &unwanted));
}

DkStatus CallDownloadOpDC(const std::string& file, uint32_t second, uint32_t third, bool flag,
                          uint32_t* handle)
{
    const auto load = KernelOp<DkKopFn_Download_OpDC>(DkKop_Download_OpDC);
    if (!load)
        return DkFailedReported;
    const DkDownloadFlags record{{0, 0, 0, static_cast<uint8_t>(flag ? 0 : 1), 0}};
    uint32_t unwanted = 0;
    return KernelStatus(load(file.c_str(), second, third, &record, handle ? handle : &unwanted));
}

DkStatus CallDownloadOpDC2(const std::string& file, uint32_t* handle)
{
    const auto load = KernelOp<DkKopFn_Download_OpDC>(DkKop_Download_OpDC);
    if (!load)
        return DkFailedReported;
    const DkDownloadFlags record{{0, 0, 1, 1, 1}};
    uint32_t unwanted = 0;
    return KernelStatus(load(file.c_str(), 0, 0, &record, handle ? handle : &unwanted));
}

DkStatus CallDownloadOpC4(const std::string& source, const std::string& simpleCodeFile)
{
    const auto convert = KernelOp<DkKopFn_Download_OpC4>(DkKop_Download_OpC4);
    return convert ? KernelStatus(convert(source.c_str(), simpleCodeFile.c_str(), 0))
                   : DkStatus{DkFailedReported};
}

DkStatus ActivateLoad(uint32_t handle)
{
    const auto activate = KernelOp<DkKopFn_Download_Load>(DkKop_Download_Load);
    return activate ? KernelStatus(activate(handle)) : DkStatus{DkFailedReported};
}

DkStatus CallDownloadOpCC(uint32_t handle)
{
    const auto unload = KernelOp<DkKopFn_Download_OpCC>(DkKop_Download_OpCC);
    return unload ? KernelStatus(unload(handle)) : DkStatus{DkFailedReported};
}

void GetKernelList36(std::vector<uint32_t>& out, uint32_t capacity)
{
    std::vector<uint32_t> values(capacity);
    const auto get = KernelOp<DkKopFn_Kernel_GetList36>(DkKop_Kernel_GetList36);
    const int32_t filled = get ? get(values.data(), capacity) : 0;
    // The kernel cannot have filled more than it was given room for.
    const uint32_t count = filled <= 0 ? 0 : std::min(static_cast<uint32_t>(filled), capacity);
    out.assign(values.begin(), values.begin() + count);
}

BusyScope::BusyScope()
{
    if (const auto busy = KernelOp<DkKopFn_Session_SetBusy>(DkKop_Session_SetBusy))
        busy(1);
}

BusyScope::~BusyScope()
{
    if (const auto busy = KernelOp<DkKopFn_Session_SetBusy>(DkKop_Session_SetBusy))
        busy(0);
}
