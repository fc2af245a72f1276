// The J-Link probe driver object: its options, the connection to the probe and its end, and the
// interface speed.
#include "jlink/TdJLinkDriver.h"

#include "driver/ReportInternalError.h"
#include "driver/TdEmuTargetInfo.h"
#include "jlink/JLinkComLog.h"
#include "jlink/JLinkMacros.h"
#include "jlink/JLinkTexts.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <strings.h>

namespace
{
// Buffer sizes for the library's answers. ExecCommandLogged reads a long answer, ExecCommandQuiet
// discards a short one, and LogVersions reads the firmware string; after each call the last byte
// is forced to zero.
constexpr size_t kAnswerBytes = 4096;
constexpr size_t kQuietAnswerBytes = 256;
constexpr size_t kFirmwareBytes = 256;

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::char_traits<char>::length(prefix);
    // strncasecmp compares only the prefix's length; a text shorter than the prefix fails the size
    // test first.
    return text.size() >= length && strncasecmp(text.c_str(), prefix, length) == 0;
}

bool EqualsNoCase(const std::string& text, const char* other)
{
    return strcasecmp(text.c_str(), other) == 0;
}

// A decimal number as "%d" reads it at `text`: leading blanks, a sign, at least one digit.
bool ScanNumber(const char* text, long long& value)
{
    char* end = nullptr;
    // errno is cleared so an out-of-range value is caught through ERANGE. Trailing text is
    // ignored: "12abc" gives 12.
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return end != text && errno == 0;
}

// "%lu" of a whole option value: at least one digit at its start.
bool ScanUnsigned(const std::string& text, unsigned long& value)
{
    // Anything after the digits is ignored: "10k" reads as 10.
    return std::sscanf(text.c_str(), "%lu", &value) == 1;
}

// The JTAG device family the library is told, by core.
struct FamilyRow
{
    bool (*matches)(const TdTargetInfo& info);
    int family;
};

bool HasFlags(const TdTargetInfo& info, uint32_t flags)
{
    // Every bit of `flags` must be set; one missing bit fails the row.
    return (info.coreFlags & flags) == flags;
}

// SelectDeviceFamily walks the whole table and sends the family of every matching row in table
// order, so a core that matches several rows gets several calls.
constexpr FamilyRow kFamilies[] = {
    {[](const TdTargetInfo& info) { return info.IsCortexM3(); }, 3},
    {[](const TdTargetInfo& info) { return info.IsCortexM4(); }, 14},
    {[](const TdTargetInfo& info) { return info.IsCortexM7(); }, 14},
    {[](const TdTargetInfo& info) { return info.IsCortexM1(); }, 1},
    {[](const TdTargetInfo& info) { return HasFlags(info, 0x1500F) && (info.coreSubtype & 8) != 0; }, 1},
    {[](const TdTargetInfo& info) { return info.IsCortexM0OrM0Plus(); }, 6},
    {[](const TdTargetInfo& info) { return HasFlags(info, 0x2002309F); }, 12},
    {[](const TdTargetInfo& info) { return HasFlags(info, 0x200430BF); }, 15},
    {[](const TdTargetInfo& info) { return HasFlags(info, 0x400430BF); }, 8},
    {[](const TdTargetInfo& info) { return HasFlags(info, 0x800430BF); }, 8},
};

// Compared with GetDeviceFamily's result in ReportScanChain; only these two families go on to the
// ARM7/ARM9 checks.
constexpr int kFamilyArm7 = 7;
constexpr int kFamilyArm9 = 9;
// Compared with JLinkIdData::coreKind to name the core; any other kind is an error.
constexpr uint8_t kCoreKindArm7 = 4;
constexpr uint8_t kCoreKindArm9 = 5;
} // namespace

TdJLinkDriver::TdJLinkDriver() = default;

TdEmuTargetInfo& TdJLinkDriver::Target()
{
    TdEmuTargetInfo* info = TargetInfo();
    // Every caller dereferences the result, so a missing target is reported as an internal error.
    if (!info)
        ReportInternalError(__FILE__, __LINE__, __func__, "no target information", 0, 0);
    return *info;
}

