#pragma once
// The target behind the simulated probe, as the library's functions reach it: memory in accesses
// of one width, run control, resets, core registers by the library's index, breakpoints,
// watchpoints, vector catch, the access port, coprocessor 15 and the scan chain. Two kinds: the
// simulated Cortex-M board, reached through its debug port, and a small model of a classic ARM
// core kept inside the stand-in. Not thread-safe: the stand-in calls it under its own lock.
#include "jlink/JLinkSim.h"
#include "target/SimDebugPort.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class JLinkSimTarget
{
public:
    virtual ~JLinkSimTarget() = default;

    // Makes the core debuggable at open; false when the target does not answer.
    virtual bool Attach() = 0;
    // Accesses of `width` bytes (1, 2 or 4); `moved` bytes went before a failure.
    virtual SimAccessResult Read(uint32_t address, uint8_t* dst, size_t size, unsigned width,
                                 size_t& moved) = 0;
    virtual SimAccessResult Write(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                                  size_t& moved) = 0;

    // 1 halted, 0 running, negative: no answer.
    virtual int IsHalted() = 0;
    virtual bool Halt() = 0;
    virtual bool Go(bool maskInterrupts) = 0;
    virtual bool Step() = 0;
    // `type`: the library's reset type; `pin`: through the reset line.
    virtual bool Reset(int type, bool pin) = 0;

    virtual bool ReadRegister(uint32_t index, uint32_t& value) = 0;
    virtual bool WriteRegister(uint32_t index, uint32_t value) = 0;

    // Code breakpoints: the implementation bits used (JLINK_BP_IMPL_BIT_), 0 when none fits.
    virtual uint8_t SetBreakpoint(uint32_t address, uint32_t mode) = 0;
    virtual void ClearBreakpoint(uint32_t address, uint8_t implementation) = 0;
    // A watchpoint unit, or -1 when none is free.
    virtual int SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t accessControl,
                              uint32_t accessControlMask) = 0;
    virtual void ClearWatchpoint(int unit) = 0;
    virtual bool WriteVectorCatch(uint32_t bits) = 0;

    // The access port (apNotDp 1) and debug port (0) registers by index.
    virtual bool ReadPortRegister(uint8_t index, bool accessPort, uint32_t& value) = 0;
    virtual bool WritePortRegister(uint8_t index, bool accessPort, uint32_t value) = 0;

    virtual bool HasCp15() const = 0;
    virtual bool ReadCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t& value) = 0;
    virtual bool WriteCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value) = 0;
    virtual uint32_t ReadIce(int index) = 0;
    virtual bool WriteIce(int index, uint32_t value) = 0;

    virtual JLinkIdData IdData() const = 0;
    virtual const char* DeviceName() const = 0;
    virtual int DefaultFamily() const = 0;
    virtual int EtmVersion() const { return 0; }
    virtual bool HasEtb() const { return false; }
    virtual uint32_t ReadEtm(uint32_t) { return 0; }
    virtual void WriteEtm(uint32_t, uint32_t) {}
    virtual uint32_t ReadEtb(uint32_t) { return 0; }
    // True when the probe can no longer reach the target at all.
    virtual bool ProbeGone() const { return false; }
    // SWO: the line's rate, and the bytes the line has brought (up to `maxBytes`).
    virtual void SetSwoBaud(uint32_t) {}
    virtual size_t ReadSwo(uint8_t*, size_t) { return 0; }
    // The trace port: what it carried since the last take, in stream order.
    virtual std::vector<uint8_t> TakeTracePort() { return {}; }
};

// The simulated Cortex-M board through its debug port. Software breakpoints are BKPT halfwords
// kept planted while the core runs and while it stands; reads show the code they replace, a run
// or step from one first takes the replaced instruction, and one the program wrote over is
// planted again at the next run or step.
class JLinkSimBoardTarget : public JLinkSimTarget
{
public:
    explicit JLinkSimBoardTarget(SimBoard& board);

    bool Attach() override;
    SimAccessResult Read(uint32_t address, uint8_t* dst, size_t size, unsigned width, size_t& moved) override;
    SimAccessResult Write(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                          size_t& moved) override;
    int IsHalted() override;
    bool Halt() override;
    bool Go(bool maskInterrupts) override;
    bool Step() override;
    bool Reset(int type, bool pin) override;
    bool ReadRegister(uint32_t index, uint32_t& value) override;
    bool WriteRegister(uint32_t index, uint32_t value) override;
    uint8_t SetBreakpoint(uint32_t address, uint32_t mode) override;
    void ClearBreakpoint(uint32_t address, uint8_t implementation) override;
    int SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t accessControl,
                      uint32_t accessControlMask) override;
    void ClearWatchpoint(int unit) override;
    bool WriteVectorCatch(uint32_t bits) override;
    bool ReadPortRegister(uint8_t index, bool accessPort, uint32_t& value) override;
    bool WritePortRegister(uint8_t index, bool accessPort, uint32_t value) override;
    bool HasCp15() const override { return false; }
    bool ReadCp15(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t&) override { return false; }
    bool WriteCp15(uint8_t, uint8_t, uint8_t, uint8_t, uint32_t) override { return false; }
    uint32_t ReadIce(int) override { return 0; }
    bool WriteIce(int, uint32_t) override { return false; }
    JLinkIdData IdData() const override;
    const char* DeviceName() const override { return "Cortex-M debug port"; }
    int DefaultFamily() const override { return 14; }
    bool ProbeGone() const override;
    void SetSwoBaud(uint32_t baud) override { board_.SetSwoBaud(baud); }
    size_t ReadSwo(uint8_t* dst, size_t maxBytes) override;
    std::vector<uint8_t> TakeTracePort() override { return board_.TakeTracePortBytes(); }

