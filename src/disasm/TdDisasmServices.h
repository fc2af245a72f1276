#pragma once
// What the decoder and the disassembly context need of the layers above them: the driver
// core's target information and internal-error report, and the kernel's memory, code classes,
// symbols and registers. The driver installs one implementation at start-up; tests install
// fakes. The decoder never includes the driver or the kernel binding itself.
#include "abi/DkLocation.h"

#include <cstdint>
#include <string>
#include <vector>

// Bits of the target information's core flags word that the decoder reads.
namespace TdCoreFlag
{
constexpr uint32_t ArchV5 = 0x8;
constexpr uint32_t ArchV5TE = 0x1F; // all of these bits: architecture 5 with the E extension
constexpr uint32_t ArchV6 = 0x1000;
constexpr uint32_t MProfile = 0x10000;
} // namespace TdCoreFlag

// One symbol at a location, as much of it as the code-mode heuristic and the labels use.
struct TdSymbolInfo
{
    enum class Kind
    {
        Function,
        AsmLabel,
        Other
    };
    std::string name;
    Kind kind = Kind::Other;
    // The kernel's symbol flag test: a symbol for which it holds is not taken as code.
    bool flagSet = false;
};

// The kernel's memory handle of a context (opaque to the decoder).
using TdMemoryHandle = uint32_t;

class TdDisasmServices
{
public:
    virtual ~TdDisasmServices() = default;

    // Driver core: shows the internal-error text and raises DbuErrorException; must not return.
    virtual void ReportInternalError(const char* sourceFile, int line, const char* function,
                                     const char* diagnostic, unsigned long p0, unsigned long p1) = 0;
    // Driver core: the target information.
    virtual uint32_t CoreFlags() const = 0;
    virtual bool DataBigEndian() const = 0;
    virtual bool InstructionBigEndian() const = 0;
    virtual bool IsExceptionEntryLocation(const DkLocation& location) = 0;

    // Kernel: memory handle of the current context.
    virtual TdMemoryHandle CurrentMemoryHandle() = 0;
    // Kernel block read of `count` bytes; answers the kernel's 16-bit status.
    virtual int16_t ReadMemoryBlock(TdMemoryHandle memory, const DkLocation& where, uint32_t count,
                                    uint8_t* buffer) = 0;
    // Kernel read of `count` units of one byte (used for the Thumb state bit).
    virtual int16_t ReadMemory(TdMemoryHandle memory, const DkLocation& where, uint32_t count,
                               uint8_t* buffer) = 0;
    // Kernel code class of a location: 1, 3 ARM; 2, 4 Thumb; 9 data; anything else unknown.
    virtual int GetInstructionClass(const DkLocation& location) = 0;
    virtual std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation& location) = 0;
    // Looks a register field up by name; on success stores its first location.
    virtual bool FindRegisterLocation(const std::string& name, DkLocation& location) = 0;
};

// Installs the process-wide services (not owned). Until one is installed a fallback answers:
// no flags, little-endian, failed reads, no symbols, and internal errors raise the exception.
void SetDisasmServices(TdDisasmServices* services);
TdDisasmServices& DisasmServices();

// The decoder's internal-error report: goes to the installed services and always raises
// DbuErrorException, even when an implementation returns.
[[noreturn]] void ReportDisasmInternalError(int line, const char* function, const char* diagnostic,
                                            unsigned long p0, unsigned long p1);

inline bool HasArchV5()
{
    return (DisasmServices().CoreFlags() & TdCoreFlag::ArchV5) != 0;
}
inline bool HasArchV6()
{
    return (DisasmServices().CoreFlags() & TdCoreFlag::ArchV6) != 0;
}
inline bool HasArchV5TE()
{
    return (DisasmServices().CoreFlags() & TdCoreFlag::ArchV5TE) == TdCoreFlag::ArchV5TE;
}
inline bool IsMProfile()
{
    return (DisasmServices().CoreFlags() & TdCoreFlag::MProfile) != 0;
}
