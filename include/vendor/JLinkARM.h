#pragma once
// The J-Link probe vendor's library (libjlinkarm.so) as this driver uses it: the functions the
// driver calls and the records it exchanges with them. The driver binds the functions by name
// from a library it loads by full path; the stand-in under sim/jlink defines them.
//
// Results, unless a line says otherwise: 0 success, non-zero failure. Handlers registered with
// the library may be called from threads of the library's own, and while one of its functions
// runs on the caller's thread.
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    // A function of one zero-terminated text, which the library calls with its output.
    typedef void JLinkTextHandler(const char* text);

    // What JLINKARM_GetIdData reports of the JTAG scan chain (32 bytes).
    typedef struct
    {
        uint32_t deviceCount;
        uint16_t totalIrLength;
        uint16_t reserved0;
        uint32_t firstId; // the identification code of the device nearest to TDO
        uint32_t reserved1[2];
        uint8_t coreKind; // 4: an ARM7 core, 5: an ARM9 core
        uint8_t reserved2[11];
    } JLinkIdData;

    // One device of the scan chain (JLINKARM_JTAG_GetDeviceInfo); the name is the library's.
    typedef struct
    {
        const char* name;
        uint32_t irLength;
        uint32_t irPrint;
    } JLinkJtagDeviceInfo;

    // One code breakpoint (JLINKARM_GetBPInfoEx, 28 bytes). The caller fills `size`, and with the
    // index -1 the `handle` of the breakpoint asked about.
    typedef struct
    {
        uint32_t size;
        uint32_t handle;
        uint32_t address;
        uint32_t mode;
        uint8_t implementation; // JLINK_BP_IMPL_ bits
        uint8_t reserved0[3];
        uint32_t useCount;
        uint32_t reserved1;
    } JLinkBreakpointInfo;

// Mode words of JLINKARM_SetBPEx: the instruction set in the low bits, the implementations the
// library may choose from above them.
#define JLINK_BP_MODE_ARM 0x1u
#define JLINK_BP_MODE_THUMB 0x2u
#define JLINK_BP_IMPL_ANY 0xFFFFFFF0u
#define JLINK_BP_IMPL_HARDWARE 0xFFFFFF00u
#define JLINK_BP_IMPL_SOFTWARE 0x000000F0u

// Implementation bits reported in JLinkBreakpointInfo.implementation: how the library placed the
// breakpoint and, for one it wrote into memory, in which kind of memory.
#define JLINK_BP_IMPL_BIT_SOFTWARE 0x01u // a breakpoint instruction written over the code in RAM
#define JLINK_BP_IMPL_BIT_RAM 0x02u      // with BIT_LOCATED: the memory is RAM, without it ROM
#define JLINK_BP_IMPL_BIT_LOCATED 0x04u  // the kind of memory under the breakpoint is known
#define JLINK_BP_IMPL_BIT_FLASH 0x10u    // a breakpoint instruction the library programmed into flash
#define JLINK_BP_IMPL_BIT_HARDWARE 0x20u // a comparator of the core's breakpoint unit

// Capability bits of JLINKARM_GetEmuCaps.
#define JLINK_CAP_ADAPTIVE_CLOCKING 0x00000008u
#define JLINK_CAP_TRACE 0x00000040u
#define JLINK_CAP_SWO 0x00800000u
#define JLINK_CAP_TRACE_M_PROFILE 0x40000000u

