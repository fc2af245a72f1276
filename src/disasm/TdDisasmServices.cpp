/*
 * Holds the services the decoder reaches through DisasmServices: the object given to
 * SetDisasmServices, or a built-in fallback while none is set. The fallback shows internal errors
 * as a message and throws DbuErrorException, and otherwise answers as if nothing were known: no
 * symbols, class 0, failed reads, little-endian data and instructions.
 */
#include "disasm/TdDisasmServices.h"

#include "runtime/DbuMessages.h"

#include <cstdio>
#include <cstring>

namespace
{

// Answers for a decoder used before the driver has bound the kernel.
class TdFallbackServices final : public TdDisasmServices
{
public:
    void ReportInternalError(const char* sourceFile, int line, const char* function, const char* diagnostic,
                             unsigned long p0, unsigned long p1) override
    {
        // Only the part after the last backslash is shown, e.g. a\b\c.cpp shows c.cpp.
        const char* slash = std::strrchr(sourceFile, '\\');
        char text[1024];
        std::snprintf(text, sizeof text,
                      "INTERNAL ERROR\n\nFile: %s, Line %d\nFunction: %s\nDiagnostic: %s\nP0: %lu\nP1: "
                      "%lu\n\nPlease contact Zel support for help",
                      slash ? slash + 1 : sourceFile, line, function, diagnostic, p0, p1);
        ShowErrorMessage(text);
        throw DbuErrorException(1);
    }
    uint32_t CoreFlags() const override { return 0; }
    bool DataBigEndian() const override { return false; }
    bool InstructionBigEndian() const override { return false; }
    bool IsExceptionEntryLocation(const DkLocation& location) override { return location.address < 32; }
    TdMemoryHandle CurrentMemoryHandle() override { return 0; }
    int16_t ReadMemoryBlock(TdMemoryHandle, const DkLocation&, uint32_t, uint8_t*) override { return -1; }
    int16_t ReadMemory(TdMemoryHandle, const DkLocation&, uint32_t, uint8_t*) override { return -1; }
    // Class 0 is none of the TdCodeClass values, so TdCodeModeCache::ComputeMode falls to its
    // symbol heuristic, which finds no symbols here.
    int GetInstructionClass(const DkLocation&) override { return 0; }
    std::vector<TdSymbolInfo> GetSymbolsAtLocation(const DkLocation&) override { return {}; }
    bool FindRegisterLocation(const std::string&, DkLocation&) override { return false; }
};

TdFallbackServices fallbackServices;
TdDisasmServices* installedServices = nullptr;

} // namespace

// Not owned; passing null returns to the fallback.
void SetDisasmServices(TdDisasmServices* services)
{
    installedServices = services;
}

TdDisasmServices& DisasmServices()
{
    return installedServices ? *installedServices : fallbackServices;
}

void ReportDisasmInternalError(int line, const char* function, const char* diagnostic, unsigned long p0,
                               unsigned long p1)
{
    DisasmServices().ReportInternalError("p01", line, function, diagnostic, p0, p1);
    // Throws even if the current object's report returns, so callers such as find_opcode_tab_arm
    // never regain control.
    throw DbuErrorException(1);
}
