#include "disasm/DbuKernelInstrInfoServices.h"

#include "disasm/TdDisasmServices.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkSourcePosition.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkZone.h"

DkZoneId DbuKernelInstrInfoServices::ZoneForAddress(bool flag, uint64_t address)
{
    return ::ZoneForAddress(flag, address).GetId();
}

int16_t DbuKernelInstrInfoServices::GetInstructionInfo(const DkLocation& location, DbuKernelInstruction& out)
{
    InstructionInfo info;
    const DkStatus status = ::GetInstructionInfo(location, info, GetStackContext(0));
    if (status != DkOk)
        return status;
    out.kind = info.kind;
    out.next = info.next;
    out.target = info.target;
    return DkOk;
}

uint32_t DbuKernelInstrInfoServices::GetInstructionClass(const DkLocation& location)
{
    return ::GetInstructionClass(location);
}

bool DbuKernelInstrInfoServices::IsExceptionEntryLocation(const DkLocation& location)
{
    return DisasmServices().IsExceptionEntryLocation(location);
}

bool DbuKernelInstrInfoServices::FunctionStartsAt(uint64_t address)
{
    FunctionStartQuery query;
    {
        std::lock_guard lock(mutex_);
        query = functionStarts_;
    }
    return query && query(address);
}

void DbuKernelInstrInfoServices::SetFunctionStartQuery(FunctionStartQuery query)
{
    std::lock_guard lock(mutex_);
    functionStarts_ = std::move(query);
}

bool DbuKernelInstrInfoServices::StatementTextAt(const DkLocation& location, std::string& text)
{
    std::vector<DkStepPoint> points;
    if (LocationToStepPoints(location, points) != DkOk || points.empty())
        return false;
    const DkStatement statement = points.front().GetStatement();
    if (statement.GetHandle() == 0 || statement.GetLocation() != location)
        return false;
    DkSourceRange range;
    if (!statement.GetSourceRange(range))
        return false;
    range.GetText(text);
    // A range that ends where the next line begins carries that line break; it ends no line of
    // its own.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return true;
}

int16_t DbuKernelInstrInfoServices::Disassemble(const DkLocation& location, const uint16_t (&options)[4],
                                                std::string& text)
{
    // The four values are the kernel's disassembly options word for word.
    const DkDisasmOptions kernelOptions{options[0], options[1], static_cast<uint8_t>(options[2] & 0xFF),
                                        static_cast<uint8_t>(options[2] >> 8), options[3]};
    DkLocation next{};
    return ::Disassemble(location, GetStackContext(0), kernelOptions, text, next);
}

std::string DbuKernelInstrInfoServices::LocationText(const DkLocation& location)
{
    return LocationToText(location);
}

void DbuKernelInstrInfoServices::ReadWord32(uint64_t address, uint32_t& word)
{
    uint32_t value = word;
    if (CurrentReadMemory32(DkLocation{0, 0, address}, 1, &value, 32, 0) == DkOk)
        word = value;
}

std::vector<DbuImageSection> DbuKernelInstrInfoServices::ImageSections()
{
    std::vector<ImageSectionInfo> kernelSections;
    GetImageSections(kernelSections);
    std::vector<DbuImageSection> sections;
    for (const ImageSectionInfo& section : kernelSections)
    {
        DbuImageSection& own = sections.emplace_back();
        own.name = section.name;
        for (const auto& [start, end] : section.ranges)
            own.ranges.emplace_back(start.address, end.address);
    }
    return sections;
}
