// The device layer's transport: binding the vendor library, enumeration, opening and closing a
// probe, sending request blocks, and the probe-level commands (version, mode, clocks, voltage).
#include "stlink/DbgDev.h"

#include "stlink/DbgDevTrace.h"
#include "stlink/DbgRequest.h"
#include "win/WinModule.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

namespace
{
// Every send in the process goes through here, one at a time.
std::mutex& SendMutex()
{
    // A function-local static is created on first use in a thread-safe way; shared by every
    // DbgDev, it serialises all sends in the process, not one probe's.
    static std::mutex mutex;
    return mutex;
}

// Passed to each library send call.
constexpr uint32_t kSendTimeoutMs = 5000;
// The stored library directory is cut to one less than this, 259 characters.
constexpr size_t kDirectoryCapacity = 260;

// Pairs a probe reply status with the DbgResult it maps to.
struct StatusRow
{
    uint16_t status;
    int result;
};

// Statuses not listed map to UnknownStatus; several statuses share a result.
constexpr StatusRow kStatusTable[] = {
    {0x80, DbgResult::Ok},        {4, DbgResult::ProbeWait},    {5, DbgResult::ProbeStatus},
    {9, DbgResult::ProbeStatus},  {17, DbgResult::TargetFault}, {24, DbgResult::TargetFault},
    {25, DbgResult::TargetFault}, {26, DbgResult::TargetFault}, {27, DbgResult::Status27},
    {28, DbgResult::Status28},    {29, DbgResult::BadArgument}, {48, DbgResult::Status48},
    {49, DbgResult::Status48},
};

// The interface byte of the debug-mode entry.
constexpr uint8_t kEnterSwd = 0xA3;
constexpr uint8_t kEnterJtag = 0xA4;

// Both divider tables are indexed by the caller's clock index; an out-of-range index falls back to
// SWD entry 1 or JTAG entry 3.
constexpr uint16_t kSwdDividers[] = {0, 1, 3, 7, 15, 31, 40, 79, 158, 265, 798};
constexpr uint16_t kJtagDividers[] = {4, 8, 16, 32, 64, 128, 256};

// The directory of the module this code is linked into: the driver library, or a test program.
std::string OwnDirectory()
{
    // The module is found from the address of this function without taking a reference, so nothing
    // has to be released.
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char*>(&OwnDirectory), &module))
        return {};
    char path[4096] = {};
    uint32_t length = GetModuleFileNameA(module, path, sizeof path);
    // A failed lookup or a path filling the whole buffer gives an empty directory.
    if (length == 0 || length >= sizeof path)
        return {};
    std::string full(path, length);
    auto slash = full.find_last_of('/');
    // Everything before the last '/' is kept; a path without one gives an empty string, which
    // BindLibrary then refuses to load from.
    return slash == std::string::npos ? std::string() : full.substr(0, slash);
}
} // namespace

// Entry points resolved from the vendor library; each stays null when its name is not exported,
// and the TCP open, close and send paths test theirs before calling.
struct DbgDev::Bindings
{
    PfnSTLink_Reenumerate reenumerate = nullptr;
    PfnSTLink_GetNbDevices getNbDevices = nullptr;
    PfnSTLink_GetDeviceInfo getDeviceInfo = nullptr;
    PfnSTLink_GetDeviceInfo2 getDeviceInfo2 = nullptr;
    PfnSTLink_OpenDevice openDevice = nullptr;
    PfnSTLink_CloseDevice closeDevice = nullptr;
    PfnSTLink_SendCommand sendCommand = nullptr;
    PfnSTLink_ReenumerateTcp reenumerateTcp = nullptr;
    PfnSTLink_OpenDeviceTcp openDeviceTcp = nullptr;
    PfnSTLink_CloseDeviceTcp closeDeviceTcp = nullptr;
    PfnSTLink_SendCommandTcp sendCommandTcp = nullptr;
    PfnSTLink_GetNumOfDeviceClientsTcp getNumOfClientsTcp = nullptr;
    PfnSTMass_Enum_Reenumerate massReenumerate = nullptr;
    PfnSTMass_Enum_GetNbDevices massGetNbDevices = nullptr;
    PfnSTMass_Enum_GetDevice massGetDevice = nullptr;
    PfnSTMass_GetDeviceInfo massGetDeviceInfo = nullptr;
    PfnSTMass_OpenDevice massOpenDevice = nullptr;
    PfnSTMass_OpenDeviceExclusive massOpenDeviceExclusive = nullptr;
    PfnSTMass_CloseDevice massCloseDevice = nullptr;
    PfnSTMass_SendCommand massSendCommand = nullptr;
};