TdJLinkDriver::~TdJLinkDriver()
{
    // Stops the macro functions from reaching a driver that no longer exists.
    ForgetJLinkMacroDriver(this);
}

int16_t TdJLinkDriver::ParseOptions(int argc, const char* const* argv)
{
    // Done on every parse, so the macros always reach the driver that read options most recently.
    SetJLinkMacroDriver(this);
    // The host's macro table lives as long as the library: the functions go in once, however
    // often the options are read.
    if (macroAdder_ && !macrosOffered_)
    {
        for (const JLinkMacroRow& row : JLinkMacroRows())
            macroAdder_(row.name, row.argumentText, row.argumentCount, row.callback);
        macrosOffered_ = true;
    }
    const TdOptionList options(argc, argv);
    // These fields go back to their defaults before each read, so an option that was given earlier
    // but is absent now does not keep its old value.
    resetPullsTrst_ = false;
    noFlashLoader_ = false;
    resetStrategy_ = 0;
    resetDelay_ = 0;
    noDcc_ = false;
    silentStatusCheck_ = false;
    initialSpeed_ = kDefaultInitialSpeed;
    devicePosition_ = -1;
    irPreLength_ = -1;
    dccTimeout_ = kDefaultDccTimeout;
    powerSource_ = PowerAutomatic;
    traceSource_ = TraceNotGiven;
    ReadOptions(options);
    // Errors leave by exception, so a return always means success.
    return 0;
}

