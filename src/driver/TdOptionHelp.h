#pragma once
// The driver's description of its command-line options, as a host lists them for a user: each
// option, the values it takes, and what it does (a text of the language module). The driver core
// describes the target and "--drv_" options; each probe driver describes its own.
#include <cstdint>
#include <span>
#include <string>

struct TdOptionHelpRow
{
    const char* option;
    const char* values; // "" for an option that takes none
    uint32_t text;
};

// The target and driver options that every deliverable reads.
std::span<const TdOptionHelpRow> TdDriverOptionHelp();

// The rows as a host shows them: the option and its values, then its description on the lines
// below, indented.
std::string TdOptionHelpText(std::span<const TdOptionHelpRow> rows);

// The name under which a deliverable publishes its options' description for the host.
inline constexpr const char* kTdOptionHelpName = "driver options";

// Publishes the description of every option the deliverable reads for its host: the driver's,
// then under `probeHeading` its probe driver's own.
void TdPublishOptionHelp(const char* probeHeading, std::span<const TdOptionHelpRow> probeRows);