DbgDev::DbgDev() : m_bindings(std::make_unique<Bindings>()) {}

// Debug is shut down and the probe closed before the library is freed, since both go through
// functions bound from it.
DbgDev::~DbgDev()
{
    ShutdownDebug(0);
    CloseProbe();
    if (m_module)
        FreeLibrary(m_module);
}

// The process-wide device, built on first call; its destructor runs at static destruction.
DbgDev& TheDbgDev()
{
    static DbgDev device;
    return device;
}

// Linear search over the status table; the first matching row wins.
int DbgDev::MapReplyStatus(uint16_t status)
{
    for (const auto& row : kStatusTable)
        if (row.status == status)
            return row.result;
    return DbgResult::UnknownStatus;
}

int DbgDev::BindLibrary(const char* directory)
{
    // A non-empty directory replaces the stored one; an empty or null one keeps the directory from
    // an earlier call.
    if (directory && *directory)
        m_libraryDirectory.assign(directory, strnlen(directory, kDirectoryCapacity - 1));
    // The library is loaded at most once; later calls only rebind its functions.
    if (!m_module)
    {
        // Only the library in the configured directory (or the driver's own) is ever loaded:
        // a name left to the search path would run whatever library comes first there.
        std::string from = m_libraryDirectory.empty() ? OwnDirectory() : m_libraryDirectory;
        // Only a path starting with '/' is loaded; otherwise m_module stays null and NoLibrary is
        // returned.
        if (!from.empty() && from.front() == '/')
            m_module = LoadLibraryA((from + "/" + kLibraryFile).c_str());
    }
    if (!m_module)
        return DbgResult::NoLibrary;

    auto& b = *m_bindings;
    auto bind = [this](auto& slot, const char* name)
    {
        // The slot's own function pointer type comes from decltype, so one lambda binds every
        // slot.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(GetProcAddress(m_module, name));
        return slot != nullptr;
    };
    bool reenumerate = bind(b.reenumerate, "STLink_Reenumerate");
    bool count = bind(b.getNbDevices, "STLink_GetNbDevices");
    bool info = bind(b.getDeviceInfo, "STLink_GetDeviceInfo");
    // The second device-info function is optional over USB and required only for TCP below.
    bind(b.getDeviceInfo2, "STLink_GetDeviceInfo2");
    bool open = bind(b.openDevice, "STLink_OpenDevice");
    bool close = bind(b.closeDevice, "STLink_CloseDevice");
    bool send = bind(b.sendCommand, "STLink_SendCommand");
    // Every slot of a set is bound, even after one is missing, so that the set is never half stale.
    auto all = [](std::initializer_list<bool> bound)
    { return std::all_of(bound.begin(), bound.end(), [](bool b) { return b; }); };
    bool tcp =
        all({bind(b.reenumerateTcp, "STLink_ReenumerateTcp"), bind(b.openDeviceTcp, "STLink_OpenDeviceTcp"),
             bind(b.closeDeviceTcp, "STLink_CloseDeviceTcp"), bind(b.sendCommandTcp, "STLink_SendCommandTcp"),
             bind(b.getNumOfClientsTcp, "STLink_GetNumOfDeviceClientsTcp")});
    // TCP transport needs the whole TCP set plus the second device-info function, or binding
    // fails.
    if (m_transport == STLINK_TRANSPORT_TCP && !(tcp && b.getDeviceInfo2))
        return DbgResult::NoLibrary;

    // The newer set needs six functions; without them the older mass-storage set must be complete
    // instead, its exclusive open staying optional.
    m_newerSet = reenumerate && count && info && open && close && send;
    if (!m_newerSet)
    {
        bool mass = all(
            {bind(b.massReenumerate, "STMass_Enum_Reenumerate"),
             bind(b.massGetNbDevices, "STMass_Enum_GetNbDevices"),
             bind(b.massGetDevice, "STMass_Enum_GetDevice"),
             bind(b.massGetDeviceInfo, "STMass_GetDeviceInfo"), bind(b.massOpenDevice, "STMass_OpenDevice"),
             bind(b.massCloseDevice, "STMass_CloseDevice"), bind(b.massSendCommand, "STMass_SendCommand")});
        bind(b.massOpenDeviceExclusive, "STMass_OpenDeviceExclusive");
        if (!mass)
            return DbgResult::NoLibrary;
    }
    // Set only on success, so a failed bind is retried by the next enumeration.
    m_libraryBound = true;
    return DbgResult::Ok;
}

