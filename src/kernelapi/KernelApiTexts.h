#pragma once
// Ids of the texts this subsystem shows (resources/ENU/kernelapi.txt).
#include <cstdint>

enum : uint32_t
{
    kTextVersionMismatch = 21573, // library, mismatch word, required, found, export, driver file
    kTextMinorMismatch = 21574,
    kTextMajorMismatch = 21575,
    kTextVersionCaption = 21610,
    kTextLoadFailureCaption = 21611,
    kTextExportMissingCaption = 21658,
    kTextExportMissing = 21659, // export, library
    kTextDriverName = 31762,
};