void TdJLinkDriver::ReadOptions(const TdOptionList& options)
{
    if (options.Has("--jlink_exec_command"))
    {
        const std::string command = options.Value("--jlink_exec_command");
        if (command.empty())
            ThrowErrorRes(JLinkText::ExecCommandEmpty);
        // Kept and run after connecting, in RunCommandList.
        commandList_.push_back(command);
    }
    if (options.Has("--jlink_reset_pulls_trst"))
    {
        const std::string value = options.Value("--jlink_reset_pulls_trst");
        // Empty or "1" turns the setting on, "0" leaves it off, and anything else is an error.
        if (value.empty() || value == "1")
            resetPullsTrst_ = true;
        else if (value != "0")
            ThrowErrorRes(JLinkText::ResetPullsTrstBad);
    }
    if (options.Has("--jlink_no_jlinkflashloader"))
        noFlashLoader_ = true;
    if (options.Has("--jlink_reset_strategy"))
    {
        unsigned long strategy = 0;
        unsigned long delay = 0;
        const std::string value = options.Value("--jlink_reset_strategy");
        // Both numbers are required: "2,100" gives strategy 2 and delay 100, while "2" alone is
        // rejected.
        if (value.empty() || std::sscanf(value.c_str(), "%lu,%lu", &strategy, &delay) != 2)
            ThrowErrorRes(JLinkText::ResetStrategyBad);
        if (delay > kMaxResetDelay)
            ThrowErrorRes(JLinkText::ResetDelayTooLong);
        // Stored plus one so that 0 can mean "not given". Connect subtracts the one again before
        // HwReset, so "2,100" is stored as 3 and passed as 2.
        resetStrategy_ = static_cast<uint32_t>(strategy + 1);
        resetDelay_ = static_cast<uint32_t>(delay);
    }
    if (options.Has("--jlink_initial_speed"))
    {
        unsigned long speed = 0;
        const std::string value = options.Value("--jlink_initial_speed");
        if (!ScanUnsigned(value, speed))
            ThrowError((ResFormat(JLinkText::InitialSpeedBad) % "--jlink_initial_speed").Str());
        if (speed == 0 || speed > kMaxInitialSpeed)
            ThrowError((ResFormat(JLinkText::InitialSpeedRange) % speed).Str());
        initialSpeed_ = static_cast<uint32_t>(speed);
    }
    if (options.Has("--jlink_device_select"))
    {
        unsigned long position = 0;
        if (!ScanUnsigned(options.Value("--jlink_device_select"), position))
            ThrowErrorRes(JLinkText::DeviceSelectBad);
        // -1 stays the marker for "not given", which ConfigureScanChain and ReportScanChain test.
        devicePosition_ = static_cast<int32_t>(position);
    }
    if (options.Has("--jlink_ir_length"))
    {
        unsigned long length = 0;
        const std::string value = options.Value("--jlink_ir_length");
        if (value.empty())
            ThrowErrorRes(JLinkText::IrLengthEmpty);
        // The text names the value, so it is fed also when the value is not a number.
        if (!ScanUnsigned(value, length))
            ThrowError((ResFormat(JLinkText::IrLengthBad) % value).Str());
        if (length > kMaxIrLength)
            ThrowError((ResFormat(JLinkText::IrLengthBad) % length).Str());
        // Stored as the IR length of the devices before the selected one, which ConfigureScanChain
        // passes to the library.
        irPreLength_ = static_cast<int32_t>(length);
    }
    if (options.Has("--jlink_power_sampling_source"))
    {
        const std::string value = options.Value("--jlink_power_sampling_source");
        // Only the all-lower and all-upper spellings match. Any other value is silently ignored,
        // leaving PowerAutomatic.
        if (value == "jlink-simple" || value == "JLINK-SIMPLE")
            powerSource_ = PowerProbe;
        else if (value == "jlink" || value == "JLINK")
            powerSource_ = PowerHighSpeed;
        else if (value == "energy" || value == "ENERGY")
            powerSource_ = PowerBoard;
    }
    if (options.Has("--jlink_trace_source"))
    {
        const std::string value = options.Value("--jlink_trace_source");
        if (value.empty())
            ThrowErrorRes(JLinkText::TraceSourceEmpty);
        if (value == "etm" || value == "ETM")
            traceSource_ = TraceEtm;
        else if (value == "etb" || value == "ETB")
            traceSource_ = TraceEtb;
        else if (value == "none" || value == "NONE")
            traceSource_ = TraceNone;
        else
            ThrowErrorRes(JLinkText::TraceSourceBad);
    }
    if (options.Has("--jlink_script_file"))
    {
        const std::string value = options.Value("--jlink_script_file");
        if (value.empty())
            ThrowErrorRes(JLinkText::ScriptFileEmpty);
        scriptFile_ = value;
    }
    if (options.Has("--jlink_device_name"))
    {
        const std::string value = options.Value("--jlink_device_name");
        if (value.empty())
            ThrowError("Device name parameter missing");
        deviceName_ = value;
    }
    if (options.Has("--jlink_no_dcc"))
        noDcc_ = true;
    if (options.Has("--jlink_dcc_timeout"))
    {
        long timeout = 0;
        const std::string value = options.Value("--jlink_dcc_timeout");
        // The range 5 to 5000 includes both ends: "4" and "5001" are rejected.
        if (value.empty() || std::sscanf(value.c_str(), "%ld", &timeout) != 1 || timeout < 5 ||
            timeout > 5000)
            ThrowErrorRes(JLinkText::DccTimeoutBad);
        dccTimeout_ = static_cast<uint32_t>(timeout);
    }
    if (options.Has("--jlink_silent_CPU_status_check"))
        silentStatusCheck_ = true;
}

void TdJLinkDriver::LoadLibrary()
{
    // Each failed load becomes an error naming the library's path, the missing function, or the
    // loaded and minimum versions.
    switch (library_.Load(libraryDirectory_))
    {
    case JLinkLibrary::LoadResult::Ok:
        return;
    case JLinkLibrary::LoadResult::NotFound:
        ThrowError((ResFormat(JLinkText::LibraryNotLoaded) % library_.Path()).Str());
    case JLinkLibrary::LoadResult::MissingFunction:
        ThrowError(
            (ResFormat(JLinkText::LibraryLacksFunction) % library_.Path() % library_.MissingName()).Str());
    case JLinkLibrary::LoadResult::TooOld:
        ThrowError((ResFormat(JLinkText::LibraryTooOld) % JLinkVersionText(library_.Version()) %
                    JLinkVersionText(JLinkLibrary::kMinimumVersion))
                       .Str());
    }
}