int DbgDev::EnumerateProbes(const char* directory, uint32_t* count, bool force, bool vendorListing)
{
    // The caller's count is zero on every early return.
    if (count)
        *count = 0;
    if (!m_libraryBound)
    {
        if (int result = BindLibrary(directory))
            return result;
    }
    int result = DbgResult::Ok;
    // Probes are re-enumerated on the first call, after a TCP close, or when forced; otherwise the
    // count from the last enumeration is reported.
    if (!m_enumerated || force)
    {
        auto& b = *m_bindings;
        uint32_t reenumerated = STLINK_OK;
        uint8_t flag = vendorListing ? 1 : 0;
        // The older set reports no enumeration status, so reenumerated stays OK and only the count
        // matters.
        if (!m_newerSet)
        {
            b.massReenumerate();
            m_probeCount = b.massGetNbDevices();
        }
        else if (m_transport == STLINK_TRANSPORT_TCP)
        {
            reenumerated =
                b.reenumerateTcp(STLINK_TRANSPORT_TCP, flag, m_tcpAddress.c_str(), m_tcpArguments.c_str());
            m_probeCount = b.getNbDevices(STLINK_TRANSPORT_TCP);
        }
        else
        {
            reenumerated = b.reenumerate(m_transport, flag);
            m_probeCount = b.getNbDevices(m_transport);
        }
        // A failed enumeration leaves m_enumerated false, so the next call tries again; the
        // library's enumeration-failed status becomes EnumerateInUse, any other failure
        // EnumerateFailed.
        if (reenumerated == STLINK_OK)
            m_enumerated = true;
        else
            result = reenumerated == STLINK_ENUMERATION_FAILED ? DbgResult::EnumerateInUse
                                                               : DbgResult::EnumerateFailed;
        // Zero probes become NoProbe only when nothing else failed, and the zero count is still
        // written back.
        if (m_probeCount == 0 && result == DbgResult::Ok)
            result = DbgResult::NoProbe;
    }
    if (count)
        *count = m_probeCount;
    return result;
}

int DbgDev::ListProbes(const char* directory, uint32_t* count)
{
    // A listing always re-enumerates and passes the vendor listing flag to the library.
    return EnumerateProbes(directory, count, true, true);
}

int DbgDev::GetProbeInfo(uint32_t index, void* record, uint32_t size)
{
    // Info by index is unavailable over TCP and with the older function set; a bad index or null
    // record is BadArgument.
    if (m_transport == STLINK_TRANSPORT_TCP)
        return DbgResult::NotSupported;
    uint32_t count = 0;
    if (int result = EnumerateProbes(nullptr, &count))
        return result;
    if (index >= count || !record)
        return DbgResult::BadArgument;
    if (!m_newerSet)
        return DbgResult::NotSupported;
    return m_bindings->getDeviceInfo(m_transport, index, record, size) == STLINK_OK ? DbgResult::Ok
                                                                                    : DbgResult::DeviceInfo;
}

