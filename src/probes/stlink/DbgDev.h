#pragma once
// The ST-LINK device layer: the only code that talks to the probe. It binds the vendor's library
// at the first enumeration (by full path only), opens a probe, and turns every debug operation
// into request blocks for the library's send function. Results are small integers (DbgResult);
// the probe driver turns them into messages. Sends are serialised process-wide; all other state
// is used under the driver's access lock.
#include "stlink/DbgCommand.h"
#include "vendor/STLinkUSBDriver.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WinModule;

// Results of the layer; 0 is success.
namespace DbgResult
{
constexpr int Ok = 0;
constexpr int BadIndexOrOpen = 1;   // index out of range, vendor open failed, TCP without connection
constexpr int NoLibrary = 2;        // vendor library or a required function missing
constexpr int Transport = 3;        // the vendor send did not complete
constexpr int ProbeStatus = 4;      // reply status 5 or 9; breakpoint list without an open probe
constexpr int NoComparator = 5;     // no free FPB comparator
constexpr int NotListed = 6;        // software breakpoint not in the list
constexpr int ProbeWait = 7;        // reply status 4
constexpr int FirmwareTooOld = 14;  // V1 with J <= 10
constexpr int FirmwareOld = 15;     // usable but old
constexpr int ResetTimeout = 16;    // WaitForReset time-out
constexpr int StillInReset = 17;    // the core stayed in reset
constexpr int NotHalted = 18;       // the core is not halted after halt or reset
constexpr int UnknownStatus = 19;   // a reply status not in the table; a step that did not show
constexpr int BadArgument = 20;     // bad argument, or reply status 29
constexpr int NotSupported = 21;    // the probe's firmware or the bound library lacks it
constexpr int ExitRefused = 23;     // the probe refused to leave its current mode
constexpr int DeviceInfo = 24;      // the vendor's device info failed
constexpr int NoSuchSerial = 25;    // no probe with the requested serial number
constexpr int NoProbe = 26;         // no probe found, or none open
constexpr int InUse = 27;           // another program has the probe open
constexpr int EnumerateInUse = 28;  // re-enumeration reported 4181
constexpr int EnumerateFailed = 29; // re-enumeration failed otherwise
constexpr int Status27 = 30;
constexpr int Status28 = 31;
constexpr int TargetFault = 32; // reply status 17, 24, 25, 26
constexpr int Status48 = 33;    // reply status 48 or 49
constexpr int TcpShared = 34;   // TCP: old V2 firmware shared by several clients
} // namespace DbgResult

enum class CoreState : int
{
    Running = 0,
    Halted = 1,
    Lockup = 2,
    Sleeping = 3,
    InReset = 4,
};

struct DbgVersion
{
    uint8_t v = 0;
    uint8_t j = 0;
    uint8_t s = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
};

// The core registers as one read of the probe delivers them.
struct DbgCoreRegisters
{
    std::array<uint32_t, 15> r{}; // R0..R14
    uint32_t apsr = 0;            // xPSR & 0xF8000000
    uint32_t ipsr = 0;            // xPSR & 0x1FF
    uint32_t epsr = 0;            // xPSR & 0x0700FC00
    uint32_t msp = 0;
    uint32_t psp = 0;
    uint32_t xpsr = 0;
    uint32_t pc = 0;
    uint32_t special = 0; // CONTROL, FAULTMASK, BASEPRI, PRIMASK as one word
};

struct DbgFpuRegisters
{
    std::array<uint32_t, 32> s{};
    uint32_t fpscr = 0;
};

struct DbgSoftwareBreakpoint
{
    uint32_t address = 0;
    uint16_t saved = 0;   // the halfword the BKPT replaced
    bool planted = false; // the BKPT was written into the target and not taken out since
};

struct DbgFpbEntry
{
    uint32_t address = 0;
    uint32_t second = 0; // the other halfword of the same word (revision 1, state 2)
    uint8_t state = 0;   // 0 free, 1 one halfword, 2 both halfwords of a word
};

class DbgDev
{
public:
    static constexpr uint32_t kDhcsr = 0xE000EDF0;
    static constexpr uint32_t kDcrsr = 0xE000EDF4;
    static constexpr uint32_t kDcrdr = 0xE000EDF8;
    static constexpr uint32_t kDemcr = 0xE000EDFC;
    static constexpr uint32_t kAircr = 0xE000ED0C;
    static constexpr uint32_t kFpCtrl = 0xE0002000;
    static constexpr uint32_t kFpComp0 = 0xE0002008;
    static constexpr size_t kMaxComparators = 10;
    static constexpr uint16_t kV1Pid = 0x3744;
    static constexpr const char* kLibraryFile = "libSTLinkUSBDriver.so";

