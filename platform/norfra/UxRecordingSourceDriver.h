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
    // The marks in the file.
    size_t MarksIn(const std::string& file) const;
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

// The host's source editor as a command-line host drives it through the door: a recording source
// driver registered as "SrcDriver", and two host text commands (UxHostCommands.h) over it:
// "source.mark" with "ID LINE COLUMN FILE" places the mark of breakpoint ID where the editor
// shows it, unless it has one already (answers "placed" or "kept"); "source.edit" with
// "insert|delete LINE COUNT FILE" inserts COUNT lines before LINE or deletes COUNT lines from
// LINE on, moving the marks (answers how many marks of the file there are). Status 0, or 1 with
// the reason as the answer. Offered once, at the first call.
void UxOfferHostSourceDriver();