int TdJLinkDriver::ExecCommandLogged(const std::string& command, int& result)
{
    // The buffer starts zeroed, so an answer the library never wrote reads as empty, that is, as
    // accepted.
    char answer[kAnswerBytes] = {};
    result =
        library_.Call(&JLinkFunctions::ExecCommand, command.c_str(), answer, static_cast<int>(sizeof answer));
    answer[sizeof answer - 1] = '\0';
    // Returns 0 when accepted and 1 when refused; `result` always holds the library's own return
    // value. On acceptance the caller logs it.
    if (answer[0] == '\0')
        return 0;
    // The library's answer is text, never a format.
    LogMessage((ResFormat(JLinkText::CommandRefused) % command % answer).Str());
    return 1;
}

int TdJLinkDriver::ExecCommandQuiet(const std::string& command)
{
    char answer[kQuietAnswerBytes] = {};
    // The answer is thrown away; only the library's return value reaches the caller.
    return library_.Call(&JLinkFunctions::ExecCommand, command.c_str(), answer,
                         static_cast<int>(sizeof answer));
}

void TdJLinkDriver::SelectTcpProbe(const std::string& text)
{
    long long number = 0;
    // "TCPIP:#123" selects the networked probe with serial number 123. This test is
    // case-sensitive, unlike SelectProbe's.
    if (text.compare(0, 7, "TCPIP:#") == 0 && ScanNumber(text.c_str() + 7, number))
    {
        library_.Call(&JLinkFunctions::EMU_SelectIPBySN, static_cast<uint32_t>(number));
        return;
    }
    // "TCPIP:host" or "TCPIP:host,port": the host runs to the first comma or blank.
    const size_t hostEnd =
        text.compare(0, 6, "TCPIP:") == 0 ? text.find_first_of(", ", 6) : std::string::npos;
    const std::string host = text.compare(0, 6, "TCPIP:") == 0 ? text.substr(6, hostEnd - 6) : std::string();
    if (!host.empty())
    {
        if (host.size() > kMaxHostLength)
            ThrowErrorRes(JLinkText::TcpAddressBad);
        int port = kDefaultTcpPort;
        // If the text after the comma is not a number, the default port is kept.
        if (hostEnd != std::string::npos && text[hostEnd] == ',' &&
            ScanNumber(text.c_str() + hostEnd + 1, number))
        {
            if (number < 1 || number > 65535)
                ThrowErrorRes(JLinkText::TcpPortRange);
            port = static_cast<int>(number);
        }
        if (EqualsNoCase(host, "aaa.bbb.ccc.ddd"))
            ThrowErrorRes(JLinkText::TcpPlaceholderHost);
        library_.Call(&JLinkFunctions::SelectIP, host.c_str(), port);
        return;
    }
    // A blank right after "TCPIP:" leaves the host empty. Only "TCPIP:" itself, in any case,
    // reaches the call with an empty host and the default port.
    if (!EqualsNoCase(text, "TCPIP:"))
        ThrowErrorRes(JLinkText::TcpAddressBad);
    library_.Call(&JLinkFunctions::SelectIP, "", kDefaultTcpPort);
}

void TdJLinkDriver::SelectUsbProbe(const std::string& text)
{
    long long number = 0;
    if (text.compare(0, 5, "USB:#") == 0 && ScanNumber(text.c_str() + 5, number))
    {
        // A negative result means no probe with that serial was found.
        if (library_.Call(&JLinkFunctions::EMU_SelectByUSBSN, static_cast<uint32_t>(number)) < 0)
            ThrowError((ResFormat(JLinkText::NoProbeWithSerial) % number).Str());
        return;
    }
    // "USB1" passes 1 to SelectUSB; "USB" with no number falls through to the error.
    if (text.compare(0, 3, "USB") == 0 && ScanNumber(text.c_str() + 3, number))
    {
        library_.Call(&JLinkFunctions::SelectUSB, static_cast<int>(number));
        return;
    }
    ThrowErrorRes(JLinkText::CommunicationBad);
}

void TdJLinkDriver::SelectProbe(const std::string& communication)
{
    if (StartsWithNoCase(communication, "TCPIP:"))
        SelectTcpProbe(communication);
    else if (StartsWithNoCase(communication, "USB"))
        SelectUsbProbe(communication);
    else
        ThrowErrorRes(JLinkText::CommunicationBad);
}

