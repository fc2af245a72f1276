// Which probe a connect opens: the one the command line names, the only one attached, the one
// chosen last time, or the one the user picks in the probe selection dialog. Probes are named
// by the last eight characters of their serial number, or USB<n> when they have no usable one.
#include "driver/TdEmuTargetInfo.h"
#include "mfc/DfDialogs.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "stlink/TdProbeSelectDlg.h"
#include "stlink/TdSTLinkDriver.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
constexpr uint16_t kPidV1 = 0x3744;
constexpr uint16_t kPidV2 = 0x3748;
constexpr uint16_t kPidV21 = 0x374B;
constexpr size_t kShortSerialLength = 8;
constexpr const char* kInUseSerial = "FFFFFFFF";

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (text.size() < length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) !=
            std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool EqualsNoCase(const std::string& text, const char* other)
{
    return text.size() == std::strlen(other) && StartsWithNoCase(text, other);
}

// The probe the communication option names: "USB:#<name>" or "USB<n>" (n up to 255); empty when
// it names none.
std::string RequestedName(const std::string& communication)
{
    if (!StartsWithNoCase(communication, "USB"))
        return {};
    if (StartsWithNoCase(communication, "USB:#"))
    {
        std::string name = communication.substr(5);
        const auto blank =
            std::find_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c) != 0; });
        name.erase(blank, name.end());
        return name;
    }
    const std::string digits = communication.substr(3);
    if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front())))
        return {};
    size_t used = 0;
    unsigned long number = 0;
    while (used < digits.size() && std::isdigit(static_cast<unsigned char>(digits[used])) && number <= 255)
        number = number * 10 + static_cast<unsigned long>(digits[used++] - '0');
    if (number > 255)
        return {};
    return "USB" + std::to_string(number);
}

std::string NicknameKey(const std::string& name)
{
    return "STLINK_" + name;
}
} // namespace

std::vector<TdProbeRecord> TdSTLinkDriver::ListProbes()
{
    uint32_t count = 0;
    const int listed = device_.ListProbes(LibraryDirectory(), &count);
    if (listed == DbgResult::NoProbe)
        ThrowErrorF("No debug probe found connected to the USB port");
    if (listed != DbgResult::Ok)
        ThrowErrorF("Failed the search for probes, ensure that the USB drivers are installed.");

    std::vector<TdProbeRecord> records;
    uint32_t numbered = 0;
    for (uint32_t index = 0; index < count; ++index)
    {
        STLinkDeviceInfo info{};
        device_.GetProbeInfo(index, &info, sizeof info);
        info.SerialNumber[sizeof info.SerialNumber - 1] = 0;
        TdProbeRecord record;
        record.index = index;
        record.serial = info.SerialNumber;
        const bool inUse = info.UsedByAnother != 0;
        std::string shortSerial = record.serial;
        if (shortSerial.size() > kShortSerialLength)
            shortSerial = shortSerial.substr(shortSerial.size() - kShortSerialLength);
        if (inUse)
            shortSerial = kInUseSerial;
        const uint16_t pid = static_cast<uint16_t>(info.ProductId[0] | info.ProductId[1] << 8);
        switch (pid)
        {
        case kPidV2:
            record.type = "ST-Link/V2";
            record.name = shortSerial;
            break;
        case kPidV21:
            record.type = "ST-Link/V2-1";
            record.name = shortSerial;
            break;
        default:
            record.type = pid == kPidV1 ? "ST-Link/V1" : "ST-Link";
            record.name = "USB" + std::to_string(numbered++);
            break;
        }
        if (inUse)
            record.type += " -- Already in use";
        records.push_back(std::move(record));
    }
    if (records.empty())
        ThrowErrorF("No debug probe found connected to the USB port");
    return records;
}

TdSTLinkDriver::Choice TdSTLinkDriver::ChooseProbe(const TdEmuTargetInfo& info)
{
    // 1. The probe the command line names.
    const std::string requested = RequestedName(info.communication);
    const bool alwaysAsk = EqualsNoCase(requested, "select");
    const bool named = !requested.empty() && !alwaysAsk;

    // 2. The choice of last time.
    std::string chosen;
    std::string rememberedList;
    UxPersistentStorage* debug = UxPersistentStorage::GetStorage("Debug");
    if (debug)
    {
        const std::string section = info.GetDriverKeyName();
        debug->Load(section, "stlinkserialNo", chosen);
        debug->Load(section, "stlinkfoundProbes", rememberedList);
    }
    if (named)
        chosen = requested;

    // 3. The probes attached now, by name.
    std::vector<TdProbeRecord> records = ListProbes();
    std::stable_sort(records.begin(), records.end(),
                     [](const TdProbeRecord& a, const TdProbeRecord& b) { return a.name < b.name; });

    // 4. Nicknames, and the list text to compare with last time's.
    UxPersistentStorage* global = UxPersistentStorage::GetStorage("Global");
    std::string currentList;
    bool chosenAttached = false;
    for (TdProbeRecord& record : records)
    {
        if (global)
            global->Load("DebugProbeNicknames", NicknameKey(record.name), record.nickname);
        chosenAttached = chosenAttached || record.name == chosen;
        currentList += record.name + ":";
    }

    // 5. Decide.
    Choice choice;
    bool ask = false;
    if (named)
    {
        if (!chosenAttached)
            ThrowErrorF("Debug probe (Serial no: %s) specified by command line option was not found",
                        requested.c_str());
    }
    else if (records.size() == 1)
    {
        chosen = records.front().name;
        ask = alwaysAsk;
    }
    else
    {
        choice.foundProbes = currentList;
        ask = alwaysAsk || !chosenAttached || currentList != rememberedList;
    }

    // 6. The dialog.
    if (ask)
    {
        if (!UxUsingModeIsGUI())
            ThrowErrorF("Several probes found, use option --drv_communication=USB:#serialnumber to specify "
                        "which one to use");
        TdRegisterProbeDialogs();
        TdProbeSelectDlgData data{chosen, records};
        const int answer = DfInvokeDialog(kProbeSelectionDialog, &data);
        if (global)
        {
            for (const TdProbeRecord& record : data.probes)
            {
                std::string stored;
                global->Load("DebugProbeNicknames", NicknameKey(record.name), stored);
                if (stored != record.nickname)
                    global->Store("DebugProbeNicknames", NicknameKey(record.name), record.nickname);
            }
        }
        if (answer != 0)
            ThrowErrorF("Cancel debugging");
        chosen = data.selected;
    }

    // 7. The record chosen; none (a dialog answer that names no probe) opens the first.
    for (const TdProbeRecord& record : records)
        if (record.name == chosen)
        {
            choice.index = record.index;
            choice.name = record.name;
            choice.type = record.type;
            return choice;
        }
    return choice;
}