    DbgDev();
    virtual ~DbgDev();
    DbgDev(const DbgDev&) = delete;
    DbgDev& operator=(const DbgDev&) = delete;

    // Binding and enumeration. A null or empty directory means the driver's own directory;
    // the library is loaded from there by full path, never through the search path.
    int EnumerateProbes(const char* directory, uint32_t* count, bool force = false,
                        bool vendorListing = false);
    int ListProbes(const char* directory, uint32_t* count);
    int GetProbeInfo(uint32_t index, void* record, uint32_t size);
    int GetProbeInfo2(uint32_t index, void* record, uint32_t size);

    int OpenProbe(const char* directory, uint32_t index, uint32_t tcpConnectionId);
    int OpenStlink(const char* directory, const char* serial, bool allowOnlyProbe);
    // Opens and enters debug mode; stops at the first refusal (in use, not found, too old,
    // library missing) and answers it, so that nothing is sent to a probe that is not ours.
    int OpenAndInit(const char* directory, uint32_t index, bool swd, bool connectUnderReset, bool attach,
                    uint32_t ap, bool systemReset);
    void CloseProbe();
    void ShutdownAndClose();
    void SetTcpAddress(const char* host, uint16_t port);
    void SetExclusiveOpen(bool exclusive);

    // Probe commands.
    int ReadVersion();
    int ReadCurrentMode();
    int ExitModeF3();
    int ExitModeF4();
    int EnterDebugMode(bool swd);
    int ExitDebugMode();
    int TargetHardReset(uint8_t action); // 0 assert, 1 release, 2 pulse the reset pin
    int SetSwdClock(uint32_t index);
    int SetJtagClock(uint32_t index);
    int ReadTargetVoltage(float* volts);
    int OpenAccessPort(uint32_t ap);
    int CloseAccessPort(uint32_t ap);
    int GetTcpClientCount(uint32_t* clients);

