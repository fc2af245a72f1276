#pragma once
// The process-wide kernel object: the one table through which every wrapper calls the
// kernel, the binding with its version rule, and the paths for a kernel library or kernel
// plugins that the driver loads itself.
#include "abi/DkKernelFunctions.h"
#include "abi/DkResult.h"
#include "kernelapi/DcDynamicLib.h"

#include <cstdint>
#include <string>

class DkKernel
{
public:
    DkKernel() = default;
    DkKernel(const DkKernel&) = delete;
    DkKernel& operator=(const DkKernel&) = delete;

    const char* ExportName() const { return DK_KERNEL_EXPORT_NAME; }
    bool IsBound() const { return library_.Table() != nullptr; }
    bool IsLoaded() const { return library_.IsLoaded(); }

    // Binds the table the host handed over (null unbinds it).
    void SetTable(DkKernelFunctions_1* table) { library_.SetTable(table); }
    // The kernel library loaded by the driver itself, and the table its export returned.
    DkStatus Load(const char* libraryName) { return library_.Load(libraryName, ExportName()); }
    void TakeLoadedTable() { library_.TakeLoadedTable(); }
    void Unload() { library_.Unload(); }
    DkStatus CheckVersion(DcVersionMode mode) const { return library_.CheckVersion(mode); }

private:
    // The library binding with the kernel's version numbers. The kernel object holds it rather
    // than deriving from it, so that no base of the object hands the table out.
    class Library final : public DcDynamicLib<DkKernelFunctions_1>
    {
    public:
        Library() : DcDynamicLib<DkKernelFunctions_1>("kernel.dll") {}
        const char* ExportName() const override { return DK_KERNEL_EXPORT_NAME; }
        uint32_t RequiredVersionMajor() const override { return DkKernelVersionMajor; }
        uint32_t RequiredVersionMinor() const override { return DkKernelVersionMinor; }
        uint32_t TableVersionMajor() const override;
        uint32_t TableVersionMinor() const override;
    };

    // Only the binding reads the table (kernelapi/internal/DkKernelCall.h): every other folder
    // reaches the kernel through a wrapper.
    DkKernelFunctions_1* Table() const { return library_.Table(); }
    friend struct DkKernelCall;

    Library library_;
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
