#pragma once
// Text of a source file between two positions, as the debugger shows a statement or a range.
#include <cstdint>
#include <optional>
#include <string>

class ImSourceText
{
public:
    // Lines and columns count from 0. A column of -1 takes whole lines: the first line from
    // its start, the last to its end. The last column itself is included. Lines end with '\n'
    // in the text whatever the file used. Nothing when the file cannot be read or the first
    // line lies past its end.
    static std::optional<std::string> Get(const std::string& path, int64_t firstLine, int64_t firstColumn,
                                          int64_t lastLine, int64_t lastColumn);
};
