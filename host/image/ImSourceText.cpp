/*
 * Reads the file line by line up to the last requested line, cuts the first and last lines at
 * their columns, and joins the kept parts with '\n'.
 */
#include "image/ImSourceText.h"

#include <fstream>
#include <vector>

std::optional<std::string> ImSourceText::Get(const std::string& path, int64_t firstLine, int64_t firstColumn,
                                             int64_t lastLine, int64_t lastColumn)
{
    if (firstLine < 0 || lastLine < firstLine)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string text;
    std::string line;
    int64_t number = 0;
    bool reached = false;
    while (number <= lastLine && std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (number >= firstLine)
        {
            reached = true;
            size_t from = 0;
            size_t to = line.size();
            if (number == firstLine && firstColumn >= 0)
                from = std::min(line.size(), static_cast<size_t>(firstColumn));
            if (number == lastLine && lastColumn >= 0)
                to = std::min(line.size(), static_cast<size_t>(lastColumn) + 1);
            if (to > from)
                text.append(line, from, to - from);
            if (number != lastLine || lastColumn < 0)
                text += '\n';
        }
        ++number;
    }
    if (!reached)
        return std::nullopt;
    return text;
}
