/*
 * Implements source positions and ranges as values that share one record through DkShared, plus
 * free functions that read source text and expand paths through the kernel. Positions copy the
 * file text into a std::string, so they outlive the kernel record they came from. Ranges hold two
 * positions and forward their still 1-based lines and columns to GetSourceText_1, which converts
 * them for the kernel.
 */
#include "kernelapi/DkSourcePosition.h"

#include "kernelapi/internal/DkKernelCall.h"

#include <array>

// The field order line, column, file must match the argument order of the constructor below,
// because the record is built from those arguments in that order.
struct DkSourcePosition::Rep
{
    uint32_t line = 0;
    uint32_t column = 0;
    std::string file;
};

DkSourcePosition::DkSourcePosition() : rep_(std::in_place) {}

DkSourcePosition::DkSourcePosition(const std::string& file, uint32_t line, uint32_t column)
    : rep_(std::in_place, line, column, file)
{
}

DkSourcePosition DkSourcePosition::FromKernel(const DkSourcePositionRecord& record)
{
    return DkSourcePosition(record.file ? record.file : "", record.line, record.column);
}

DkSourcePosition DkSourcePosition::TakeFromKernel(const DkSourcePositionRecord& record)
{
    // The position is copied before the text is handed back, so it never reads freed memory; the
    // const_cast is needed only because the record holds a const pointer.
    DkSourcePosition position(record.file ? record.file : "", record.line, record.column);
    // Kernel texts go back to the kernel, never to the driver's own allocator.
    if (record.file)
        TakeKernelText(const_cast<char*>(record.file));
    return position;
}

DkSourcePosition::DkSourcePosition(const DkSourcePosition& other) = default;
DkSourcePosition& DkSourcePosition::operator=(const DkSourcePosition& other) = default;
DkSourcePosition::~DkSourcePosition() = default;

const std::string& DkSourcePosition::GetFile() const
{
    return rep_->file;
}

uint32_t DkSourcePosition::GetLine() const
{
    return rep_->line;
}

uint32_t DkSourcePosition::GetColumn() const
{
    return rep_->column;
}

bool DkSourcePosition::operator==(const DkSourcePosition& other) const
{
    return rep_->file == other.rep_->file && rep_->line == other.rep_->line &&
           rep_->column == other.rep_->column;
}

bool DkSourcePosition::operator!=(const DkSourcePosition& other) const
{
    return !(*this == other);
}

bool DkSourcePosition::operator<(const DkSourcePosition& other) const
{
    if (rep_->line != other.rep_->line)
        return rep_->line < other.rep_->line;
    if (rep_->column != other.rep_->column)
        return rep_->column < other.rep_->column;
    return rep_->file < other.rep_->file;
}

// The other three comparisons are derived from operator< alone, so they stay consistent with it.
bool DkSourcePosition::operator<=(const DkSourcePosition& other) const
{
    return !(other < *this);
}

bool DkSourcePosition::operator>(const DkSourcePosition& other) const
{
    return other < *this;
}

bool DkSourcePosition::operator>=(const DkSourcePosition& other) const
{
    return !(*this < other);
}

struct DkSourceRange::Rep
{
    DkSourcePosition start;
    DkSourcePosition end;
};

DkSourceRange::DkSourceRange() : rep_(std::in_place) {}

DkSourceRange::DkSourceRange(const DkSourcePosition& start, const DkSourcePosition& end)
    : rep_(std::in_place, start, end)
{
}

DkSourceRange::DkSourceRange(const DkSourceRange& other) = default;
DkSourceRange& DkSourceRange::operator=(const DkSourceRange& other) = default;
DkSourceRange::~DkSourceRange() = default;

DkSourcePosition DkSourceRange::GetStart() const
{
    return rep_->start;
}

DkSourcePosition DkSourceRange::GetEnd() const
{
    return rep_->end;
}

// A range names only its start's file; the end's file is not consulted.
std::string DkSourceRange::GetFile() const
{
    return rep_->start.GetFile();
}

uint32_t DkSourceRange::GetText(std::string& out) const
{
    return GetSourceText_1(rep_->start.GetFile(), rep_->start.GetLine(), rep_->start.GetColumn(),
                           rep_->end.GetLine(), rep_->end.GetColumn(), out);
}

uint32_t DkSourceRange::GetLines(std::string& out) const
{
    return GetSourceText_2(rep_->start.GetFile(), rep_->start.GetLine(), rep_->end.GetLine(), out);
}

uint32_t GetSourceText_1(const std::string& file, uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine,
                         uint32_t lastColumn, std::string& out)
{
    // The kernel counts lines and columns from 0.
    if (const auto text = KernelOp<DkKopFn_Source_GetText>(DkKop_Source_GetText))
        out =
            TakeKernelText(text(file.c_str(), firstLine - 1, firstColumn - 1, lastLine - 1, lastColumn - 1));
    return lastLine - firstLine + 1;
}

uint32_t GetSourceText_2(const std::string& file, uint32_t firstLine, uint32_t lastLine, std::string& out)
{
    // Column 0 minus one asks for whole lines.
    return GetSourceText_1(file, firstLine, 0, lastLine, 0, out);
}

bool ExpandPath(const std::string& path, std::string& out)
{
    constexpr size_t kPathSize = 260;
    std::array<char, kPathSize> buffer{};
    const auto expand = KernelOp<DkKopFn_Path_Expand>(DkKop_Path_Expand);
    const bool expanded = expand && expand(path.c_str(), buffer.data()) != 0;
    // The forced terminator bounds the copy to 259 characters; with no operation, out becomes
    // empty and the answer is false.
    buffer.back() = '\0';
    out = buffer.data();
    return expanded;
}

bool UnexpandPath(const std::string& path, const std::string& secondPath, std::string& out)
{
    constexpr size_t kPathSize = 260;
    std::array<char, kPathSize> buffer{};
    const auto expand = KernelOp<DkKopFn_Path_Expand2>(DkKop_Path_Expand2);
    const bool expanded = expand && expand(path.c_str(), secondPath.c_str(), buffer.data()) != 0;
    buffer.back() = '\0';
    out = buffer.data();
    return expanded;
}