int DbgDev::GetProbeInfo2(uint32_t index, void* record, uint32_t size)
{
    uint32_t count = 0;
    if (int result = EnumerateProbes(nullptr, &count))
        return result;
    // Unlike GetProbeInfo, this works over TCP and checks for support before the arguments.
    if (!m_newerSet || !m_bindings->getDeviceInfo2)
        return DbgResult::NotSupported;
    if (index >= count || !record)
        return DbgResult::BadArgument;
    return m_bindings->getDeviceInfo2(m_transport, index, record, size) == STLINK_OK ? DbgResult::Ok
                                                                                     : DbgResult::DeviceInfo;
}

int DbgDev::OpenProbe(const char* directory, uint32_t index, uint32_t tcpConnectionId)
{
    uint32_t count = 0;
    // The enumeration is not forced, so an earlier probe count is reused; if the probe is already
    // open, only the firmware check runs.
    if (int result = EnumerateProbes(directory, &count))
        return result;
    if (!m_open)
    {
        auto& b = *m_bindings;
        // Over TCP the index is not checked against the count; the connection id selects the
        // probe.
        if (m_transport != STLINK_TRANSPORT_TCP && index >= count)
            return DbgResult::BadIndexOrOpen;
        if (m_newerSet && m_transport == STLINK_TRANSPORT_TCP)
        {
            // A connection id of 0 opens nothing but the probe is still marked open; SendRequest
            // then answers BadIndexOrOpen.
            if (tcpConnectionId != 0)
            {
                if (!b.openDeviceTcp)
                    return DbgResult::BadIndexOrOpen;
                uint32_t opened = b.openDeviceTcp(STLINK_TRANSPORT_TCP, tcpConnectionId, m_exclusive ? 1 : 0);
                if (opened == STLINK_DEVICE_IN_USE)
                    return DbgResult::InUse;
                if (opened != STLINK_OK)
                    return DbgResult::BadIndexOrOpen;
            }
            m_tcpConnection = tcpConnectionId;
        }
        else if (m_newerSet)
        {
            uint32_t opened = b.openDevice(m_transport, index, m_exclusive ? 1 : 0, &m_handle);
            if (opened == STLINK_DEVICE_IN_USE)
                return DbgResult::InUse;
            if (opened != STLINK_OK)
                return DbgResult::BadIndexOrOpen;
        }
        else
        {
            b.massGetDevice(index, &m_massDevice);
            auto open =
                m_exclusive && b.massOpenDeviceExclusive ? b.massOpenDeviceExclusive : b.massOpenDevice;
            if (open(m_massDevice, &m_handle) != STLINK_OK)
                return DbgResult::BadIndexOrOpen;
        }
        m_open = true;
        // The probe must count as open before its version can be sent for, and it is closed again
        // if that read fails.
        if (int result = ReadVersion())
        {
            CloseProbe();
            return result;
        }
        // Any product id other than kV1Pid marks the second family, recorded once per open.
        m_v2Family = m_version.pid != kV1Pid;
    }
    return FirmwareCheck();
}

int DbgDev::FirmwareCheck()
{
    const auto& v = m_version;
    // Checks run in order: V1 up to J10 is too old; TCP on V2 below J28 is old, or TcpShared when
    // the client count is unknown or above one; then V1 up to J12 and V2 up to J27 are old. So
    // V2.J27 over USB gives FirmwareOld, V2.J28 and any V3 give Ok.
    if (v.v == 1 && v.j <= 10)
        return DbgResult::FirmwareTooOld;
    if (m_transport == STLINK_TRANSPORT_TCP && v.v == 2 && v.j < 28)
    {
        uint32_t clients = 0;
        if (GetTcpClientCount(&clients) != DbgResult::Ok || clients > 1)
            return DbgResult::TcpShared;
        return DbgResult::FirmwareOld;
    }
    if ((v.v == 1 && v.j <= 12) || (v.v == 2 && v.j <= 27))
        return DbgResult::FirmwareOld;
    return DbgResult::Ok;
}

