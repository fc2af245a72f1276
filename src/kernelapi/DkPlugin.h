/*
 * Binds a kernel plugin library through DcDynamicLib, naming its export table and asking for no
 * minimum version.
 */
#pragma once
#include "abi/DkKernelFunctions.h"
#include "kernelapi/DcDynamicLib.h"

// A kernel plugin library, bound through its own table.
class DkPlugin : public DcDynamicLib<DkPluginFunctions_1>
{
public:
    DkPlugin() : DcDynamicLib<DkPluginFunctions_1>(nullptr) {}

    const char* ExportName() const override { return DK_PLUGIN_EXPORT_NAME; }
    uint32_t RequiredVersionMajor() const override { return 0; }
    uint32_t RequiredVersionMinor() const override { return 0; }
    // Answers 0 when no table is bound or the table has no version entry, so the version function
    // is called only when it is present.
    uint32_t TableVersionMajor() const override
    {
        return Table() && Table()->versionMajor ? static_cast<uint32_t>(Table()->versionMajor()) : 0;
    }
    uint32_t TableVersionMinor() const override
    {
        return Table() && Table()->versionMinor ? static_cast<uint32_t>(Table()->versionMinor()) : 0;
    }
};
