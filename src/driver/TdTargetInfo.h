#pragma once
// What the driver knows of the target: core and FPU, byte order, device and its description
// file, semihosting, stack ranges. Read by every part of the driver through its fields and
// core predicates; filled from the target options of the command line.
#include "kernelapi/DkNotifySubscriber.h"

#include <cstdint>
#include <string>
#include <vector>

struct StackRange
{
    int kind = 0;
    std::string start;
    std::string end;
    std::string kindName;

    // "start,end", or one expression for both; error 30744 for anything else.
    static StackRange Parse(const std::string& value, int kind);
    // The name of a stack kind, or null.
    static const char* KindName(int kind);
};

// Driver type ids of the probe drivers.
namespace TdDriverType
{
constexpr int JLink = 7;
constexpr int StLink = 10;
} // namespace TdDriverType

// Made unsubscribed: the most derived class subscribes once it is whole and unsubscribes first
// as it goes, since notifications come from other threads.
class TdTargetInfo : public DkNotifySubscriber
{
protected:
    TdTargetInfo();

public:
    // Semihosting decision state and option modes.
    enum SemihostingState
    {
        Undecided = 0,
        Provisional = 1,
        Final = 2
    };
    enum SemihostingMode
    {
        ModeNone = 0,
        ModeOn = 1,
        ModeLibrarySymbol = 2,
        ModeAbsent = 3
    };
    enum SemihostingKind
    {
        KindSvc = 1,
        KindBkpt = 2,
        KindLibrarySymbol = 3
    };
    static constexpr size_t kPathCapacity = 800;

    ~TdTargetInfo() override;

    void Notify(uint8_t code) override { OnNotify(code); }
    virtual void OnNotify(uint32_t code);
    // Reads the target options; errors are shown and raised (level 1). Answers 0.
    virtual int ParseOptions(int argc, const char* const* argv);

    void SetDriverType(int id);
    std::string GetDriverKeyName() const;
    std::string GetDriverTitle() const;
    static std::string DriverKeyName(int id);
    static uint32_t DriverTitleId(int id);

    bool IsSemihostingEnabled();
    int GetSemihostingKind();
    bool IsBkptSemihosting();
    void UpdateSemihosting();

    // Core predicates over the flags and subtype.
    bool IsMProfile() const { return (coreFlags & 0x10000) != 0; }
    bool IsCortexM0Plus() const { return All(0x201100F); }
    bool IsCortexM0OrM0Plus() const { return All(0x201100F) || All(0x101100F); }
    bool IsCortexM1() const { return All(0x1100F) && (coreSubtype & 4); }
    bool IsCortexM3() const { return All(0x401308F); }
    bool IsCortexM4() const { return All(0x801309F); }
    bool IsCortexM3OrM4() const { return IsCortexM3() || IsCortexM4(); }
    bool IsCortexM7() const { return All(0x1001309F); }
    bool IsCortexM33() const { return All(0x1B8BF) && (coreSubtype & 2); }
    bool IsArm7() const { return All(0x80007); }
    bool IsArm9() const { return All(0x100007); }
    bool IsArm9E() const { return All(0x20001F); }
    bool IsXScale() const { return All(0x20005F); }
    bool HasArchV5() const { return (coreFlags & 0x8) != 0; }
    bool HasArchV6() const { return (coreFlags & 0x1000) != 0; }
    // Whether code can run at the address: an M-profile core never executes from its peripheral
    // (0x40000000-0x5FFFFFFF) and device (0xA0000000-0xDFFFFFFF) regions nor from its system
    // region (0xE0000000 and up), where its own debug and control registers lie. Other cores have
    // no fixed memory map.
    bool MayHoldCodeAt(uint32_t address) const
    {
        if (!IsMProfile())
            return true;
        return !(address >= 0x40000000u && address < 0x60000000u) && address < 0xA0000000u;
    }

    int driverType = 0;
    int fpuCode = 0;
    uint32_t coreFlags = 0;
    uint32_t coreSubtype = 0;
    std::string deviceName;
    std::string coreName;
    std::string fpuName;
    bool fpuRegistersPresent = false;
    bool capability[3] = {};
    bool bitBandEnabled = true;
    bool instructionsBigEndian = false;
    bool dataBigEndian = false;
    std::string deviceDescriptionFile;
    int semihostingState = Undecided;
    int semihostingMode = ModeAbsent;
    bool semihostingEnabled = true;
    int semihostingKind = 0;
    bool bkptSemihostingActive = false;
    bool debugSemihosting = false;
    bool deviceDescriptionGiven = false;
    std::vector<StackRange> stackRanges;
    bool seenCode8 = false;
    bool seenCode7 = false;
    bool seenCode11 = false;
    std::string genericPluginCommandLine;
    bool exceptionRemapperEnabled = true;

protected:
    // Whether the application defines the symbol (asked of the kernel).
    virtual bool HasApplicationSymbol(const char* name);

private:
    bool All(uint32_t mask) const { return (coreFlags & mask) == mask; }
    void ParseEndian(const class TdOptionList& options);
    void ParseStacks(const class TdOptionList& options);
};

// The title of the bound driver, shown in the driver's messages and windows.
std::string DriverTitleText();
