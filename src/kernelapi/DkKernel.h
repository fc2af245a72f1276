#pragma once
// The process-wide kernel object: the one table through which every wrapper calls the
// kernel, the binding with its version rule, and the paths for a kernel library or kernel
// plugins that the driver loads itself.
#include "abi/DkKernelFunctions.h"
#include "abi/DkResult.h"
#include "kernelapi/DcDynamicLib.h"

#include <cstdint>
#include <string>

class DkKernel : public DcDynamicLib<DkKernelFunctions_1>
{
public:
    DkKernel();

    const char* ExportName() const override { return DK_KERNEL_EXPORT_NAME; }
    uint32_t RequiredVersionMajor() const override { return DkKernelVersionMajor; }
    uint32_t RequiredVersionMinor() const override { return DkKernelVersionMinor; }
    uint32_t TableVersionMajor() const override;
    uint32_t TableVersionMinor() const override;

    bool IsBound() const { return Table() != nullptr; }

private:
    // Only the binding reads the table (kernelapi/internal/DkKernelCall.h): every other folder
    // reaches the kernel through a wrapper.
    using DcDynamicLib<DkKernelFunctions_1>::Table;
    friend struct DkKernelCall;
};

// The kernel object, built on first use and living until the library is unloaded.
DkKernel& TheKernel();

// The id the kernel assigned to this driver at Plugin_Register; 0 before.
extern uint32_t KernelClientId;

// A kernel result cut to the 16-bit status the driver works with.
inline DkStatus KernelStatus(int32_t result)
{
    return static_cast<DkStatus>(static_cast<uint16_t>(result));
}

// Copies a text the kernel handed out and hands it back with String_Free (also when empty).
std::string TakeKernelText(char* text);

// Called first by the driver's init entry with the host's table: stores it, checks the
// version (a newer major is accepted) and registers the callback table. 0 or a failure status.
DkStatus BindKernel(DkKernelFunctions_1* table);

// Standalone use: the driver loads the kernel library itself.
DkStatus LoadKernelStandalone(const char* libraryName);
DkStatus UnloadKernelLibrary();
DkStatus BeginStandaloneSession();
DkStatus UnregisterFromKernel();

// Kernel plugins, loaded by full path and kept by library name.
DkStatus LoadPlugin(const char* libraryName);
DkStatus UnloadPlugin(const char* libraryName);
// Stops the target, lets every plugin exit, in registry order, and unloads it; empties the
// registry and the zone table. Always 0: a core that will not stop holds nothing up.
DkStatus UnloadAllPlugins();
