#pragma once
// A source driver for tests and command-line hosts: breakpoint marks placed by the host, moved
// as an editor moves them when lines are inserted or deleted, and a count of the references it
// handed out and got back. Register it as the "SrcDriver" component to put it in the host.
#include "norfra/UxSourceDriver.h"

#include <memory>
#include <string>
#include <vector>

class UxRecordingSourceDriver final : public UxSourceDriver
{
public:
    UxRecordingSourceDriver();
    ~UxRecordingSourceDriver();
    UxRecordingSourceDriver(const UxRecordingSourceDriver&) = delete;
    UxRecordingSourceDriver& operator=(const UxRecordingSourceDriver&) = delete;

    void* QueryInterface(UxInterfaceId id) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    UxUnknown* EnumerateBreakpointMarks() override;

    // Places (or moves) the mark of a breakpoint.
    void SetMark(int32_t breakpointId, const std::string& file, uint32_t line, uint32_t column);
    void RemoveMark(int32_t breakpointId);
    // `count` lines inserted before `line` of the file: the marks on it and below move down.
    void InsertLines(const std::string& file, uint32_t line, uint32_t count);
    // `count` lines deleted from `line` on: the marks below move up, those in the lines deleted
    // to the first line after them, which is now `line`.
    void DeleteLines(const std::string& file, uint32_t line, uint32_t count);
    // The mark's place, as "FILE:LINE:COLUMN"; empty when the breakpoint has none.
    std::string MarkOf(int32_t breakpointId) const;
    // References handed out (by queries, enumerations and the enumerator) and not yet given back.
    int32_t References() const { return references_; }

private:
    class Mark;
    class Enumerator;
    friend class Mark;
    friend class Enumerator;

    std::vector<std::unique_ptr<Mark>> marks_;
    int32_t references_ = 0;
};