void TdJLinkDriver::ConfigureScanChain()
{
    // -1 means no IR length was given. With a position alone, each earlier device is taken to have
    // an IR length of 4: position 2 gives ConfigJTAG(8, 2). With neither given, the library's
    // defaults stay.
    if (irPreLength_ == -1)
    {
        if (devicePosition_ != -1)
            library_.Call(&JLinkFunctions::ConfigJTAG, 4 * devicePosition_, devicePosition_);
        return;
    }
    // The first device has no devices before it, so it can only take an IR length of 0. An IR
    // length without a position passes -1 as the position.
    if (devicePosition_ == 0 && irPreLength_ != 0)
        ThrowErrorRes(JLinkText::IrLengthWithFirstDevice);
    library_.Call(&JLinkFunctions::ConfigJTAG, irPreLength_, devicePosition_);
}

void TdJLinkDriver::SendSettingsFile()
{
    std::string fileName = "$PROJ_FNAME$";
    std::string directory = "$PROJ_DIR$";
    std::string configuration = "$CONFIG_NAME$";
    std::string error;
    if (!UxExpandSingleArgVars(fileName, false, error))
        ThrowErrorRes(JLinkText::ProjectFileNameNotExpanded);
    if (!UxExpandSingleArgVars(directory, false, error))
        ThrowErrorRes(JLinkText::ProjectDirNotExpanded);
    if (!UxExpandSingleArgVars(configuration, false, error))
        ThrowErrorRes(JLinkText::ConfigNameNotExpanded);
    // Project "app.ewp" in directory D with configuration "Debug" gives
    // D/settings/app_Debug.jlink, with the extension cut at the last dot.
    directory += "/settings";
    std::error_code ignored;
    // Filesystem errors are ignored, and the command is sent even if the directory could not be
    // made.
    if (!std::filesystem::exists(directory, ignored))
        std::filesystem::create_directory(directory, ignored);
    const size_t dot = fileName.find_last_of('.');
    if (dot != std::string::npos)
        fileName.erase(dot);
    const std::string path = directory + "/" + fileName + "_" + configuration + ".jlink";
    const std::string command = "ProjectFile = " + path;
    int result = 0;
    if (ExecCommandLogged(command, result) == 0)
        LogMessage((ResFormat(JLinkText::CommandAccepted) % command % result).Str());
}

void TdJLinkDriver::LogVersions()
{
    const uint32_t version = library_.Call(&JLinkFunctions::GetDLLVersion);
    const char* compiled = library_.Call(&JLinkFunctions::GetCompileDateTime);
    // The version number is split into decimal fields: 61234 gives 6 and 12, followed by
    // JLinkVersionLetter's letter.
    LogMessage((ResFormat(JLinkText::LibraryVersion) % (version / 10000) % ((version / 100) % 100) %
                JLinkVersionLetter(version) % (compiled ? compiled : ""))
                   .Str());
    char firmware[kFirmwareBytes] = {};
    library_.Call(&JLinkFunctions::GetFirmwareString, firmware, static_cast<int>(sizeof firmware));
    firmware[sizeof firmware - 1] = '\0';
    LogMessage((ResFormat(JLinkText::ProbeFirmware) % firmware).Str());
}

void TdJLinkDriver::SelectInterface(const TdEmuTargetInfo& info)
{
    // Only SWD is selected explicitly; any other interface keeps the library's default.
    if (info.interface != TdEmuTargetInfo::Swd)
        return;
    if (library_.Call(&JLinkFunctions::TIF_Select, JLINK_TIF_SWD) != 0)
        ThrowErrorRes(JLinkText::SwdRefused);
    LogMessageRes(JLinkText::SwdSelected);
}

void TdJLinkDriver::SelectDeviceFamily(const TdEmuTargetInfo& info)
{
    for (const FamilyRow& row : kFamilies)
        if (row.matches(info))
            library_.Call(&JLinkFunctions::SelectDeviceFamily, row.family);
}