int DbgDev::OpenStlink(const char* directory, const char* serial, bool allowOnlyProbe)
{
    uint32_t count = 0;
    // Forced enumeration, so the serial search sees probes attached since the last call.
    if (int result = EnumerateProbes(directory, &count, true))
        return result;
    for (uint32_t index = 0; serial && index < count; ++index)
    {
        STLinkDeviceInfo info{};
        if (GetProbeInfo(index, &info, sizeof info) != DbgResult::Ok)
            continue;
        // The last byte of the serial field is forced to zero so strcmp stops inside it.
        info.SerialNumber[sizeof info.SerialNumber - 1] = 0;
        if (std::strcmp(info.SerialNumber, serial) == 0)
            return OpenProbe(directory, index, 0);
    }
    // With no serial, or no match, a lone probe is still opened when the caller allows it.
    if (allowOnlyProbe && count == 1)
        return OpenProbe(directory, 0, 0);
    return DbgResult::NoSuchSerial;
}

int DbgDev::OpenAndInit(const char* directory, uint32_t index, bool swd, bool connectUnderReset, bool attach,
                        uint32_t ap, bool systemReset)
{
    int opened = OpenProbe(directory, index, 0);
    // FirmwareOld does not stop the set-up: the probe is initialised anyway and that status is
    // returned if initialisation succeeds.
    if (opened != DbgResult::Ok && opened != DbgResult::FirmwareOld)
        return opened;
    int initialised = InitDebug(swd, connectUnderReset, attach, ap, systemReset);
    return initialised != DbgResult::Ok ? initialised : opened;
}

void DbgDev::CloseProbe()
{
    if (!m_open)
        return;
    auto& b = *m_bindings;
    // Closing a TCP connection also drops the enumeration, so the next open re-enumerates.
    if (m_newerSet && m_transport == STLINK_TRANSPORT_TCP)
    {
        if (b.closeDeviceTcp)
            b.closeDeviceTcp(m_tcpConnection, 0);
        m_enumerated = false;
    }
    else if (m_newerSet)
        b.closeDevice(m_handle);
    else if (m_massDevice)
        b.massCloseDevice(m_massDevice, m_handle);
    // Handle and open flag are reset whichever branch ran.
    m_handle = nullptr;
    m_open = false;
}

void DbgDev::ShutdownAndClose()
{
    ShutdownDebug(0);
    CloseProbe();
}

void DbgDev::SetTcpAddress(const char* host, uint16_t port)
{
    // The address is built as '@', the host, then ':' and the port when the port is nonzero, and
    // cut to 49 characters.
    m_tcpAddress.assign(1, '@');
    if (host)
        m_tcpAddress.append(host);
    if (port)
        m_tcpAddress.append(1, ':').append(std::to_string(port));
    if (m_tcpAddress.size() > 49)
        m_tcpAddress.resize(49);
}

void DbgDev::SetExclusiveOpen(bool exclusive)
{
    m_exclusive = exclusive;
}

int DbgDev::GetTcpClientCount(uint32_t* clients)
{
    if (!clients)
        return DbgResult::BadArgument;
    // Counts the clients of the current TCP connection; without that export the count is
    // unsupported.
    if (!m_bindings->getNumOfClientsTcp)
        return DbgResult::NotSupported;
    *clients = m_bindings->getNumOfClientsTcp(m_tcpConnection);
    return DbgResult::Ok;
}

