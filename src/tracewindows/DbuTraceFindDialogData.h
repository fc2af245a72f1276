#pragma once
// The find-in-trace settings the find dialog edits, and the search request built from them.
#include <cstdint>
#include <string>
#include <vector>

struct DbuTraceFindDialogData
{
    std::string findWhat;
    bool useRange = false;
    uint64_t rangeStart = 0; // inclusive code-address bounds
    uint64_t rangeEnd = 0;
    bool textSearch = true;
    int32_t searchColumn = -1; // -1: every column
    std::string columnName;
    bool matchCase = false;
    bool matchWord = false;
    std::vector<std::string> columns;       // offered in the dialog; not kept between finds
    std::vector<std::string> searchHistory; // newest first
};

struct TraceSearchRequest
{
    bool useRange = false;
    uint64_t rangeStart = 0;
    uint64_t rangeEnd = 0;
    bool textSearch = true;
    int32_t searchColumn = -1;
    bool matchCase = false;
    bool matchWord = false;
    std::string findWhat;

    static TraceSearchRequest From(const DbuTraceFindDialogData& data);
};
