#pragma once
// Find in trace: the settings kept between finds, the pattern a search text becomes, and the
// test of one line against a request.
#include "trace/TraceEntryRecord.h"
#include "tracewindows/DbuTraceFindDialogData.h"

#include <boost/regex.hpp>

#include <string>
#include <vector>

// The last-used settings (UI thread only): copied into a fresh record before the dialog opens
// (without columns) and back after OK.
DbuTraceFindDialogData& TraceFindLastUsed();

// The search history after OK: the text moves (or is added) to the front, without duplicates.
void TraceFindRememberText(std::vector<std::string>& history, const std::string& text);

// The regular expression that finds the text literally (as a whole word with matchWord).
std::string TraceFindPattern(const std::string& findWhat, bool matchWord);

// A compiled request: whether a line with these cells and record matches. A search by address
// alone (no text) matches the items' own lines only, one per instruction: the source and
// instruction-information lines above an item lie at its address too, but they are not further
// instructions there.
class TraceLineMatcher
{
public:
    // Throws boost::regex_error when the pattern cannot be compiled.
    explicit TraceLineMatcher(const TraceSearchRequest& request);
    bool Matches(const std::vector<std::string>& cells, const TraceEntryRecord& record) const;

private:
    TraceSearchRequest request_;
    boost::regex pattern_;
};