int DbgDev::SendRequest(STLinkDeviceRequest* request, const void* reply)
{
    if (!request)
        return DbgResult::BadArgument;
    if (!m_open)
        return DbgResult::NoProbe;
    uint32_t sent = 0;
    {
        // The lock covers only the library call, not the reply decoding below.
        std::lock_guard lock(SendMutex());
        auto& b = *m_bindings;
        if (m_newerSet && m_transport == STLINK_TRANSPORT_TCP)
        {
            if (!b.sendCommandTcp)
                return DbgResult::NoLibrary;
            if (m_tcpConnection == 0)
                return DbgResult::BadIndexOrOpen;
            sent = b.sendCommandTcp(m_tcpConnection, request, kSendTimeoutMs);
        }
        else if (m_newerSet)
            sent = b.sendCommand(m_handle, request, kSendTimeoutMs);
        else
            sent = b.massSendCommand(m_massDevice, m_handle, request, kSendTimeoutMs);
    }
    // A failed transfer is Transport whatever the reply holds.
    if (sent != STLINK_OK)
        return DbgResult::Transport;
    // Without a reply buffer no status is decoded; the caller reads the data itself.
    if (!reply)
        return DbgResult::Ok;
    const auto* bytes = static_cast<const uint8_t*>(reply);
    // The status is the reply's first two bytes, little-endian: 0x80 then 0x00 gives 0x0080, which
    // maps to Ok.
    return MapReplyStatus(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
}

int DbgDev::ReadVersion()
{
    uint8_t reply[6] = {};
    DbgRequest request(DbgCommandId::ReadVersion);
    if (int result = SendRequest(request.Data(reply, sizeof reply).Block(), nullptr))
        return result;
    // V is the top 4 bits of byte 0, J the low 4 bits of byte 0 followed by the top 2 of byte 1, S
    // the low 6 bits of byte 1: bytes 0x26 0xC0 give V2, J27, S0. Vendor and product ids follow
    // little-endian.
    m_version.v = reply[0] >> 4;
    m_version.j = static_cast<uint8_t>(((reply[0] & 0x0F) << 2) | (reply[1] >> 6));
    m_version.s = reply[1] & 0x3F;
    m_version.vid = static_cast<uint16_t>(reply[2] | reply[3] << 8);
    m_version.pid = static_cast<uint16_t>(reply[4] | reply[5] << 8);
    return DbgResult::Ok;
}

int DbgDev::ReadCurrentMode()
{
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::ReadCurrentMode);
    if (int result = SendRequest(request.Data(reply, sizeof reply).Block(), nullptr))
        return result;
    // ExitModeF3, TargetHardReset and the clock setters test these, so they reflect only the last
    // call here.
    m_mode = reply[0];
    m_modeExtra = reply[1];
    return DbgResult::Ok;
}

int DbgDev::ExitModeF3()
{
    // Refused when the extra byte from the last mode read is above 1.
    if (m_modeExtra > 1)
        return DbgResult::ExitRefused;
    DbgRequest request(DbgCommandId::ExitModeF3);
    return SendRequest(request.Block(), nullptr);
}

int DbgDev::ExitModeF4()
{
    DbgRequest request(DbgCommandId::ExitModeF4);
    return SendRequest(request.Block(), nullptr);
}

int DbgDev::EnterDebugMode(bool swd)
{
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::EnterDebugMode);
    // Byte 3 selects SWD or JTAG; the reply's status is checked.
    request.Byte(3, swd ? kEnterSwd : kEnterJtag);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::ExitDebugMode()
{
    DbgRequest request(DbgCommandId::ExitDebugMode);
    return SendRequest(request.Block(), nullptr);
}

int DbgDev::TargetHardReset(uint8_t action)
{
    // Actions 0 to 2 are accepted; a probe outside modes 1 and 2 of the last mode read is
    // NotSupported.
    if (action > 2)
        return DbgResult::BadArgument;
    if (!Has(DbgCommandId::TargetHardReset) || (m_mode != 1 && m_mode != 2))
        return DbgResult::NotSupported;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::TargetHardReset);
    request.Byte(3, action);
    int result = SendRequest(request.Data(reply, sizeof reply).Block(), reply);
    if (result != DbgResult::Ok)
        DbgTrace("Error activating hardware reset");
    return result;
}