// Interfaces of JLINKARM_TIF_Select.
#define JLINK_TIF_JTAG 0
#define JLINK_TIF_SWD 1

    // Probe selection, before JLINKARM_Open. A negative result: no such probe.
    int JLINKARM_SelectUSB(int number);
    int JLINKARM_EMU_SelectByUSBSN(uint32_t serialNumber);
    int JLINKARM_SelectIP(const char* host, int port);
    int JLINKARM_EMU_SelectIPBySN(uint32_t serialNumber);

    // Opens the selected probe and attaches to the target: null on success, else an error text
    // that stays valid until the next call.
    const char* JLINKARM_Open(void);
    int JLINKARM_Close(void);

    // Output of the library: its log, warnings, errors and the communication log. Null stops it.
    void JLINKARM_EnableLog(JLinkTextHandler* handler);
    void JLINKARM_SetWarnOutHandler(JLinkTextHandler* handler);
    void JLINKARM_SetErrorOutHandler(JLinkTextHandler* handler);
    void JLINKARM_EnableLogCom(JLinkTextHandler* handler);

    // Runs a library command; an empty answer means it was accepted, otherwise the answer says
    // why not. The result is the command's own value.
    int JLINKARM_ExecCommand(const char* command, char* answer, int answerSize);

    // major * 10000 + minor * 100 + letter (1 for "a").
    uint32_t JLINKARM_GetDLLVersion(void);
    const char* JLINKARM_GetCompileDateTime(void);
    // The probe's firmware text, cut to fit and zero-terminated; the result is its length.
    int JLINKARM_GetFirmwareString(char* buffer, int size);
    uint32_t JLINKARM_GetEmuCaps(void);
    // 0 when no error is pending.
    int JLINKARM_HasError(void);

    // Target interface and scan chain.
    int JLINKARM_TIF_Select(int interfaceKind);
    void JLINKARM_ConfigJTAG(int irPreLength, int devicePosition);
    void JLINKARM_GetIdData(JLinkIdData* data);
    uint32_t JLINKARM_JTAG_GetDeviceId(unsigned index);
    // 0: name, IR length and IR print filled; above 0: without the IR print; below 0: nothing.
    int JLINKARM_JTAG_GetDeviceInfo(unsigned index, JLinkJtagDeviceInfo* info);
    int JLINKARM_SelectDeviceFamily(int family);
    int JLINKARM_GetDeviceFamily(void);
    int JLINKARM_SetEndian(int bigEndian);

    // Interface clock in kHz; 0xFFFF: adaptive.
    void JLINKARM_SetSpeed(uint32_t kHz);
    void JLINKARM_SetMaxSpeed(void);
    uint16_t JLINKARM_GetSpeed(void);

    // Run control. JLINKARM_IsHalted: 1 halted, 0 running, negative no answer.
    int JLINKARM_IsHalted(void);
    int JLINKARM_Halt(void);
    int JLINKARM_Go(void);
    int JLINKARM_GoIntDis(void);
    int JLINKARM_Step(void);
    int JLINKARM_Reset(void);
    void JLINKARM_SetResetDelay(int milliseconds);
    void JLINKARM_ResetPullsRESET(uint8_t on);
    void JLINKARM_ResetPullsTRST(uint8_t on);
    void JLINKARM_ResetTRST(void);

    // Memory in items of one width, values in the target's byte order as set by
    // JLINKARM_SetEndian. One status byte per item, non-zero for an item that failed. The
    // result is the number of items read, negative when nothing could be read.
    int JLINKARM_ReadMemU8(uint32_t address, uint32_t count, uint8_t* data, uint8_t* status);
    int JLINKARM_ReadMemU16(uint32_t address, uint32_t count, uint16_t* data, uint8_t* status);
    int JLINKARM_ReadMemU32(uint32_t address, uint32_t count, uint32_t* data, uint8_t* status);
    int JLINKARM_ReadMemU64(uint32_t address, uint32_t count, uint64_t* data, uint8_t* status);
    int JLINKARM_WriteU8(uint32_t address, uint8_t value);
    int JLINKARM_WriteU16(uint32_t address, uint16_t value);
    int JLINKARM_WriteU32(uint32_t address, uint32_t value);
    int JLINKARM_WriteU64(uint32_t address, uint64_t value);
    // Bytes as they lie in memory; the result is the number of bytes written, negative on failure.
    int JLINKARM_WriteMem(uint32_t address, uint32_t count, const void* data);
    // Download framing: flags 1 or 3 open it.
    int JLINKARM_BeginDownload(uint32_t flags);
    int JLINKARM_EndDownload(void);

    // CoreSight access-port (apNotDp 1) and debug-port (0) registers by index (byte offset / 4).
    // Negative on failure.
    int JLINKARM_CORESIGHT_ReadAPDPReg(uint8_t index, uint8_t apNotDp, uint32_t* value);
    int JLINKARM_CORESIGHT_WriteAPDPReg(uint8_t index, uint8_t apNotDp, uint32_t value);

    // Core registers by the library's register index; one status byte per register.
    int JLINKARM_ReadRegs(const uint32_t* indexes, uint32_t* values, uint8_t* status, uint32_t count);
    int JLINKARM_WriteReg(uint32_t index, uint32_t value);

    // Coprocessor 15 and the EmbeddedICE registers of ARM7 and ARM9 cores.
    int JLINKARM_CP15_IsPresent(void);
    int JLINKARM_CP15_ReadEx(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t* value);
    int JLINKARM_CP15_WriteEx(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value);
    uint32_t JLINKARM_ReadICEReg(int index);
    int JLINKARM_WriteICEReg(int index, uint32_t value, int allowDelay);

    // Breakpoints and watchpoints: a non-zero handle on success, used to clear.
    int JLINKARM_WriteVectorCatch(uint32_t bits);
    uint32_t JLINKARM_SetBPEx(uint32_t address, uint32_t mode);
    int JLINKARM_ClrBPEx(uint32_t handle);
    // With the index -1 the breakpoint named by info->handle; negative when there is none.
    int JLINKARM_GetBPInfoEx(int index, JLinkBreakpointInfo* info);
    uint32_t JLINKARM_SetWP(uint32_t address, uint32_t addressMask, uint32_t data, uint32_t dataMask,
                            uint32_t accessControl, uint32_t accessControlMask);
    int JLINKARM_ClrWP(uint32_t handle);

    // ETM and ETB. JLINKARM_ETM_IsPresent: non-zero when present, the version in its two nibbles.
    int JLINKARM_ETM_IsPresent(void);
    int JLINKARM_ETB_IsPresent(void);
    uint32_t JLINKARM_ETM_ReadReg(uint32_t index);
    int JLINKARM_ETM_WriteReg(uint32_t index, uint32_t value, int allowDelay);
    uint32_t JLINKARM_ETB_ReadReg(uint32_t index);
    // 0: ETB, 1: ETM through the trace port.
    int JLINKARM_SelectTraceSource(int source);

    // Trace through the probe: the library's trace commands and its buffer of trace items. A
    // trace item as the library delivers it (4 bytes).
    typedef struct
    {
        uint8_t pipeStatus;
        uint8_t sync;
        uint16_t packet;
    } JLinkTraceItem;
    int JLINKARM_TRACE_Control(uint32_t command, void* record);
    // In *count the room of `items`, out the items delivered, from item `firstItem` on.
    int JLINKARM_TRACE_Read(JLinkTraceItem* items, uint32_t firstItem, uint32_t* count);
    // The raw trace stream: commands 0 start, 1 stop, 2 flush. Read answers the bytes read.
    int JLINKARM_RAWTRACE_Control(uint32_t command, void* data);
    int JLINKARM_RAWTRACE_Read(uint8_t* buffer, uint32_t size);

    // SWO capture: commands 0 start ({12, 0, baud rate}), 1 stop, 2 flush (the number of bytes to
    // drop from the probe's buffer), 3 speed information (a record of seven words, the first its
    // size, 28: base frequency, smallest and largest divider in words 2 to 4). Read copies up to
    // *count bytes from `offset` of the probe's buffer and leaves them there.
    int JLINKARM_SWO_Control(uint32_t command, void* data);
    void JLINKARM_SWO_Read(uint8_t* buffer, uint32_t offset, uint32_t* count);
