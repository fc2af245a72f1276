#pragma once
// The base of the instruction-trace providers of the ETM engines: calls and returns told from
// the kernel's instruction information, function look-up of Thumb code, and what the providers
// show alike (their columns and settings dialog).
#include "disasm/TdARMDisassemblerUtil.h"
#include "trace/DbuTraceDataProvider2.h"

#include <memory>
#include <string>

class TdTraceDataProvider : public DbuTraceDataProvider2, protected TdARMDisassemblerUtil
{
public:
    explicit TdTraceDataProvider(int32_t core) : DbuTraceDataProvider2(0, core) {}

    bool HasFunctionTrace() override { return true; }
    int32_t GetItemCallKind(int32_t index) override;
    // Code addresses from 32 on are looked up with bit 0 set: the symbols of Thumb functions
    // carry it.
    DkSymbol FindFunctionSymbol(const DkLocation& location) override;

    DbuTraceProviderTraits GetTraits() override { return {100, true}; }
    // Item, time (or cycles), address, opcode, comment.
    int32_t GetColumns(std::vector<DbuTraceColumn>& columns) override;
    void GetColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn, std::string* scratch,
                         int32_t* scratchValue) override;
    bool IsFindSuppressed() override { return false; }
    bool OpenSettingsDialog() override;

protected:
    // Whether the time column shows times rather than cycles.
    virtual bool ShowsTime() = 0;
};

// What every instruction-trace provider shows alike, the MTB one included, which has no
// function trace of its own and so does not derive from the class above.

// The columns item, time (or cycles), address, opcode and a last text column, in a provider's
// widths and with the text column's title it chooses.
struct TdInstructionColumnWidths
{
    int32_t item;
    int32_t time;
    int32_t cycles;
    int32_t address;
    int32_t opcode;
    int32_t text;
};
int32_t GetInstructionTraceColumns(std::vector<DbuTraceColumn>& columns, bool showTime,
                                   const TdInstructionColumnWidths& widths, uint32_t textTitle);
// Addresses without their zone, and the instruction in the last column.
void GetInstructionColumnLayout(DbuTraceDisplayOptions* options, int32_t* instructionColumn);
// The trace settings dialog of the ETM-family engines.
bool OpenInstructionTraceSettings();

// Session start: installs the provider as core 0's primary provider with the instruction-trace
// windows' titles, each naming the engine ("ETM", "ETMv3", "MTB"). False when the registry
// refused it.
bool InstallInstructionTraceProvider(std::unique_ptr<DbuTraceDataProvider2> provider,
                                     const std::string& engineName);
