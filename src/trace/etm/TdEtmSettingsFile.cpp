/*
 * Reads and rewrites one section of a file of [section] lines and key=value lines. Both directions
 * split the file into lines and track the current section from bracket lines. Both take keys and
 * values with spaces, tabs and carriage returns trimmed. Writing keeps every line except the
 * section's old lines for the given keys. It puts the new keys where the section first ends, or
 * adds the section at the end, and writes the result through a file replacer.
 */
#include "trace/etm/TdEtmSettingsFile.h"

#include "runtime/GeFileReplacer.h"

#include <fstream>
#include <set>

namespace
{

std::string Trimmed(const std::string& text)
{
    // All-blank text yields an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool IsSectionLine(const std::string& line, std::string& name)
{
    const std::string trimmed = Trimmed(line);
    // After trimming, the line needs both brackets, so "[]" is a section with an empty name.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    // Splits at the first '=' only; "a=b=c" gives key "a" and value "b=c". "=x" gives an empty
    // key.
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
    // A file that cannot be opened yields no lines, like an empty file.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

} // namespace

std::map<std::string, std::string> TdEtmReadSection(const std::string& path, const std::string& section)
{
    std::map<std::string, std::string> keys;
    // Lines before any section line belong to the section with the empty name.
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
        // emplace keeps the first value when a key repeats within the section.
        if (current == section && KeyOf(line, key, value))
            keys.emplace(key, value);
    }
    return keys;
}

bool TdEtmWriteSection(const std::string& path, const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::set<std::string> names;
    for (const auto& [key, value] : keys)
        names.insert(key);
    auto appendKeys = [&](std::vector<std::string>& out)
    {
        for (const auto& [key, value] : keys)
            out.push_back(key + "=" + value);
    };

    std::vector<std::string> out;
    std::string current;
    bool written = false;
    for (const std::string& line : ReadLines(path))
    {
        std::string name;
        if (IsSectionLine(line, name))
        {
            // The new keys go just before the next section line, and only after the section's
            // first appearance.
            if (current == section && !written)
            {
                appendKeys(out);
                written = true;
            }
            current = name;
            out.push_back(line);
            continue;
        }
        std::string key;
        std::string value;
        // Old lines for the written keys are dropped in every appearance of the section.
        if (current == section && KeyOf(line, key, value) && names.count(key) != 0)
            continue;
        out.push_back(line);
    }
    if (!written)
    {
        // If the file ended inside the section, its header is already there; otherwise a new
        // header is added.
        if (current != section)
            out.push_back("[" + section + "]");
        appendKeys(out);
    }

    GeFileReplacer replacer(path);
    if (!replacer.Create())
        return false;
    {
        std::ofstream file(replacer.TempName(), std::ios::trunc);
        for (const std::string& line : out)
            file << line << '\n';
        // On a failed flush the temporary file is discarded and false is returned before any
        // commit.
        if (!file.flush())
        {
            replacer.Discard();
            return false;
        }
    }
    return replacer.Commit();
}
