#pragma once
// The host IDE's source driver, the component "SrcDriver": it keeps a mark in the source windows
// for every user breakpoint at a source position and moves the mark as the text is edited, so
// that a library can read back where its breakpoints now lie. Objects follow the framework's
// reference rules (UxTextEditor.h): a query adds a reference, the caller releases what it got.
#include "norfra/UxTextEditor.h"

#include <cstdint>

// The mark of one breakpoint.
class UxBreakpointMark : public UxUnknown
{
public:
    virtual void GetPosition(uint32_t& line, uint32_t& column) = 0;
    // The file, cut to `capacity` bytes with its terminator.
    virtual void GetFileName(char* buffer, uint32_t capacity) = 0;
    // The kernel id of the breakpoint the mark belongs to.
    virtual int32_t GetBreakpointId() = 0;

protected:
    ~UxBreakpointMark() = default;
};

// Hands out the marks one at a time.
class UxBreakpointMarkEnumerator : public UxUnknown
{
public:
    // Up to `count` marks (the caller releases each); 0 while it gave as many as asked, non-zero
    // once it has no more.
    virtual int32_t Next(uint32_t count, UxUnknown** items, uint32_t* fetched) = 0;

protected:
    ~UxBreakpointMarkEnumerator() = default;
};

class UxSourceDriver : public UxUnknown
{
public:
    // A new enumerator over the marks as they are now, which the caller releases.
    virtual UxUnknown* EnumerateBreakpointMarks() = 0;

protected:
    ~UxSourceDriver() = default;
};
