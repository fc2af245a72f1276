#pragma once
// The ETMv3 engine's settings in the per-project settings file: a private-profile file of
// sections and key=value lines, in the section of the driver.
#include <cstdint>
#include <string>

struct TdEtm3SettingsValues
{
    uint32_t traceBufferSize = 0;
    uint32_t stallIfFifoFull = 0;
    uint32_t tracePortSize = 0;
};

// Reads the three keys; a key that is missing or does not parse keeps its value.
void TdEtm3LoadSettings(const std::string& path, const std::string& section, TdEtm3SettingsValues& values);
// Writes the three keys into the section, keeping every other line of the file; the file is
// replaced whole. False when it could not be written.
bool TdEtm3SaveSettings(const std::string& path, const std::string& section,
                        const TdEtm3SettingsValues& values);