void TdJLinkDriver::SetConnectSpeed(const TdEmuTargetInfo& info)
{
    const uint32_t speed = info.interfaceSpeed;
    // Adaptive clocking needs the probe's capability, and at connect time its lack is an error. A
    // speed of 0 falls back to the initial speed from the options.
    if (speed == TdEmuTargetInfo::kSpeedAdaptive)
    {
        if (!(library_.Call(&JLinkFunctions::GetEmuCaps) & JLINK_CAP_ADAPTIVE_CLOCKING))
            ThrowErrorRes(JLinkText::AdaptiveNotSupported);
        LogMessageRes(JLinkText::AdaptiveSpeed);
        library_.Call(&JLinkFunctions::SetSpeed, TdEmuTargetInfo::kSpeedAdaptive);
    }
    else if (speed != 0)
    {
        LogMessage((ResFormat(JLinkText::InterfaceSpeed) % speed).Str());
        library_.Call(&JLinkFunctions::SetSpeed, speed);
    }
    else
    {
        LogMessage((ResFormat(JLinkText::InitialSpeed) % initialSpeed_).Str());
        library_.Call(&JLinkFunctions::SetSpeed, initialSpeed_);
    }
}

void TdJLinkDriver::ReportScanChain(const TdEmuTargetInfo& info)
{
    JLinkIdData id{};
    library_.Call(&JLinkFunctions::GetIdData, &id);
    // Each device with id 0 is skipped. GetDeviceInfo's result picks the line: 0 adds the IRPrint,
    // positive omits it, and negative prints only the id.
    const int count = static_cast<int>(id.deviceCount);
    if (count > 0)
    {
        LogMessageF("Found %d JTAG device%s, Total IRLen = %d:\n", count, count > 1 ? "s" : "",
                    static_cast<int>(id.totalIrLength));
        for (int index = 0; index < count; ++index)
        {
            const uint32_t deviceId =
                library_.Call(&JLinkFunctions::JTAG_GetDeviceId, static_cast<unsigned>(index));
            if (deviceId == 0)
                continue;
            JLinkJtagDeviceInfo device{};
            const int result =
                library_.Call(&JLinkFunctions::JTAG_GetDeviceInfo, static_cast<unsigned>(index), &device);
            const char* name = device.name ? device.name : "";
            if (result == 0)
                LogMessageF(" #%d Id: 0x%.8X, IRLen: %2d, IRPrint: 0x%X %s\n", index, deviceId,
                            static_cast<int>(device.irLength), device.irPrint, name);
            else if (result > 0)
                LogMessageF(" #%d Id: 0x%.8X, IRLen: %2d, %s\n", index, deviceId,
                            static_cast<int>(device.irLength), name);
            else
                LogMessageF(" #%d Id: 0x%.8X\n", index, deviceId);
        }
    }
    // A library error stops the report here; the ARM7/ARM9 checks only run on a clean scan.
    if (library_.Call(&JLinkFunctions::HasError) != 0)
        return;
    const int family = library_.Call(&JLinkFunctions::GetDeviceFamily);
    if (family != kFamilyArm7 && family != kFamilyArm9)
        return;
    // A first id of 0 is accepted. Any other id must have bit 0 set and must not be all ones.
    if (id.firstId != 0 && (!(id.firstId & 1) || id.firstId == 0xFFFFFFFF))
        ThrowError((ResFormat(JLinkText::JtagIdBad) % id.firstId).Str());
    const char* core = id.coreKind == kCoreKindArm7   ? "ARM7"
                       : id.coreKind == kCoreKindArm9 ? "ARM9"
                                                      : nullptr;
    if (!core)
        ThrowError((ResFormat(JLinkText::CoreKindBad) % static_cast<unsigned>(id.coreKind)).Str());
    LogMessage((ResFormat(JLinkText::ArmCoreFound) % count % id.firstId % core).Str());
    if (devicePosition_ != -1)
        LogMessage((ResFormat(JLinkText::DevicePosition) % devicePosition_).Str());
    // When attaching, the ETM and ETB are neither read nor written.
    if (info.attach)
        return;
    const int etm = library_.Call(&JLinkFunctions::ETM_IsPresent);
    if (etm == 0)
        return;
    // The result's two low nibbles are printed as the version: 0x31 prints "ETM V3.1".
    LogMessageF("ETM V%d.%d\n", (etm >> 4) & 0xF, etm & 0xF);
    if (library_.Call(&JLinkFunctions::ETB_IsPresent) == 0)
        return;
    // The ETM is powered down while the buffer's size is read, and put back as it was.
    const uint32_t control = library_.Call(&JLinkFunctions::ETM_ReadReg, 0u);
    // Bit 0 of ETM register 0 is cleared for the reads and restored afterwards only if it was set
    // before.
    if (control & 1)
        library_.Call(&JLinkFunctions::ETM_WriteReg, 0u, control & ~1u, 1);
    const uint32_t identity = library_.Call(&JLinkFunctions::ETB_ReadReg, 0u);
    const uint32_t depth = library_.Call(&JLinkFunctions::ETB_ReadReg, 1u);
    const uint32_t width = library_.Call(&JLinkFunctions::ETB_ReadReg, 2u);
    // The top four bits of ETB register 0 give the version; register 1 gives the depth and
    // register 2 the width.
    LogMessageF("ETB V%d.0: %dx%d bit RAM\n", static_cast<int>(identity >> 28), static_cast<int>(depth),
                static_cast<int>(width));
    if (control & 1)
        library_.Call(&JLinkFunctions::ETM_WriteReg, 0u, control, 0);
}

