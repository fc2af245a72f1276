#include "driver/TdEmuTargetInfo.h"

#include "driver/TdDriverTexts.h"
#include "driver/TdOptionList.h"
#include "kernelapi/DkLog.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <cstdio>
#include <cstdlib>

namespace
{

TdEmuTargetInfo* currentTargetInfo = nullptr;

struct InterfaceName
{
    const char* lower;
    const char* upper;
    int value;
};

constexpr InterfaceName kInterfaces[] = {
    {"jtag", "JTAG", TdEmuTargetInfo::Jtag},
    {"swd", "SWD", TdEmuTargetInfo::Swd},
    {"cjtag", "CJTAG", TdEmuTargetInfo::CJtag},
    {"auto", "AUTO", TdEmuTargetInfo::Auto},
};

// A number the way the command line has always been read ("%lu", "%lx"): leading digits
// count, the rest of the word is ignored.
bool ScanNumber(const std::string& text, const char* format, unsigned long& value)
{
    return std::sscanf(text.c_str(), format, &value) == 1;
}

// An address by C rules: 0x hexadecimal, leading 0 octal, else decimal.
uint32_t CNumber(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

struct MtbOptionRow
{
    const char* option;
    uint32_t emptyText;
    TdEmuTargetInfo::OptionalValue TdEmuTargetInfo::*field;
};

constexpr MtbOptionRow kMtbOptions[] = {
    {"--drv_mtb_regbase", TdText::MtbRegBaseEmpty, &TdEmuTargetInfo::mtbRegBase},
    {"--drv_mtb_dwtregbase", TdText::MtbDwtRegBaseEmpty, &TdEmuTargetInfo::mtbDwtRegBase},
    {"--drv_mtb_minramaddr", TdText::MtbMinRamAddrEmpty, &TdEmuTargetInfo::mtbMinRamAddr},
    {"--drv_mtb_maxramaddr", TdText::MtbMaxRamAddrEmpty, &TdEmuTargetInfo::mtbMaxRamAddr},
};

// The value of an option that must have one when given; empty → the error of that option.
std::string ValueOrError(const TdOptionList& options, const char* option, uint32_t emptyText)
{
    std::string value = options.Value(option);
    if (value.empty())
        ThrowErrorRes(emptyText);
    return value;
}

} // namespace

TdEmuTargetInfo::TdEmuTargetInfo()
{
    Subscribe();
}

TdEmuTargetInfo::~TdEmuTargetInfo()
{
    Unsubscribe();
}

TdEmuTargetInfo* TargetInfo()
{
    return currentTargetInfo;
}

void SetTargetInfo(TdEmuTargetInfo* info)
{
    currentTargetInfo = info;
}

void TdEmuTargetInfo::SetDebugWithoutDownload()
{
    suppressDownload = true;
    verifyAll = false;
    verifyBoundaries = false;
}

void TdEmuTargetInfo::SetAttach(bool on)
{
    attach = on;
    afterAttach = false;
}

int TdEmuTargetInfo::ParseOptions(int argc, const char* const* argv)
{
    TdDrvTargetInfo::ParseOptions(argc, argv);
    const TdOptionList options(argc, argv);

    if (options.Has("--drv_suppress_download"))
        suppressDownload = true;

    if (options.Has("--drv_verify_download"))
    {
        const std::string value = options.Value("--drv_verify_download");
        if (value.empty() || value == "all")
            verifyAll = true;
        else if (value == "boundaries")
            verifyBoundaries = true;
        else
            ThrowErrorRes(TdText::VerifyDownloadBad);
    }

    if (options.Has("--drv_disable_device_macros"))
        deviceMacrosEnabled = false;
    if (options.Has("--drv_communication"))
        communication = ValueOrError(options, "--drv_communication", TdText::CommunicationEmpty);
    if (options.Has("--drv_communication_log"))
        communicationLog = ValueOrError(options, "--drv_communication_log", TdText::CommunicationLogEmpty);

    if (options.Has("--drv_interface"))
    {
        const std::string value = options.Value("--drv_interface");
        for (const InterfaceName& name : kInterfaces)
            if (value == name.lower || value == name.upper)
                interface = name.value;
    }

    if (options.Has("--drv_interface_speed"))
    {
        const std::string value = ValueOrError(options, "--drv_interface_speed", TdText::InterfaceSpeedEmpty);
        unsigned long speed = 0;
        if (value == "auto")
            interfaceSpeed = kSpeedAuto;
        else if (value == "adaptive")
            interfaceSpeed = kSpeedAdaptive;
        else if (!ScanNumber(value, "%lu", speed))
            ThrowError((ResFormat(TdText::InterfaceSpeedBad) % "--drv_interface_speed").Str());
        else if (speed == 0 || speed > kSpeedMax)
            ThrowError((ResFormat(TdText::InterfaceSpeedRange) % speed).Str());
        else
            interfaceSpeed = static_cast<uint32_t>(speed);
    }

    if (options.Has("--drv_swo_clock_setup"))
    {
        const std::string value = options.Value("--drv_swo_clock_setup");
        unsigned long clocks[3] = {};
        if (value.empty() ||
            std::sscanf(value.c_str(), "%lu,%lu,%lu", &clocks[0], &clocks[1], &clocks[2]) != 3)
            ThrowErrorRes(TdText::SwoClockSetupBad);
        for (int i = 0; i < 3; ++i)
            swoClockSetup[i] = static_cast<uint32_t>(clocks[i]);
    }

    if (options.Has("--drv_catch_exceptions"))
    {
        unsigned long mask = 0;
        if (!ScanNumber(options.Value("--drv_catch_exceptions"), "%lx", mask))
            ThrowErrorRes(TdText::CatchExceptionsBad);
        if (mask >= kCatchExceptionsLimit)
            ThrowErrorRes(TdText::CatchExceptionsTooLarge);
        catchExceptions = static_cast<uint32_t>(mask);
    }

    if (options.Has("--drv_default_breakpoint"))
    {
        unsigned long kind = 0;
        if (!ScanNumber(options.Value("--drv_default_breakpoint"), "%lu", kind))
            ThrowErrorRes(TdText::DefaultBreakpointBad);
        if (kind > kDefaultBreakpointMax)
            ThrowErrorRes(TdText::DefaultBreakpointTooLarge);
        defaultBreakpointKind = static_cast<uint32_t>(kind);
    }

    if (options.Has("--drv_restore_breakpoints"))
        restoreBreakpointsLocation =
            ValueOrError(options, "--drv_restore_breakpoints", TdText::RestoreBreakpointsEmpty);

    for (const MtbOptionRow& row : kMtbOptions)
    {
        if (!options.Has(row.option))
            continue;
        const std::string value = ValueOrError(options, row.option, row.emptyText);
        (this->*row.field).given = true;
        (this->*row.field).value = CNumber(value);
    }
    return 0;
}

bool TdEmuTargetInfo::FitMtbBuffer(uint32_t rangeStart, uint32_t rangeSize, uint32_t& start, uint32_t& size,
                                   bool report)
{
    constexpr uint64_t kLargestBlock = 0x100000;
    constexpr uint64_t kSmallestBlock = 16;
    const uint64_t rangeEnd = uint64_t(rangeStart) + rangeSize;
    uint64_t bestStart = 0;
    uint64_t bestSize = 0;
    for (uint64_t block = 2; block <= kLargestBlock; block *= 2)
    {
        const uint64_t blockStart = (uint64_t(rangeStart) + block - 1) & ~(block - 1);
        if (blockStart + block <= rangeEnd)
        {
            bestStart = blockStart;
            bestSize = block;
        }
    }
    if (bestSize < kSmallestBlock)
        return false;
    start = static_cast<uint32_t>(bestStart);
    size = static_cast<uint32_t>(bestSize);
    if (report && (bestStart != rangeStart || bestSize != rangeSize))
        LogWarning(
            (ResFormat("The designated MTB buffer area (0x%1$08X - 0x%2$08X) does not match MTB buffer "
                       "size and alignment requirements perfectly.") %
             rangeStart % static_cast<uint32_t>(rangeEnd))
                .Str());
    return true;
}
