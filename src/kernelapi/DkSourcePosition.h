#pragma once
// Source positions {line, column, file} and ranges of them, as shared values.
#include "abi/DkRecords.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>

class DkSourcePosition
{
public:
    DkSourcePosition();
    DkSourcePosition(const std::string& file, uint32_t line, uint32_t column);
    // Copies the kernel's record; its text stays the caller's to hand back.
    static DkSourcePosition FromKernel(const DkSourcePositionRecord& record);
    // Copies the kernel's record and hands its file text back with String_Free.
    static DkSourcePosition TakeFromKernel(const DkSourcePositionRecord& record);
    DkSourcePosition(const DkSourcePosition& other);
    DkSourcePosition& operator=(const DkSourcePosition& other);
    ~DkSourcePosition();

    const std::string& GetFile() const;
    uint32_t GetLine() const;
    uint32_t GetColumn() const;

    bool operator==(const DkSourcePosition& other) const;
    bool operator!=(const DkSourcePosition& other) const;
    // Line first, then column; positions on the same line and column of different files are
    // ordered by file name, so that positions never merge as keys unless they are equal.
    bool operator<(const DkSourcePosition& other) const;
    bool operator<=(const DkSourcePosition& other) const;
    bool operator>(const DkSourcePosition& other) const;
    bool operator>=(const DkSourcePosition& other) const;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

class DkSourceRange
{
public:
    DkSourceRange();
    DkSourceRange(const DkSourcePosition& start, const DkSourcePosition& end);
    DkSourceRange(const DkSourceRange& other);
    DkSourceRange& operator=(const DkSourceRange& other);
    ~DkSourceRange();

    DkSourcePosition GetStart() const;
    DkSourcePosition GetEnd() const;
    std::string GetFile() const;
    // The text from start to end; the answer is the number of lines.
    uint32_t GetText(std::string& out) const;
    // The whole lines from the start's line to the end's.
    uint32_t GetLines(std::string& out) const;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

// Source text of lines (and columns, 1-based) of a file; the answer is the number of lines.
uint32_t GetSourceText_1(const std::string& file, uint32_t firstLine, uint32_t firstColumn, uint32_t lastLine,
                         uint32_t lastColumn, std::string& out);
uint32_t GetSourceText_2(const std::string& file, uint32_t firstLine, uint32_t lastLine, std::string& out);

// out takes the kernel's text even when the kernel reports failure.
bool ExpandPath(const std::string& path, std::string& out);
bool UnexpandPath(const std::string& path, const std::string& secondPath, std::string& out);