int DbgDev::SetSwdClock(uint32_t index)
{
    if (!m_open)
        return DbgResult::NoProbe;
    if (!Has(DbgCommandId::SetSwdClock))
    {
        DbgTrace(
            "The detected STM32 firmware version (V%d.J%d) does not support the SWCLK frequency selection. "
            "Default frequency kept.",
            m_version.v, m_version.j);
        return DbgResult::NotSupported;
    }
    // The index is kept before the mode is read, so it is remembered even when no divider is sent.
    m_swdIndex = index;
    if (int result = ReadCurrentMode())
        return result;
    // Outside modes 1 and 2 nothing is sent and the call still succeeds.
    if (m_mode != 1 && m_mode != 2)
        return DbgResult::Ok;
    // Index 3 sends divider 7; an index of 11 or more falls back to divider 1.
    uint16_t divider = index < std::size(kSwdDividers) ? kSwdDividers[index] : kSwdDividers[1];
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::SetSwdClock);
    request.Half(3, divider);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::SetJtagClock(uint32_t index)
{
    if (!m_open)
        return DbgResult::NoProbe;
    if (!Has(DbgCommandId::SetJtagClock))
    {
        DbgTrace(
            "The detected STM32 firmware version (V%d.J%d) does not support the JCLK frequency selection. "
            "Default frequency kept.",
            m_version.v, m_version.j);
        return DbgResult::NotSupported;
    }
    m_jtagIndex = index;
    if (int result = ReadCurrentMode())
        return result;
    if (m_mode != 1 && m_mode != 2)
        return DbgResult::Ok;
    // Index 2 sends divider 16; an index of 7 or more falls back to divider 32.
    uint16_t divider = index < std::size(kJtagDividers) ? kJtagDividers[index] : kJtagDividers[3];
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::SetJtagClock);
    request.Half(3, divider);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::ReadTargetVoltage(float* volts)
{
    if (!Has(DbgCommandId::ReadTargetVoltage))
        return DbgResult::NotSupported;
    if (!volts)
        return DbgResult::BadArgument;
    uint8_t reply[8] = {};
    DbgRequest request(DbgCommandId::ReadTargetVoltage);
    // No status is decoded; the eight reply bytes are read as two words, a reference and a level.
    if (int result = SendRequest(request.Data(reply, sizeof reply).Block(), nullptr))
        return result;
    uint32_t reference = DbgWordAt(reply);
    uint32_t level = DbgWordAt(reply + 4);
    // The result is 2.4 times level over reference, so level 2000 and reference 1600 give 3.0; a
    // zero reference returns Ok without writing volts.
    if (reference != 0)
    {
        *volts = static_cast<float>(2.0 * 1.2 * level / reference);
        DbgTrace("Target voltage detected: %f", static_cast<double>(*volts));
    }
    return DbgResult::Ok;
}

int DbgDev::OpenAccessPort(uint32_t ap)
{
    if (!Has(DbgCommandId::AccessPort))
        return DbgResult::NotSupported;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::AccessPort);
    // Byte 3 carries the access port number, cut to 8 bits, and byte 4 opens it.
    request.Byte(3, static_cast<uint8_t>(ap)).Byte(4, 1);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}

int DbgDev::CloseAccessPort(uint32_t ap)
{
    if (!Has(DbgCommandId::AccessPort))
        return DbgResult::NotSupported;
    uint8_t reply[2] = {};
    DbgRequest request(DbgCommandId::AccessPort);
    // The same request with byte 4 set to 0 closes the port.
    request.Byte(3, static_cast<uint8_t>(ap)).Byte(4, 0);
    return SendRequest(request.Data(reply, sizeof reply).Block(), reply);
}