void TdJLinkDriver::RunCommandList()
{
    // The commands run in the order given, and each accepted one is logged with the library's
    // result.
    for (const std::string& command : commandList_)
    {
        int result = 0;
        if (ExecCommandLogged(command, result) == 0)
            LogMessage((ResFormat(JLinkText::CommandAccepted) % command % result).Str());
    }
}

int16_t TdJLinkDriver::Connect()
{
    TdEmuTargetInfo& info = Target();
    // Per-connection state is cleared first, so nothing from an earlier session carries over.
    bigEndian_ = info.dataBigEndian;
    dccUnusable_ = 0;
    dccCapabilities_ = 0;
    dccSynchronised_ = 0;
    halted_ = false;
    terminalSink_ = nullptr;
    BuildRegisterLayout();
    // The library is needed from the log on: the log registers its writer with it.
    LoadLibrary();

    if (TheJLinkComLog().Open(info.communicationLog))
    {
        // The communication log is opened before the probe is selected, so the library writes its
        // traffic from the start.
        library_.Call(&JLinkFunctions::EnableLogCom, &WriteJLinkComLog);
        TheJLinkComLog().Write(JLinkComLogStartLine());
        const char* compiled = library_.Call(&JLinkFunctions::GetCompileDateTime);
        TheJLinkComLog().Write("DLL Compiled: " + std::string(compiled ? compiled : "") + "\n");
    }

    // Probe selection, the scan chain, endianness, TRST and the output handlers are all set before
    // Open. That way Open itself is configured and its output goes into the queue.
    SelectProbe(info.communication);
    ConfigureScanChain();
    library_.Call(&JLinkFunctions::SetEndian, bigEndian_ ? 1 : 0);
    library_.Call(&JLinkFunctions::ResetPullsTRST, static_cast<uint8_t>(resetPullsTrst_ ? 1 : 0));
    library_.Call(&JLinkFunctions::EnableLog, &JLinkLogOut);
    library_.Call(&JLinkFunctions::SetErrorOutHandler, &JLinkErrorOut);
    library_.Call(&JLinkFunctions::SetWarnOutHandler, &JLinkWarnOut);
    int result = 0;
    // Outside the IDE the library is told to run in batch mode.
    if (!UxUsingModeIsGUI())
        ExecCommandLogged("SetBatchMode = 1", result);

    // The library's text is shown as it is, never used as a format.
    if (const char* error = library_.Call(&JLinkFunctions::Open))
        ThrowError(error);
    // From here on the probe session is open, whatever fails later: it is to be disconnected.
    connectWord_ = 0;
    if (!info.communicationLog.empty())
        LogMessage((ResFormat(JLinkText::CommunicationLogFile) % info.communicationLog).Str());
    if (UxUsingModeIsGUI() && !noFlashLoader_)
        SendSettingsFile();
    if (!scriptFile_.empty())
    {
        const std::string command = "scriptfile = " + scriptFile_;
        if (ExecCommandLogged(command, result) == 0)
            LogMessage((ResFormat(JLinkText::CommandAccepted) % command % result).Str());
    }
    // The --jlink_device_name option wins over the target's device name.
    ExecCommandLogged("device = " + (deviceName_.empty() ? info.deviceName : std::string(deviceName_)),
                      result);
    // Starts at kDefaultMtbBase; the target information can replace it before the command is
    // built.
    uint32_t mtbBase = kDefaultMtbBase;
    info.GetMtbRegBase(mtbBase);
    char mtbCommand[64];
    std::snprintf(mtbCommand, sizeof mtbCommand, "CORESIGHT_SetMTBBaseAddr 0x%lx",
                  static_cast<unsigned long>(mtbBase));
    ExecCommandLogged(mtbCommand, result);

    LogVersions();
    SelectInterface(info);
    if (traceSource_ == TraceEtm)
        library_.Call(&JLinkFunctions::SelectTraceSource, 1);
    else if (traceSource_ == TraceEtb)
        library_.Call(&JLinkFunctions::SelectTraceSource, 0);
    SelectDeviceFamily(info);
    SetConnectSpeed(info);

    if (!info.attach)
    {
        // An explicit strategy wins; otherwise only M-profile cores get the plain Reset.
        // ResetAfterConnect is logged in either case, even when neither reset ran.
        if (resetStrategy_ != 0)
            HwReset(resetDelay_, resetStrategy_ - 1);
        else if (info.IsMProfile())
            Reset();
        LogMessageRes(JLinkText::ResetAfterConnect);
    }
    // The scan chain is read only over JTAG, and the core is halted only when not attaching. The
    // user's commands come last, once the connection is complete.
    if (info.interface == TdEmuTargetInfo::Jtag)
        ReportScanChain(info);
    if (!info.attach)
        library_.Call(&JLinkFunctions::Halt);
    RunCommandList();
    return 0;
}

