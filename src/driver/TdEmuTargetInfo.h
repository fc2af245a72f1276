#pragma once
// Target information of a probe driver: every "--drv_" option of the probe session.
#include "driver/TdDrvTargetInfo.h"

#include <cstdint>
#include <string>

class TdEmuTargetInfo : public TdDrvTargetInfo
{
public:
    enum Interface
    {
        Jtag = 0,
        Swd = 1,
        CJtag = 2,
        Auto = 3
    };
    static constexpr uint32_t kSpeedAuto = 0;
    static constexpr uint32_t kSpeedAdaptive = 0xFFFF;
    static constexpr uint32_t kSpeedMax = 100000;
    static constexpr uint32_t kCatchExceptionsLimit = 0x800;
    static constexpr uint32_t kDefaultBreakpointMax = 2;

    struct OptionalValue
    {
        bool given = false;
        uint32_t value = 0;
    };

    TdEmuTargetInfo();
    ~TdEmuTargetInfo() override;

    int ParseOptions(int argc, const char* const* argv) override;

    void SetDebugWithoutDownload();
    void SetAttach(bool on);

    bool GetMtbRegBase(uint32_t& value) const { return Get(mtbRegBase, value); }
    bool GetMtbDwtRegBase(uint32_t& value) const { return Get(mtbDwtRegBase, value); }
    bool GetMtbMinRamAddr(uint32_t& value) const { return Get(mtbMinRamAddr, value); }
    bool GetMtbMaxRamAddr(uint32_t& value) const { return Get(mtbMaxRamAddr, value); }

    // The largest naturally aligned block (16 bytes to 1 MiB) inside the range.
    static bool FitMtbBuffer(uint32_t rangeStart, uint32_t rangeSize, uint32_t& start, uint32_t& size,
                             bool report);

    bool suppressDownload = false;
    bool verifyAll = false;
    bool verifyBoundaries = false;
    bool downloadState[2] = {true, false};
    bool attach = false;
    bool afterAttach = true;
    bool deviceMacrosEnabled = true;
    std::string communication;
    std::string communicationLog;
    int interface = Jtag;
    uint32_t interfaceSpeed = kSpeedAuto;
    uint32_t swoClockSetup[3] = {};
    uint32_t catchExceptions = 0;
    uint32_t defaultBreakpointKind = 0;
    std::string restoreBreakpointsLocation;
    OptionalValue mtbRegBase;
    OptionalValue mtbDwtRegBase;
    OptionalValue mtbMinRamAddr;
    OptionalValue mtbMaxRamAddr;

private:
    static bool Get(const OptionalValue& option, uint32_t& value)
    {
        if (option.given)
            value = option.value;
        return option.given;
    }
};

// The driver's one target information, created by driver initialisation; null before.
TdEmuTargetInfo* TargetInfo();
void SetTargetInfo(TdEmuTargetInfo* info);
