#pragma once
// One section of a private-profile settings file (sections of key=value lines), as the trace
// engines keep their settings in the per-project settings file.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The section's keys and values (blanks around them removed; the first line of a key counts);
// empty when the file or the section is not there.
std::map<std::string, std::string> TdReadProfileSection(const std::string& path, const std::string& section);

enum class TdProfileKeyPlacement
{
    // The keys are written together at the end of the section, in the order given.
    SectionEnd,
    // A key already in the section is written where it stands; new keys go to the section's end.
    InPlace,
};

// Writes the keys into the section, replacing their old lines and keeping every other line of
// the file; a missing section is added at the end. The file is replaced whole. False when it
// could not be written.
bool TdWriteProfileSection(const std::string& path, const std::string& section,
                           const std::vector<std::pair<std::string, std::string>>& keys,
                           TdProfileKeyPlacement placement);

// Values kept as hexadecimal numbers: written "0x%08X", read only whole with the prefix.
std::string TdProfileHex(uint32_t value);
bool TdProfileParseHex(const std::string& text, uint32_t& value);
