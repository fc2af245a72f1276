/*
 * Turns the find dialog's settings into a search request and tests trace lines against it. From
 * copies only the searchable fields and leaves out the column name, the column list and the
 * history. TraceFindPattern escapes the text into a literal regular expression. TraceLineMatcher
 * compiles that expression once at construction, so Matches only runs searches. The last-used
 * settings live in a single function-local static.
 */
#include "tracewindows/DbuTraceFind.h"

#include <algorithm>
#include <cstring>

TraceSearchRequest TraceSearchRequest::From(const DbuTraceFindDialogData& data)
{
    TraceSearchRequest request;
    request.useRange = data.useRange;
    request.rangeStart = data.rangeStart;
    request.rangeEnd = data.rangeEnd;
    request.textSearch = data.textSearch;
    request.searchColumn = data.searchColumn;
    request.matchCase = data.matchCase;
    request.matchWord = data.matchWord;
    request.findWhat = data.findWhat;
    return request;
}

DbuTraceFindDialogData& TraceFindLastUsed()
{
    // Constructed on the first call; every caller gets the same object.
    static DbuTraceFindDialogData settings;
    return settings;
}

void TraceFindRememberText(std::vector<std::string>& history, const std::string& text)
{
    // An exact earlier copy is removed before the insert, which keeps entries unique; e.g.
    // {"b","a"} remembering "a" becomes {"a","b"}.
    if (const auto found = std::find(history.begin(), history.end(), text); found != history.end())
        history.erase(found);
    history.insert(history.begin(), text);
}

std::string TraceFindPattern(const std::string& findWhat, bool matchWord)
{
    // Each special character escaped on its own: a quoted span would end early at a "\E" in the
    // text itself.
    static constexpr const char* kSpecial = "\\^$.|?*+()[]{}";
    std::string pattern;
    pattern.reserve(findWhat.size() * 2 + 4);
    for (const char c : findWhat)
    {
        // The '\0' test is needed because strchr also finds the terminator when it is given a zero
        // byte, which would put a backslash before it.
        if (c != '\0' && std::strchr(kSpecial, c))
            pattern += '\\';
        pattern += c;
    }
    // \< and \> anchor the start and end of a word; e.g. "a.b" with matchWord becomes \<a\.b\>.
    return matchWord ? "\\<" + pattern + "\\>" : pattern;
}

// The search is case-insensitive unless matchCase is set; the Perl syntax is what the escaping
// above is written for.
TraceLineMatcher::TraceLineMatcher(const TraceSearchRequest& request)
    : request_(request),
      pattern_(TraceFindPattern(request.findWhat, request.matchWord),
               request.matchCase ? boost::regex::perl : boost::regex::perl | boost::regex::icase)
{
}

bool TraceLineMatcher::Matches(const std::vector<std::string>& cells, const TraceEntryRecord& record) const
{
    // The range is tested first and requires a code line whose address lies within both bounds,
    // inclusive; e.g. the range 1000..1fff rejects address 2000 and every non-code line.
    if (request_.useRange && !(record.isCode && request_.rangeStart <= record.location.address &&
                               record.location.address <= request_.rangeEnd))
        return false;
    // Without a text search the range alone decides, limited to item lines.
    if (!request_.textSearch)
        return record.isItemLine;
    if (request_.searchColumn >= 0)
    {
        const auto column = static_cast<size_t>(request_.searchColumn);
        // A column index past the end of the cells gives no match rather than an error.
        return column < cells.size() && boost::regex_search(cells[column], pattern_);
    }
    // One matching cell is enough; an empty cell list matches nothing.
    return std::any_of(cells.begin(), cells.end(),
                       [this](const std::string& cell) { return boost::regex_search(cell, pattern_); });
}
