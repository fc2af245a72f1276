#pragma once
// Keys of one section of a private-profile settings file (sections of key=value lines).
#include <map>
#include <string>
#include <utility>
#include <vector>

// The section's keys and values (blanks around them removed); empty when the file or the
// section is not there.
std::map<std::string, std::string> TdEtmReadSection(const std::string& path, const std::string& section);
// Writes the keys into the section in the order given, replacing their old lines and keeping
// every other line of the file; the file is replaced whole. False when it could not be written.
bool TdEtmWriteSection(const std::string& path, const std::string& section,
                       const std::vector<std::pair<std::string, std::string>>& keys);