private:
    bool Read32(uint32_t address, uint32_t& value);
    bool Write32(uint32_t address, uint32_t value);
    bool BkptStillAt(uint32_t address);
    // The program may write over a planted BKPT (start-up code that copies a function to RAM
    // does): a run or a step plants it again over what the program wrote.
    bool ReplantVanished();
    // A run or a step from a planted BKPT first takes the instruction it replaced.
    bool StepOverPlanted();
    bool StepOnce();
    bool ReadPc(uint32_t& pc);
    bool IsPlanted(uint32_t address) const;

    SimBoard& board_;
    SimDebugPort port_;
    // Software breakpoints: address -> the halfword the BKPT replaced.
    std::map<uint32_t, uint16_t> planted_;
    std::vector<uint32_t> comparators_; // FPB code comparators in use: address or 0
    bool fpbEnabled_ = false;
    std::vector<bool> watchUnits_;
    // The access port: control and status word, transfer address, last read (RDBUFF).
    uint32_t apCsw_ = 0x23000002;
    uint32_t apTar_ = 0;
    uint32_t dpCtrlStat_ = 0;
    uint32_t dpSelect_ = 0;
    uint32_t dpReadBuffer_ = 0;
};

// A classic ARM core: registers by the library's index, a sparse memory, coprocessor 15, the
// EmbeddedICE registers and its identity on the scan chain. It runs nothing: go and halt only
// change its state.
class JLinkSimClassicTarget : public JLinkSimTarget
{
public:
    explicit JLinkSimClassicTarget(const JLinkSimClassicCore& core);

    bool Attach() override { return true; }
    SimAccessResult Read(uint32_t address, uint8_t* dst, size_t size, unsigned width, size_t& moved) override;
    SimAccessResult Write(uint32_t address, const uint8_t* src, size_t size, unsigned width,
                          size_t& moved) override;
    int IsHalted() override { return halted_ ? 1 : 0; }
    bool Halt() override;
    bool Go(bool) override;
    bool Step() override;
    bool Reset(int, bool) override;
    bool ReadRegister(uint32_t index, uint32_t& value) override;
    bool WriteRegister(uint32_t index, uint32_t value) override;
    uint8_t SetBreakpoint(uint32_t address, uint32_t mode) override;
    void ClearBreakpoint(uint32_t address, uint8_t implementation) override;
    int SetWatchpoint(uint32_t address, uint32_t addressMask, uint32_t accessControl,
                      uint32_t accessControlMask) override;
    void ClearWatchpoint(int unit) override;
    bool WriteVectorCatch(uint32_t bits) override;
    bool ReadPortRegister(uint8_t, bool, uint32_t&) override { return false; }
    bool WritePortRegister(uint8_t, bool, uint32_t) override { return false; }
    bool HasCp15() const override { return true; }
    bool ReadCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t& value) override;
    bool WriteCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value) override;
    uint32_t ReadIce(int index) override;
    bool WriteIce(int index, uint32_t value) override;
    JLinkIdData IdData() const override;
    const char* DeviceName() const override { return core_.coreKind == 4 ? "ARM7TDMI" : "ARM9TDMI"; }
    int DefaultFamily() const override { return core_.deviceFamily; }
    int EtmVersion() const override { return core_.etmVersion; }
    bool HasEtb() const override { return core_.etmVersion != 0; }
    uint32_t ReadEtm(uint32_t index) override;
    void WriteEtm(uint32_t index, uint32_t value) override;
    uint32_t ReadEtb(uint32_t index) override;

    void SetHalted(bool halted) { halted_ = halted; }
    void SetRegister(uint32_t index, uint32_t value);
    uint32_t Register(uint32_t index) const;
    void SetCp15(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2, uint32_t value);

    static constexpr uint32_t kRegisterCount = 72;
    static constexpr uint32_t kFirstFpuIndex = 37;
    static constexpr uint32_t kPcIndex = 15;

private:
    static uint32_t Cp15Key(uint8_t crn, uint8_t crm, uint8_t op1, uint8_t op2);

    JLinkSimClassicCore core_;
    bool halted_ = true;
    std::vector<uint32_t> registers_;
    std::map<uint32_t, uint8_t> memory_;
    std::map<uint32_t, uint32_t> cp15_;
    uint32_t ice_[32] = {};
    uint32_t etmControl_;
    std::map<uint32_t, uint32_t> etmRegisters_;
    unsigned breakpoints_ = 0;
    bool watchUnits_[2] = {};
};