#define JLINK_SWO_START 0u
#define JLINK_SWO_STOP 1u
#define JLINK_SWO_FLUSH 2u
#define JLINK_SWO_SPEED_INFO 3u

    // Extended capabilities by number; non-zero when the probe has it.
    int JLINKARM_EMU_HasCapEx(int capability);
#define JLINK_CAPEX_HIGH_SPEED_POWER 37
    // Reads `size` bytes from a channel of the probe's communication interface: the bytes read,
    // or a negative number (or JLINK_COM_NOT_SUPPORTED) when the channel does not answer.
    int JLINKARM_EMU_COM_Read(uint32_t channel, uint32_t size, void* data);
#define JLINK_COM_NOT_SUPPORTED ((int)0x80000001u)
#define JLINK_COM_BOARD_POWER_CHANNEL 0x10001u
    // Probe information: 32 words; the mask selects which are filled.
    int JLINKARM_GetHWInfo(uint32_t mask, uint32_t* info);

    // Power sampling: commands 0 set up ({20, channel mask, sample rate, 1, 0}), 1 start, 2 stop,
    // 3 flush (in: the number of samples to drop), 4 capabilities (out {8, channel
    // mask}), 5 frequencies (in {8, channel mask}, out {12, base frequency, smallest divider}).
    // Read answers the samples delivered (8 bytes each), negative on failure.
    typedef struct
    {
        uint32_t channel;
        uint32_t value;
    } JLinkPowerSample;
    int JLINK_POWERTRACE_Control(int command, void* in, void* out);
    int JLINK_POWERTRACE_Read(JLinkPowerSample* samples, uint32_t count);
#define JLINK_POWER_SETUP 0
#define JLINK_POWER_START 1
#define JLINK_POWER_STOP 2
#define JLINK_POWER_FLUSH 3
#define JLINK_POWER_CAPS 4
#define JLINK_POWER_FREQUENCY 5

    // The core's debug communications channel: words to and from a handler program on the
    // target. ReadDCC and WriteDCC answer the words transferred within the time limit;
    // WaitDCCRead is non-zero when a word is waiting. WriteBits sends what is queued.
    int JLINKARM_ReadDCC(uint32_t* data, uint32_t count, int timeoutMs);
    int JLINKARM_WriteDCC(const uint32_t* data, uint32_t count, int timeoutMs);
    int JLINKARM_WaitDCCRead(uint32_t timeoutMs);
    void JLINKARM_WriteBits(void);

    // Raw JTAG: bits are queued in the library's buffer and shifted by JLINKARM_JTAG_SyncBits.
    // StoreData and StoreRaw answer the bit position of their data in the buffer, from which
    // JLINKARM_JTAG_GetU32 reads what came back on TDO.
    void JLINKARM_JTAG_StoreInst(const uint8_t* instruction, int bitCount);
    int JLINKARM_JTAG_StoreData(const uint8_t* tdi, int bitCount);
    int JLINKARM_JTAG_StoreRaw(const uint8_t* tdi, const uint8_t* tms, uint32_t bitCount);
    void JLINKARM_JTAG_SyncBits(void);
    uint32_t JLINKARM_JTAG_GetU32(int bitPosition);

#ifdef __cplusplus
}
#endif