int16_t TdJLinkDriver::Disconnect()
{
    // The log is closed and the session marked ended even when the library was never bound.
    TheJLinkComLog().Close();
    connectWord_ = 1;
    halted_ = false;
    if (!library_.IsBound())
        return 0;
    // Close's return value becomes the driver's result.
    return static_cast<int16_t>(library_.CallQuietly(&JLinkFunctions::Close));
}

int16_t TdJLinkDriver::SetSpeed(uint32_t speed)
{
    if (speed == TdEmuTargetInfo::kSpeedAdaptive)
    {
        // Here a missing adaptive capability is only logged and the speed is left as it was,
        // unlike in SetConnectSpeed.
        if (!(library_.Call(&JLinkFunctions::GetEmuCaps) & JLINK_CAP_ADAPTIVE_CLOCKING))
            LogMessageRes(JLinkText::AdaptiveNotSupported);
        else
        {
            LogMessageRes(JLinkText::AdaptiveSpeed);
            library_.Call(&JLinkFunctions::SetSpeed, TdEmuTargetInfo::kSpeedAdaptive);
        }
    }
    else if (speed == 0)
        library_.Call(&JLinkFunctions::SetMaxSpeed);
    else if (speed == 0xFFFFFFFF)
    {
        if (Target().interfaceSpeed == 0)
            library_.Call(&JLinkFunctions::SetMaxSpeed);
    }
    else
    {
        LogMessage((ResFormat(JLinkText::SpeedRequested) % speed).Str());
        library_.Call(&JLinkFunctions::SetSpeed, speed);
    }
    // The speed now in use, which the probe may have limited; not the one asked for.
    return static_cast<int16_t>(library_.Call(&JLinkFunctions::GetSpeed));
}

void TdJLinkDriver::InvalidateCache()
{
    // Does nothing unless the library is bound, and the library's answer is discarded.
    if (library_.IsBound())
        ExecCommandQuiet("InvalidateCache");
}