    // Memory. 32- and 16-bit transfers need aligned address and length; 8-bit ones carry at
    // most 64 bytes. The result is that of the probe's last-access status; `fault` receives
    // the failing address the probe reports, where it reports one.
    int ReadMem8(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int ReadMem16(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int ReadMem32(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int WriteMem8(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int WriteMem16(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int WriteMem32(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int ReadMemAny(uint32_t address, void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int WriteMemAny(uint32_t address, const void* buffer, uint32_t length, uint32_t* fault, uint32_t ap);
    int ReadLastAccessStatus(uint32_t* fault, uint32_t ap);
    int ReadDebug32(uint32_t address, uint32_t* value, uint32_t ap);
    int WriteDebug32(uint32_t address, uint32_t value, uint32_t ap);

    // Registers (the probe's numbering: 0-12, 13 SP, 14 LR, 15 PC, 16 xPSR, 17 MSP, 18 PSP,
    // 20 the special-register word).
    int ReadAllRegisters(uint32_t ap);
    int ReadFpuRegisters(uint32_t ap);
    int ReadCoreRegister(uint32_t index, uint32_t* value, uint32_t ap);
    int WriteCoreRegister(uint32_t index, uint32_t value, uint32_t ap);

    // SWO capture.
    int StartSwoCapture(uint32_t baudRate, uint16_t bufferSize);
    int StopSwoCapture();
    int GetSwoByteCount(uint16_t* count);
    int ReadSwoBytes(void* buffer, uint32_t length);
    // Reads what the probe holds, at most `capacity` bytes (the rest stays for the next read):
    // the probe's count is never trusted beyond the caller's buffer.
    int ReadSwo(void* buffer, uint32_t capacity, uint32_t* count);

    // Target control.
    int InitDebug(bool swd, bool connectUnderReset, bool attach, uint32_t ap, bool systemReset);
    int ShutdownDebug(uint32_t ap);
    int ReadCoreStatus(CoreState* state, uint32_t ap);
    int HaltCore(bool wait, uint32_t ap);
    int RunCore(bool maskInterrupts, uint32_t ap);
    int StepCore(bool maskInterrupts, uint32_t ap);
    int WaitForReset(uint32_t seconds, uint32_t ap);
    int ResetCore(bool pin, uint32_t ap, bool systemReset);

    // Code breakpoints: BKPT halfwords for addresses with bit 29 set, FPB comparators otherwise.
    static bool TakesSoftwareBreakpoint(uint32_t address) { return (address & 0x20000000u) != 0; }
    int ReadFpbInfo(uint32_t ap);
    int ProgramComparator(uint32_t index, uint32_t ap);
    int SetBreakpoint(uint32_t address, bool apply, uint32_t ap);
    int ClearBreakpoint(uint32_t address, bool apply, uint32_t ap);
    int ApplyBreakpoints(uint32_t ap);
    int RemoveBreakpoints(uint32_t ap);
    // Whether a BKPT planted at the address was found replaced by the program's own code when it
    // was taken out or planted again, since the last forget.
    bool WasWrittenOver(uint32_t address) const;
    void ForgetWrittenOver() { m_writtenOver.clear(); }

    // State the probe driver reads.
    bool IsOpen() const { return m_open; }
    bool InDebugMode() const { return m_debugMode; }
    bool IsV2Family() const { return m_v2Family; }
    const DbgVersion& Version() const { return m_version; }
    uint16_t CurrentMode() const { return m_mode; }
    uint32_t ProbeCount() const { return m_probeCount; }
    bool LibraryBound() const { return m_libraryBound; }
    bool UsesNewerSet() const { return m_newerSet; }
    const std::string& LibraryDirectory() const { return m_libraryDirectory; }
    const DbgCoreRegisters& CoreRegisters() const { return m_core; }
    DbgFpuRegisters& FpuRegisters() { return m_fpu; }
    const std::vector<DbgSoftwareBreakpoint>& SoftwareBreakpoints() const { return m_softwareBreakpoints; }
    const std::array<DbgFpbEntry, kMaxComparators>& FpbEntries() const { return m_fpb; }
    uint16_t ComparatorCount() const { return m_comparatorCount; }
    bool FpbRevision2() const { return m_fpbRevision2; }
    uint32_t SwdClockIndex() const { return m_swdIndex; }
    uint32_t JtagClockIndex() const { return m_jtagIndex; }

    // The reply-status mapping of every status-mapped command.
    static int MapReplyStatus(uint16_t status);

private:
    struct Bindings;

    int BindLibrary(const char* directory);
    int SendRequest(STLinkDeviceRequest* request, const void* reply);
    int Transfer(DbgCommandId id, uint32_t address, void* buffer, uint32_t length, uint32_t dataLength,
                 uint32_t* fault, uint32_t ap);
    int FirmwareCheck();
    // Whether the open probe's firmware has the command (its row's gate).
    bool Has(DbgCommandId id) const
    {
        return DbgFirmwareHas(DbgCommandOf(id).gate, m_version.v, m_version.j, m_v2Family);
    }
    int ProgramTouched(int index, uint32_t ap);
    int ReadHalfword(uint32_t address, uint16_t& value, uint32_t ap);
    int WriteHalfword(uint32_t address, uint16_t value, uint32_t ap);
    int PlantBkpt(DbgSoftwareBreakpoint& breakpoint, uint32_t ap);
    int RestoreHalfword(uint32_t address, uint16_t saved, uint32_t ap);
    void NoteWrittenOver(uint32_t address);

    DbgCoreRegisters m_core;
    DbgFpuRegisters m_fpu;
    bool m_open = false;
    bool m_debugMode = false;
    bool m_v2Family = false;
    DbgVersion m_version;
    std::unique_ptr<Bindings> m_bindings;
    STMassDevice m_massDevice = nullptr;
    STLinkHandle m_handle = nullptr;
    uint32_t m_tcpConnection = 0;
    WinModule* m_module = nullptr;
    uint16_t m_mode = 255;
    uint8_t m_modeExtra = 0;
    uint32_t m_probeCount = 0;
    bool m_exclusive = false;
    std::string m_libraryDirectory;
    bool m_newerSet = false;
    bool m_libraryBound = false;
    bool m_enumerated = false;
    int32_t m_transport = STLINK_TRANSPORT_USB;
    std::string m_tcpAddress;
    std::string m_tcpArguments = "-a";
    uint32_t m_swdIndex = 1;
    uint32_t m_jtagIndex = 3;
    std::vector<DbgSoftwareBreakpoint> m_softwareBreakpoints;
    std::vector<uint32_t> m_writtenOver;
    uint8_t m_fpbUsed = 0;
    std::array<DbgFpbEntry, kMaxComparators> m_fpb{};
    uint16_t m_comparatorCount = kMaxComparators;
    bool m_fpbRead = false;
    bool m_fpbRevision2 = false;
};

// The one device layer of the probe driver, alive as long as the driver library.
DbgDev& TheDbgDev();
