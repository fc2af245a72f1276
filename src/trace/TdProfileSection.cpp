/*
 * Reads and rewrites one section of an INI-style file line by line: a bracketed line starts a
 * section, and a line with '=' inside the wanted section is a key. Reading keeps the first value
 * of a repeated key, because emplace ignores later ones. Writing rebuilds the whole file in
 * memory, drops the section's old lines of the given keys, places the new lines by the placement
 * rule and replaces the file through a temporary.
 */
#include "trace/TdProfileSection.h"

#include "runtime/GeFileReplacer.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace
{

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool IsSectionLine(const std::string& line, std::string& name)
{
    const std::string trimmed = Trimmed(line);
    // Two characters at least, so "[]" is a section with an empty name and a lone "[" is an
    // ordinary line.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = Trimmed(line.substr(0, equals));
    value = Trimmed(line.substr(equals + 1));
    return true;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be opened yields no lines: reading then returns an empty map, and writing
    // produces only the section with its keys.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

} // namespace

std::map<std::string, std::string> TdReadProfileSection(const std::string& path, const std::string& section)
{
    std::map<std::string, std::string> keys;
    std::string current;
    for (const std::string& line : ReadLines(path))
    {
        std::string name;
        if (IsSectionLine(line, name))
        {
            current = name;
            continue;
        }
        std::string key;
        std::string value;
        if (current == section && KeyOf(line, key, value))
            keys.emplace(key, value);
    }
    return keys;
}

bool TdWriteProfileSection(const std::string& path, const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& keys,
                           TdProfileKeyPlacement placement)
{
    std::vector<std::string> out;
    std::vector<bool> written(keys.size(), false);
    auto write = [&](size_t index)
    {
        out.push_back(keys[index].first + "=" + keys[index].second);
        written[index] = true;
    };
    auto writeMissing = [&]()
    {
        for (size_t index = 0; index < keys.size(); ++index)
            if (!written[index])
                write(index);
    };

    std::string current;
    bool seen = false;
    for (const std::string& line : ReadLines(path))
    {
        std::string name;
        if (IsSectionLine(line, name))
        {
            // Leaving the section: what it did not hold goes at its end.
            if (current == section)
                writeMissing();
            // If the section occurs more than once, missing keys go at the end of its first
            // occurrence; later occurrences find them all marked written.
            current = name;
            seen = seen || name == section;
            out.push_back(line);
            continue;
        }
        std::string key;
        std::string value;
        if (current == section && KeyOf(line, key, value))
        {
            size_t index = 0;
            while (index < keys.size() && keys[index].first != key)
                ++index;
            if (index < keys.size())
            {
                // Under SectionEnd, and for a repeated key, the old line is dropped and the key
                // waits for writeMissing. For example, with keys a and b and an existing line b=1,
                // b is written where that line stood under InPlace, but at the section's end under
                // SectionEnd.
                if (placement == TdProfileKeyPlacement::InPlace && !written[index])
                    write(index);
                continue;
            }
        }
        out.push_back(line);
    }
    // When the file ends inside the section, or the section was just added, its missing keys go
    // last in the file.
    if (!seen)
        out.push_back("[" + section + "]");
    writeMissing();

    GeFileReplacer replacer(path);
    if (!replacer.Create())
        return false;
    {
        std::ofstream file(replacer.TempName(), std::ios::trunc);
        for (const std::string& line : out)
            file << line << '\n';
        // A failed flush discards the temporary and reports failure without committing.
        if (!file.flush())
        {
            replacer.Discard();
            return false;
        }
    }
    return replacer.Commit();
}

std::string TdProfileHex(uint32_t value)
{
    char text[16];
    // For example, 255 becomes 0x000000FF.
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

bool TdProfileParseHex(const std::string& text, uint32_t& value)
{
    unsigned long parsed = 0;
    int consumed = 0;
    // %n records how many characters were read, so trailing text such as "0x1g" fails, as does a
    // missing or uppercase prefix.
    if (std::sscanf(text.c_str(), "0x%lx%n", &parsed, &consumed) != 1 ||
        consumed != static_cast<int>(text.size()))
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}
