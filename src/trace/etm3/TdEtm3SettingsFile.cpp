/*
 * Reads and writes three trace settings as "key=0x…" lines in one bracketed section of an
 * INI-style text file. Loading walks the lines while tracking the current section and takes only
 * recognised keys whose values parse. Saving rebuilds the whole file in memory. It replaces known
 * keys inside the section, appends the missing ones at the section's end, and adds the section
 * when absent. It then writes through a GeFileReplacer temporary file that is committed at the
 * end.
 */
#include "trace/etm3/TdEtm3SettingsFile.h"

#include "runtime/GeFileReplacer.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kTraceBufferSize = "TraceBufferSize";
constexpr const char* kStallIfFifoFull = "TraceStallIfFIFOFull";
constexpr const char* kTracePortSize = "TracePortSize";

std::string Trimmed(const std::string& text)
{
    // Carriage returns are trimmed too, so lines of CRLF files still match. An all-blank line
    // yields an empty string.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool IsSectionLine(const std::string& line, std::string& name)
{
    const std::string trimmed = Trimmed(line);
    // "[]" passes the size check and yields an empty section name.
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    name = trimmed.substr(1, trimmed.size() - 2);
    return true;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value)
{
    // Only the first '=' splits, so a value may itself contain '='. Both sides are trimmed.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return false;
    key = Trimmed(line.substr(0, equals));
    value = Trimmed(line.substr(equals + 1));
    return true;
}

// Values are written "0x%08lX" and read as hexadecimal with the prefix.
bool ParseHex(const std::string& text, uint32_t& value)
{
    unsigned long parsed = 0;
    int consumed = 0;
    // The literal lowercase "0x" prefix is required. %n must have consumed the whole text, so
    // "0x10" gives 16 but "0x10 junk" or "0X10" fails.
    if (std::sscanf(text.c_str(), "0x%lx%n", &parsed, &consumed) != 1 ||
        consumed != static_cast<int>(text.size()))
        return false;
    // Parsed values wider than 32 bits keep only their low 32 bits.
    value = static_cast<uint32_t>(parsed);
    return true;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    // A file that cannot be opened gives no lines. Loading then leaves every value unchanged, and
    // saving writes just the section and its three keys.
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

} // namespace

void TdEtm3LoadSettings(const std::string& path, const std::string& section, TdEtm3SettingsValues& values)
{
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
        std::string text;
        if (current != section || !KeyOf(line, key, text))
            continue;
        uint32_t parsed = 0;
        // A value that does not parse is skipped and leaves the field as it was. When a key is
        // repeated in the section, the last valid line wins.
        if (!ParseHex(text, parsed))
            continue;
        if (key == kTraceBufferSize)
            values.traceBufferSize = parsed;
        else if (key == kStallIfFifoFull)
            values.stallIfFifoFull = parsed;
        else if (key == kTracePortSize)
            values.tracePortSize = parsed;
    }
}

bool TdEtm3SaveSettings(const std::string& path, const std::string& section,
                        const TdEtm3SettingsValues& values)
{
    // This order is the order in which missing keys are appended.
    const std::array<std::pair<const char*, uint32_t>, 3> keys = {{{kTraceBufferSize, values.traceBufferSize},
                                                                   {kStallIfFifoFull, values.stallIfFifoFull},
                                                                   {kTracePortSize, values.tracePortSize}}};
    auto keyLine = [](const char* key, uint32_t value)
    {
        char text[64];
        // For example, TracePortSize 4 is written "TracePortSize=0x00000004", which ParseHex reads
        // back.
        std::snprintf(text, sizeof text, "%s=0x%08" PRIX32, key, value);
        return std::string(text);
    };

    std::vector<std::string> out;
    // Each flag records whether its key's line is already in the output. The first occurrence of a
    // key in the section is replaced, and any later duplicates are dropped.
    std::array<bool, 3> written{};
    std::string current;
    bool seenSection = false;
    auto flushMissing = [&]()
    {
        for (size_t index = 0; index < keys.size(); ++index)
            if (!written[index])
            {
                out.push_back(keyLine(keys[index].first, keys[index].second));
                written[index] = true;
            }
    };
    for (const std::string& line : ReadLines(path))
    {
        std::string name;
        if (IsSectionLine(line, name))
        {
            // On leaving the section, its missing keys are emitted before the next header, so they
            // end up at the section's end.
            if (current == section && seenSection)
                flushMissing();
            current = name;
            seenSection = seenSection || name == section;
            out.push_back(line);
            continue;
        }
        std::string key;
        std::string text;
        if (current == section && KeyOf(line, key, text))
        {
            bool replaced = false;
            for (size_t index = 0; index < keys.size(); ++index)
                if (key == keys[index].first)
                {
                    if (!written[index])
                        out.push_back(keyLine(keys[index].first, keys[index].second));
                    written[index] = true;
                    replaced = true;
                }
            if (replaced)
                continue;
        }
        out.push_back(line);
    }
    // A file that never had the section gets its header at the end. A file that ends inside the
    // section gets the missing keys after its last line.
    if (!seenSection)
        out.push_back("[" + section + "]");
    if (!seenSection || current == section)
        flushMissing();

    GeFileReplacer replacer(path);
    if (!replacer.Create())
        return false;
    {
        std::ofstream file(replacer.TempName(), std::ios::trunc);
        for (const std::string& line : out)
            file << line << '\n';
        // A failed write discards the temporary file and reports failure; only Commit's result
        // decides success otherwise.
        if (!file.flush())
        {
            replacer.Discard();
            return false;
        }
    }
    return replacer.Commit();
}
