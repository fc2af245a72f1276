/*
 * Drives an off-chip ETM through a probe port. Settings are loaded into a register image, the
 * hardware's capabilities are read from its configuration registers, and a signature built from
 * them decides whether the saved image still fits or is reset to defaults. Start writes the image
 * and trigger masks to the ETM and starts capture; Stop records the probe's buffer regions, and
 * FetchAfterStop reads the unfetched ones and hands them to the buffer sink. Decode runs the
 * decoder on such buffers and passes fragments on. decodeMutex_ guards the decoder, its
 * configuration, arraysSized_ and the two decode-side callbacks, so changes to them wait for a
 * decode in progress.
 */
#include "trace/etm/TdJTagTraceETM.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "runtime/DbuMessages.h"
#include "runtime/ProgressMonitor.h"
#include "runtime/ResString.h"
#include "trace/TdProfileSection.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

namespace
{

constexpr uint32_t kTextNoSettingsFile = 31943;
constexpr uint32_t kTextNoTraceHardware = 31944;
constexpr uint32_t kTextOtherConfiguration = 31945;
constexpr uint32_t kTextNoMemory = 31946;
constexpr uint32_t kTextReading = 32416;
constexpr uint32_t kTextShortRead = 31947;
constexpr uint32_t kTextRegionTooLarge = 31951;

constexpr size_t kSignatureLength = 199;
// The control bits a programming step keeps: power-down, programming and bits 18 and up go.
constexpr uint32_t kControlKeep = 0x3FBFE;

// One row of saved registers: `count` consecutive keys "<key><n>" (n from 1) or one plain key.
struct SavedRegisters
{
    // Register number of the first, or only, register of the row.
    uint32_t first;
    // Distance between register numbers within a row; 2 where value and mask registers interleave.
    uint32_t step;
    // Zero means a single register saved under the plain key.
    uint32_t count;
    const char* key;
    // Value that ResetImage writes to every register of the row.
    uint32_t defaultValue;
};

// In the order they are saved and loaded.
constexpr SavedRegisters kSaved[] = {
    {0x00, 1, 0, "ETM_Reg_GeneralControl", 0},
    {0x02, 1, 0, "ETM_Reg_TriggerEvent", 0x406F},
    {0x03, 1, 0, "ETM_Reg_MemoryMapDecodeControl", 0},
    {0x06, 1, 0, "ETM_Reg_TraceStartStopControl", 0},
    {0x07, 1, 0, "ETM_Reg_TraceEnableControl2", 0},
    {0x08, 1, 0, "ETM_Reg_TraceEnableEvent", 0x6F},
    {0x09, 1, 0, "ETM_Reg_TraceEnableControl1", 0x01000000},
    {0x0A, 1, 0, "ETM_Reg_FIFOFullRegion", 0x01000000},
    {0x0B, 1, 0, "ETM_Reg_FIFOFullLevel", 8},
    {0x0C, 1, 0, "ETM_Reg_ViewDataEvent", 0x406F},
    {0x0D, 1, 3, "ETM_Reg_ViewDataControl", 0},
    {0x10, 1, 16, "ETM_Reg_AddressComparator", 0},
    {0x20, 1, 16, "ETM_Reg_AddressAccessType", 1},
    {0x30, 2, 16, "ETM_Reg_DataComparatorValue", 0},
    {0x40, 2, 16, "ETM_Reg_DataComparatorMask", 0},
    {0x50, 1, 4, "ETM_Reg_InitialCounterValue", 0},
    {0x54, 1, 4, "ETM_Reg_CounterEnable", 0x2406F},
    {0x58, 1, 4, "ETM_Reg_CounterReload", 0x406F},
    {0x60, 1, 6, "ETM_Reg_SequencerStateTransition", 0},
    {0x68, 1, 4, "ETM_Reg_ExternalOutputs", 0},
    {0x6C, 1, 3, "ETM_Reg_ContextIDValue", 0},
    {0x6F, 1, 0, "ETM_Reg_ContextIDMask", 0},
    {0x78, 1, 0, "ETM_Reg_SynchronizationFrequency", 1024},
};

// Each saved register with its key, in saving order.
template <typename Visit> void ForEachSaved(Visit&& visit)
{
    // Example: the row {0x30, 2, 16, DataComparatorValue} visits 0x30 as
    // ETM_Reg_DataComparatorValue1, 0x32 as ETM_Reg_DataComparatorValue2, and so on up to 0x4E as
    // ETM_Reg_DataComparatorValue16.
    for (const SavedRegisters& row : kSaved)
    {
        if (row.count == 0)
        {
            visit(row.first, std::string(row.key), row.defaultValue);
            continue;
        }
        for (uint32_t n = 0; n < row.count; ++n)
            visit(row.first + n * row.step, std::string(row.key) + std::to_string(n + 1), row.defaultValue);
    }
}

// Accepts only text that is a decimal number throughout. "12" gives 12, but "12x" fails because %n
// stops after 2 of its 3 characters. A negative value wraps through the cast, so -1 becomes
// 0xFFFFFFFF.
bool ParseDecimal(const std::string& text, uint32_t& value)
{
    long parsed = 0;
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%ld%n", &parsed, &consumed) != 1 ||
        consumed != static_cast<int>(text.size()))
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// Extracts bits high down to low, inclusive, shifted down to bit 0: Bits(0x1234, 7, 4) is 3.
uint32_t Bits(uint32_t value, unsigned high, unsigned low)
{
    return (value >> low) & ((1u << (high - low + 1)) - 1);
}

} // namespace

// Keeps references only, so the port and code view must outlive the engine.
TdJTagTraceETM::TdJTagTraceETM(TdEtmProbePort& port, TdEtmCodeView& code) : port_(port), code_(code) {}

// ---- settings file ----

void TdJTagTraceETM::LoadSettings()
{
    std::string path;
    std::string section;
    // Without a settings file the call throws only in interactive use; otherwise the image and
    // settings keep their current values.
    if (!port_.SettingsFile(path, section))
    {
        if (port_.Interactive())
            ThrowErrorRes(kTextNoSettingsFile);
        return;
    }
    const std::map<std::string, std::string> keys = TdReadProfileSection(path, section);
    // A missing key yields an empty string, and every value is cut to 199 characters.
    auto value = [&keys](const std::string& key)
    {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second.substr(0, 199);
    };
    // Every value goes straight into the image; one that does not parse spoils the signature,
    // so that initialisation falls back to the defaults.
    bool spoiled = false;
    image_.signature = value("ETM_Cookie").substr(0, kSignatureLength);
    ForEachSaved(
        [&](uint32_t number, const std::string& key, uint32_t)
        {
            if (!TdProfileParseHex(value(key), image_[number]))
                spoiled = true;
        });
    if (!TdProfileParseHex(value("TraceBufferSize"), settings_.traceBufferSize))
        spoiled = true;
    if (!ParseDecimal(value("TraceShowTime"), settings_.traceShowTime))
        spoiled = true;
    if (!ParseDecimal(value("TraceShowTimeFreq"), settings_.traceShowTimeFrequency))
        spoiled = true;
    if (spoiled)
        image_.signature.clear();
}

void TdJTagTraceETM::SaveSettings()
{
    std::string path;
    std::string section;
    if (!port_.SettingsFile(path, section))
    {
        if (port_.Interactive())
            ThrowErrorRes(kTextNoSettingsFile);
        return;
    }
    // Keys are written in the order LoadSettings reads them: the signature first, then registers
    // and buffer size in hex and the two time values in decimal.
    std::vector<std::pair<std::string, std::string>> keys;
    keys.emplace_back("ETM_Cookie", image_.signature);
    ForEachSaved([&](uint32_t number, const std::string& key, uint32_t)
                 { keys.emplace_back(key, TdProfileHex(image_[number])); });
    keys.emplace_back("TraceBufferSize", TdProfileHex(settings_.traceBufferSize));
    keys.emplace_back("TraceShowTime", std::to_string(static_cast<long>(settings_.traceShowTime)));
    keys.emplace_back("TraceShowTimeFreq",
                      std::to_string(static_cast<long>(settings_.traceShowTimeFrequency)));
    // A failed write is only logged, so a shutdown still completes.
    if (!TdWriteProfileSection(path, section, keys, TdProfileKeyPlacement::SectionEnd))
        LogMessageF("The trace settings could not be written to %s.\n", path.c_str());
}

// ---- initialisation ----

void TdJTagTraceETM::Initialize()
{
    // Because active_ is set first, a Shutdown after one of the throws below still saves the
    // settings.
    active_ = true;
    LoadSettings();
    captureRunning_ = false;
    fetchPending_ = false;
    {
        std::lock_guard<std::mutex> lock(decodeMutex_);
        // Cleared under the lock so that the next Start resizes the decoder arrays.
        arraysSized_ = false;
    }
    ClearResources();

    if (!port_.IsTracePresent())
        ThrowErrorRes(kTextNoTraceHardware);

    // The probe is stopped before its capacity limits are read into the settings.
    port_.TraceControl(TdTraceCommand::Stop, nullptr);
    port_.TraceControl(TdTraceCommand::MinimumCapacity, &settings_.minimumCapacity);
    port_.TraceControl(TdTraceCommand::MaximumCapacity, &settings_.maximumCapacity);
    // Clamps the configured size to the probe's range: 0x100 with limits 0x1000 and 0x100000
    // becomes 0x1000. Recording it as applied keeps Start from seeing a size change.
    settings_.traceBufferSize = std::max(settings_.traceBufferSize, settings_.minimumCapacity);
    settings_.traceBufferSize = std::min(settings_.traceBufferSize, settings_.maximumCapacity);
    settings_.appliedSize = settings_.traceBufferSize;
    settings_.previousRecordCapacity = settings_.recordCapacity;
    uint32_t size = settings_.traceBufferSize;
    port_.TraceControl(TdTraceCommand::SetCapacity, &size);

    const uint32_t control = port_.ReadEtm(TdEtmReg::Control);
    // Keeps the kControlKeep bits and sets Programming before the configuration registers are
    // read.
    port_.WriteEtm(TdEtmReg::Control, (control & kControlKeep) | TdEtmControl::Programming);

    DeriveCapabilities();
    const std::string signature = BuildSignature();
    // An empty signature, from a missing or spoiled file, resets the image silently; a matching
    // one keeps the loaded registers; any other warns before resetting.
    if (!image_.signature.empty())
    {
        if (image_.signature == signature)
            return;
        ReportWarningRes(kTextOtherConfiguration);
    }
    ResetImage();
    image_.signature = signature;
}

void TdJTagTraceETM::DeriveCapabilities()
{
    TdEtmCapabilities caps;
    const uint32_t configuration = port_.ReadEtm(TdEtmReg::ConfigurationCode);
    image_[TdEtmReg::ConfigurationCode] = configuration;
    // Bit 31 of the configuration code tells whether an ID register can be read.
    const bool hasId = (configuration & 0x80000000) != 0;
    uint32_t id = 0;
    if (hasId)
    {
        id = port_.ReadEtm(TdEtmReg::EtmId);
        image_[TdEtmReg::EtmId] = id;
        caps.etmId = id;
        // The version is ID bits 11 to 4 plus 0x10, so ID 0x120 gives 0x22. ID bits 15 to 12
        // select protocol 7, 9 or 10, and any other value gives 0.
        caps.version = ((id >> 4) & 0xFF) + 0x10;
        switch (Bits(id, 15, 12))
        {
        case 0:
            caps.protocol = 7;
            break;
        case 1:
            caps.protocol = 9;
            break;
        case 2:
            caps.protocol = 10;
            break;
        default:
            caps.protocol = 0;
            break;
        }
    }
    else
    {
        // Without an ID, the top nibble of the configuration code picks a version from 0x10 to
        // 0x13 and the protocol is always 7.
        switch (configuration >> 28)
        {
        case 0:
        case 6:
            caps.version = 0x10;
            break;
        case 1:
            caps.version = 0x11;
            break;
        case 2:
        case 4:
            caps.version = 0x12;
            break;
        default:
            caps.version = 0x13;
            break;
        }
        caps.protocol = 7;
    }
    // Counts come from fixed fields of the configuration code: bits 3 to 0 are the comparator
    // pairs, so a code ending in hex 2 means four address comparators.
    caps.addressComparatorPairs = Bits(configuration, 3, 0);
    caps.dataComparators = Bits(configuration, 7, 4);
    caps.memoryMapDecoders = Bits(configuration, 12, 8);
    caps.counters = Bits(configuration, 15, 13);
    caps.sequencerPresent = Bits(configuration, 16, 16);
    caps.externalInputs = Bits(configuration, 19, 17);
    caps.externalOutputs = Bits(configuration, 22, 20);
    caps.fifoFullPresent = Bits(configuration, 23, 23);
    // Context ID comparators count only from version 0x20 on.
    caps.contextIdComparators = caps.version >= 0x20 ? Bits(configuration, 25, 24) : 0;
    // Start/stop block: without an ID it is absent only for versions 0x10 and 0x11. With an ID
    // whose bits 11 to 4 are below 0x10, it is present only when they are 2 or 3; otherwise
    // configuration bit 26 decides.
    if (!hasId)
        caps.startStopBlockPresent = caps.version == 0x10 || caps.version == 0x11 ? 0 : 1;
    else if (Bits(id, 11, 4) < 0x10)
        caps.startStopBlockPresent = Bits(id, 11, 4) == 2 || Bits(id, 11, 4) == 3 ? 1 : 0;
    else
        caps.startStopBlockPresent = Bits(configuration, 26, 26);
    caps.portWidth4 = caps.version >= 0x12 ? 1 : 0;
    uint32_t system = 0;
    // Read only from version 0x12 on; its bits 3 to 7 fill systemConfigurationBits[0] to [4].
    if (caps.version >= 0x12)
    {
        system = port_.ReadEtm(TdEtmReg::SystemConfiguration);
        image_[TdEtmReg::SystemConfiguration] = system;
        for (unsigned bit = 3; bit <= 7; ++bit)
            caps.systemConfigurationBits[bit - 3] = Bits(system, bit, bit);
    }
    // Set for every version below 0x13, and from 0x13 on only when system configuration bit 8 is
    // set.
    caps.systemConfigurationFlag = caps.version < 0x13 || (system & 0x100) != 0 ? 1 : 0;
    capabilities_ = caps;
}

std::string TdJTagTraceETM::BuildSignature() const
{
    const TdEtmCapabilities& c = capabilities_;
    char text[256];
    // The version is printed as two hex digits and every other field as a decimal with no
    // separators. Version 0x12, protocol 7 and two comparator pairs begin "ID100_1272". Any change
    // in a capability changes the text, so settings saved for other hardware no longer match.
    std::snprintf(
        text, sizeof text, "ID%s_%02x%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", "100", c.version,
        static_cast<int>(c.protocol), static_cast<int>(c.addressComparatorPairs),
        static_cast<int>(c.dataComparators), static_cast<int>(c.memoryMapDecoders),
        static_cast<int>(c.counters), static_cast<int>(c.externalInputs), static_cast<int>(c.externalOutputs),
        static_cast<int>(c.contextIdComparators), static_cast<int>(c.sequencerPresent),
        static_cast<int>(c.fifoFullPresent), static_cast<int>(c.startStopBlockPresent),
        static_cast<int>(c.portWidth8), static_cast<int>(c.portWidth16),
        static_cast<int>(c.systemConfigurationBits[0]), static_cast<int>(c.systemConfigurationBits[1]),
        static_cast<int>(c.systemConfigurationBits[2]), static_cast<int>(c.systemConfigurationBits[3]),
        static_cast<int>(c.systemConfigurationBits[4]), static_cast<int>(c.systemConfigurationFlag));
    return text;
}

void TdJTagTraceETM::ResetImage()
{
    // Every saved register returns to its row default before the control value is derived from the
    // system configuration bits.
    ForEachSaved([&](uint32_t number, const std::string&, uint32_t defaultValue)
                 { image_[number] = defaultValue; });
    const auto& bits = capabilities_.systemConfigurationBits;
    // Example: bits[0]=0, bits[1]=1, bits[2]=0 and bits[3]=1 give 0xC08 + 0x10000 = 0x10C08,
    // without HalfRate.
    uint32_t control = 0xC08;
    if (bits[0] != 0 || bits[1] == 0)
        control += TdEtmControl::HalfRate;
    if (bits[2] == 0)
        control += bits[3] != 0 ? 0x10000 : 0x20000;
    image_[TdEtmReg::Control] = control;
}

// ---- set-up macro and triggers ----

void TdJTagTraceETM::RunConfigureMacro()
{
    // The probe's set-up macro runs only while the engine is active and collection is wanted.
    if (active_ && settings_.CollectionWanted())
        port_.RunSetupMacro("execConfigureTraceETM");
}

void TdJTagTraceETM::ClearResources()
{
    // Drops every trigger mask and flag word collected by the Add calls.
    std::fill(std::begin(triggers_), std::end(triggers_), 0);
}

void TdJTagTraceETM::AddStartComparator(uint32_t comparator, uint32_t flags)
{
    // Start comparators use the low 16 bits and stop comparators the high 16: comparator 3 sets
    // bit 3 as a start and bit 19 as a stop. Numbers are taken modulo 16, and flags accumulate by
    // OR.
    triggers_[StartStopMask] |= 1u << (comparator & 15);
    triggers_[StartStopFlags] |= flags;
}

void TdJTagTraceETM::AddStopComparator(uint32_t comparator, uint32_t flags)
{
    triggers_[StartStopMask] |= 1u << (16 + (comparator & 15));
    triggers_[StartStopFlags] |= flags;
}

void TdJTagTraceETM::AddEnableComparator(uint32_t comparator, uint32_t flags, bool range)
{
    if (range)
    {
        // A range is a comparator pair, so comparators 4 and 5 both set bit 2; only eight pair
        // bits exist.
        triggers_[RangeMask] |= 1u << ((comparator >> 1) & 7);
        triggers_[RangeFlags] |= flags;
    }
    else
    {
        triggers_[SingleMask] |= 1u << (comparator & 15);
        triggers_[SingleFlags] |= flags;
    }
}

void TdJTagTraceETM::SetAddressComparator(uint32_t index, uint32_t address, uint32_t access,
                                          uint32_t sizeKind)
{
    // Out-of-range indexes are ignored; with 2 pairs, indexes 0 to 3 are accepted.
    if (index >= 2 * capabilities_.addressComparatorPairs)
        return;
    // Size kind 4 adds 0x18 and kind 2 adds 0x08 to the access type; any other kind leaves it as
    // given.
    if (sizeKind == 4)
        access |= 0x18;
    else if (sizeKind == 2)
        access |= 0x08;
    image_[TdEtmReg::AddressComparatorValue + index] = address;
    image_[TdEtmReg::AddressAccessType + index] = access;
}

void TdJTagTraceETM::ClearAddressComparator(uint32_t index)
{
    if (index >= 2 * capabilities_.addressComparatorPairs)
        return;
    image_[TdEtmReg::AddressComparatorValue + index] = 0;
    // 1 is also the default access type of the saved rows.
    image_[TdEtmReg::AddressAccessType + index] = 1;
}

void TdJTagTraceETM::SetDataComparator(uint32_t index, uint32_t value, uint32_t mask)
{
    if (index >= capabilities_.dataComparators)
        return;
    // A comparator's value and mask registers are two numbers apart. The value is stored
    // pre-masked and the mask inverted, so mask 0xFF with value 0x1234 writes 0x34 and 0xFFFFFF00.
    image_[TdEtmReg::DataComparatorValue + 2 * index] = value & mask;
    image_[TdEtmReg::DataComparatorMask + 2 * index] = ~mask;
}

void TdJTagTraceETM::ClearDataComparator(uint32_t index)
{
    if (index >= capabilities_.dataComparators)
        return;
    image_[TdEtmReg::DataComparatorValue + 2 * index] = 0;
    image_[TdEtmReg::DataComparatorMask + 2 * index] = 0;
}

// ---- a run ----

void TdJTagTraceETM::ResetDecoderPositions()
{
    // The lock makes a position reset wait for a decode in progress.
    std::lock_guard<std::mutex> lock(decodeMutex_);
    decoder_.ResetPositions();
}

void TdJTagTraceETM::ResizeArrays()
{
    // Forgets every recorded region and empties the probe buffer before the arrays change size.
    regions_.clear();
    ResetDecoderPositions();
    port_.TraceControl(TdTraceCommand::Flush, nullptr);
    settings_.recordCapacity = settings_.traceBufferSize;
    {
        // Waits for a buffer of the previous capture that the worker is decoding.
        std::lock_guard<std::mutex> lock(decodeMutex_);
        arraysSized_ = false;
        // A fresh decoder replaces the old one and reserves room for the new record capacity. An
        // allocation failure is reported with that capacity in the text.
        decoder_ = TdEtmDecoder();
        decoderConfig_.capacity = settings_.recordCapacity;
        bool allocated = true;
        try
        {
            decoder_.Reserve(settings_.recordCapacity);
        }
        catch (const std::bad_alloc&)
        {
            allocated = false;
        }
        if (!allocated)
            ReportError(2, (ResFormat(kTextNoMemory) % settings_.recordCapacity).Str());
        arraysSized_ = true;
    }
    // Recording the applied sizes lets Start skip this resize until the buffer size changes again.
    uint32_t size = settings_.traceBufferSize;
    port_.TraceControl(TdTraceCommand::SetCapacity, &size);
    settings_.appliedSize = settings_.traceBufferSize;
    settings_.previousRecordCapacity = settings_.recordCapacity;
}

uint32_t TdJTagTraceETM::CaptureFormat() const
{
    // Control bits 6 to 4 choose 0x01, 0x02 or 0x04 (nothing for other values), bits 17 to 16 add
    // 0x08 or 0x10, HalfRate adds 0x20, and protocol 10 adds 0x80 while any other adds 0x40.
    // Control 0x10C08 without HalfRate on protocol 7 gives 0x01|0x08|0x40 = 0x49.
    const uint32_t control = image_[TdEtmReg::Control];
    uint32_t format = 0;
    switch (Bits(control, 6, 4))
    {
    case 0:
        format = 0x01;
        break;
    case 1:
        format = 0x02;
        break;
    case 2:
        format = 0x04;
        break;
    default:
        break;
    }
    const uint32_t mode = Bits(control, 17, 16);
    if (mode == 1)
        format |= 0x08;
    else if (mode == 2)
        format |= 0x10;
    if ((control & TdEtmControl::HalfRate) != 0)
        format |= 0x20;
    format |= capabilities_.protocol == 10 ? 0x80 : 0x40;
    return format;
}

void TdJTagTraceETM::Start()
{
    if (!active_ || !settings_.CollectionWanted())
        return;
    // Resizes when the buffer size or record capacity changed since the last resize, or after
    // Initialize or Shutdown cleared arraysSized_.
    if (settings_.traceBufferSize != settings_.appliedSize ||
        settings_.recordCapacity != settings_.previousRecordCapacity || !arraysSized_)
        ResizeArrays();
    uint32_t format = CaptureFormat();
    // A running capture is stopped before the format changes.
    if (captureRunning_)
        port_.TraceControl(TdTraceCommand::Stop, nullptr);
    port_.TraceControl(TdTraceCommand::SetFormat, &format);
    ProgramRegisters();
    {
        std::lock_guard<std::mutex> lock(decodeMutex_);
        // Copied under the lock so the worker decodes with the control value this capture uses.
        decoderConfig_.control = image_[TdEtmReg::Control];
    }
    port_.TraceControl(TdTraceCommand::Start, nullptr);
    captureRunning_ = true;
}

void TdJTagTraceETM::ProgramRegisters()
{
    // Turns trigger masks into trace enable registers. TraceEnableControl1 gets 0x02000000 when
    // any start/stop comparator is set, 0x01000000 when no filter is set or bit 0 of either flags
    // word is set, plus the range mask. With no triggers at all it is 0x01000000, the saved
    // default.
    const uint32_t startStop = triggers_[StartStopMask];
    const bool noFilter = triggers_[RangeMask] == 0 && triggers_[SingleMask] == 0;
    const bool exclude = noFilter || (triggers_[RangeFlags] & 1) != 0 || (triggers_[SingleFlags] & 1) != 0;
    image_[TdEtmReg::TraceStartStopControl] = startStop;
    image_[TdEtmReg::TraceEnableEvent] = 0x6F;
    image_[TdEtmReg::TraceEnableControl1] =
        (startStop != 0 ? 0x02000000u : 0) | (exclude ? 0x01000000u : 0) | triggers_[RangeMask];
    image_[TdEtmReg::TraceEnableControl2] = triggers_[SingleMask];

    // Programming is set before the registers below are written and status is read back into the
    // image.
    image_[TdEtmReg::Control] = (image_[TdEtmReg::Control] & kControlKeep) | TdEtmControl::Programming;
    port_.WriteEtm(TdEtmReg::Control, image_[TdEtmReg::Control]);
    image_[TdEtmReg::Status] = port_.ReadEtm(TdEtmReg::Status);

    const TdEtmCapabilities& caps = capabilities_;
    // Sends the image value of one register; below, only registers the capabilities report are
    // sent.
    auto write = [this](uint32_t number) { port_.WriteEtm(number, image_[number]); };
    write(TdEtmReg::TriggerEvent);
    if (caps.memoryMapDecoders != 0)
        write(TdEtmReg::MemoryMapDecodeControl);
    if (caps.startStopBlockPresent != 0)
    {
        write(TdEtmReg::TraceStartStopControl);
        write(TdEtmReg::TraceEnableControl2);
    }
    // Registers 0x08 to 0x0F go out on every ETM.
    for (uint32_t number = 0x08; number <= 0x0F; ++number)
        write(number);
    for (uint32_t i = 0; i < 2 * caps.addressComparatorPairs; ++i)
    {
        write(TdEtmReg::AddressComparatorValue + i);
        write(TdEtmReg::AddressAccessType + i);
    }
    for (uint32_t i = 0; i < caps.dataComparators; ++i)
    {
        write(TdEtmReg::DataComparatorValue + 2 * i);
        write(TdEtmReg::DataComparatorMask + 2 * i);
    }
    for (uint32_t i = 0; i < caps.counters; ++i)
    {
        write(TdEtmReg::InitialCounterValue + i);
        write(TdEtmReg::CounterEnable + i);
        write(TdEtmReg::CounterReload + i);
    }
    if (caps.sequencerPresent != 0)
        for (uint32_t i = 0; i < 6; ++i)
            write(TdEtmReg::SequencerStateTransition + i);
    for (uint32_t i = 0; i < caps.externalOutputs; ++i)
        write(TdEtmReg::ExternalOutputs + i);
    if (caps.version >= 0x20)
    {
        for (uint32_t i = 0; i < caps.contextIdComparators; ++i)
            write(TdEtmReg::ContextIdValue + i);
        if (caps.contextIdComparators != 0)
            write(TdEtmReg::ContextIdMask);
        write(TdEtmReg::SynchronisationFrequency);
    }
    // Drops the 0x400 bit and bits 18 and up while keeping bit 0, the one bit kControlKeep also
    // drops.
    image_[TdEtmReg::Control] &= 0x3FBFF;
    port_.WriteEtm(TdEtmReg::Control, image_[TdEtmReg::Control]);
}

void TdJTagTraceETM::Stop()
{
    // Only a running capture is stopped, so a second Stop does nothing.
    if (!captureRunning_)
        return;
    captureRunning_ = false;
    port_.TraceControl(TdTraceCommand::Stop, nullptr);
    if (!settings_.CollectionWanted())
        return;
    // Only when collection is wanted is a fetch marked pending, the sample count read and the
    // regions recorded.
    fetchPending_ = true;
    port_.TraceControl(TdTraceCommand::SampleCount, &settings_.capturedCount);
    image_[TdEtmReg::Control] = (image_[TdEtmReg::Control] & 0x3F3F6) | 0xC08;
    port_.WriteEtm(TdEtmReg::Control, image_[TdEtmReg::Control]);
    UpdateRegions();
}

TdTraceRegionProperties TdJTagTraceETM::RegionProperties(uint32_t index)
{
    TdTraceRegionProperties properties;
    properties.index = index;
    port_.TraceControl(TdTraceCommand::RegionProperties, &properties);
    return properties;
}

// Keeps regions_ in line with the probe, newest region first, and returns the samples of records
// not yet fetched; the early returns give 0.
uint32_t TdJTagTraceETM::UpdateRegions()
{
    uint32_t regionCount = 0;
    port_.TraceControl(TdTraceCommand::RegionCount, &regionCount);
    // With fewer than two probe regions, no older record can still be in the buffer.
    if (regionCount < 2)
        regions_.clear();
    if (regionCount == 0)
        return 0;
    const TdTraceRegionProperties newest = RegionProperties(0);
    // A newest region whose serial is already at the front was recorded by an earlier call.
    if (!regions_.empty() && regions_.front().serial == newest.serial)
        return 0;
    // A region that fills the whole buffer has overwritten every older one.
    if (newest.count == settings_.traceBufferSize)
        regions_.clear();
    regions_.push_front({newest.offset, newest.count, newest.serial, false});
    if (regionCount == 1)
        return 0;

    // The newest region's samples overwrite the oldest ones: shrink and shift the older records
    // to what is still in the buffer.
    uint32_t unfetched = 0;
    uint32_t capacityLeft = 0;
    uint32_t shift = 0;
    uint32_t n = 0;
    // Walks from newest to oldest, with capacityLeft as the room older records may still occupy.
    // Example: buffer 1000 and newest 700 leave 300. If the probe reports the next record (offset
    // 200, count 500) with count 300, it becomes offset 0, count 300, with shift 200. Older
    // records, now without room, drop to count 0 and are erased.
    for (auto record = regions_.begin(); record != regions_.end(); ++n)
    {
        if (n == 0)
        {
            capacityLeft = settings_.traceBufferSize - std::min(record->count, settings_.traceBufferSize);
        }
        else if (n == 1)
        {
            const TdTraceRegionProperties probe = RegionProperties(1);
            if (probe.count < record->count)
            {
                shift = record->offset;
                record->offset = 0;
                record->count = capacityLeft;
                capacityLeft = 0;
            }
            else if (probe.offset < record->offset)
            {
                // The probe moved this region's start; the difference becomes the shift applied to
                // every older record.
                shift = record->offset - probe.offset;
                record->offset = probe.offset;
                capacityLeft -= std::min(capacityLeft, record->count);
            }
            else
            {
                shift = 0;
                capacityLeft -= std::min(capacityLeft, record->count);
            }
        }
        else if (record->offset < shift)
        {
            record->offset = 0;
            record->count = capacityLeft;
            capacityLeft = 0;
        }
        else
        {
            record->offset -= shift;
            if (record->count > capacityLeft)
            {
                record->count = 0;
                capacityLeft = 0;
            }
            else
            {
                capacityLeft -= record->count;
            }
        }
        if (!record->fetched)
            unfetched += record->count;
        if (record->count == 0)
            record = regions_.erase(record);
        else
            ++record;
    }
    return unfetched;
}

int TdJTagTraceETM::FetchAfterStop(uint32_t, uint32_t stop)
{
    // Runs once per Stop that wanted collection; the first parameter is not used.
    if (!fetchPending_)
        return 0;
    fetchPending_ = false;
    if (!active_)
        return 0;
    port_.TraceControl(TdTraceCommand::Stop, nullptr);
    if (!settings_.CollectionWanted() || regions_.empty())
        return 0;
    // The reverse walk fetches oldest first. The first buffer continues the previous fetch only if
    // the oldest record was already fetched; every later one continues.
    bool continuation = regions_.back().fetched;
    for (auto record = regions_.rbegin(); record != regions_.rend(); ++record)
    {
        if (record->fetched)
            continue;
        FetchRegion(*record, continuation, stop != 0);
        continuation = true;
    }
    return 0;
}

void TdJTagTraceETM::FetchRegion(TdTraceRegion& region, bool continuation, bool stop)
{
    // Marked fetched before any check, so an oversized or short region is not read again.
    region.fetched = true;
    // A probe that reports more than its buffer holds has answered nonsense: nothing of it is
    // read rather than a huge allocation of garbage.
    if (region.count > settings_.appliedSize)
    {
        ReportWarning((ResFormat(kTextRegionTooLarge) % region.count % settings_.appliedSize).Str());
        return;
    }
    std::vector<TdEtmSample> samples(region.count);
    ProgressMonitor progress(LoadStr(kTextReading).c_str(), 0, region.count, 2, 1, false);
    uint32_t read = 0;
    while (read < region.count)
    {
        // Reads chunks of at most kReadChunk samples from the region's offset plus what was
        // already read, advancing the progress after each chunk.
        uint32_t count = std::min(kReadChunk, region.count - read);
        const int32_t result = port_.TraceRead(samples.data() + read, region.offset + read, count);
        // A read that delivers nothing would never finish the region: what was read is kept.
        if (result < 0 || count == 0)
            break;
        read += std::min(count, region.count - read);
        progress.Step(read);
    }
    progress.Close();
    // A short read keeps the samples read so far and, after a warning, passes the buffer on with
    // complete false.
    const bool complete = read == region.count;
    if (!complete)
    {
        ReportWarning((ResFormat(kTextShortRead) % read % region.count).Str());
        samples.resize(read);
    }
    // Nothing is passed on when no sample was read or no sink is set.
    if (samples.empty() || !bufferSink_)
        return;
    bufferSink_(
        std::make_unique<TdAnonymousTraceBuffer>(continuation, true, complete, stop, std::move(samples)));
}

void TdJTagTraceETM::ResetBuffer()
{
    if (!active_)
        return;
    // Drops recorded regions, resets decoder positions and empties the probe buffer; does nothing
    // while inactive.
    regions_.clear();
    ResetDecoderPositions();
    port_.TraceControl(TdTraceCommand::Flush, nullptr);
}

void TdJTagTraceETM::Shutdown()
{
    // Settings are saved only while active. The decoder is then dropped under the lock, so a
    // decode in progress finishes first, and arraysSized_ false makes the next Start resize.
    if (active_)
        SaveSettings();
    active_ = false;
    std::lock_guard<std::mutex> lock(decodeMutex_);
    decoder_ = TdEtmDecoder();
    arraysSized_ = false;
}

// ---- the worker's side ----

void TdJTagTraceETM::Decode(std::unique_ptr<DbuAnonymousTraceBuffer> buffer)
{
    // Buffers of any other type are ignored.
    const auto* etm = dynamic_cast<const TdAnonymousTraceBuffer*>(buffer.get());
    if (!etm)
        return;
    // Code may have changed while the target ran.
    if (TdARMDisassemblerUtil* context = ProcessDisassemblerUtil())
        context->InvalidateMemoryCache();
    // The lock is held through decoding and delivery, so replacing the sinks, listener or decoder
    // waits for this buffer.
    std::lock_guard<std::mutex> lock(decodeMutex_);
    std::vector<TdEtmDecodedFragment> fragments =
        decoder_.Decode(etm->samples, etm->Continuation(), etm->reset, etm->complete, decoderConfig_, code_);
    // The samples are released before the fragments are delivered.
    buffer.reset();
    for (TdEtmDecodedFragment& fragment : fragments)
        if (fragmentSink_)
            fragmentSink_(std::move(fragment));
    // Called once per decoded buffer, after its fragments, even when there were none.
    if (decodedListener_)
        decodedListener_();
}

void TdJTagTraceETM::SetBufferSink(std::function<void(std::unique_ptr<TdAnonymousTraceBuffer>)> sink)
{
    // Not taken under decodeMutex_, unlike the other two: this sink is called from FetchRegion,
    // not from Decode.
    bufferSink_ = std::move(sink);
}

void TdJTagTraceETM::SetFragmentSink(std::function<void(TdEtmDecodedFragment&&)> sink)
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    fragmentSink_ = std::move(sink);
}

void TdJTagTraceETM::SetDecodedListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> lock(decodeMutex_);
    decodedListener_ = std::move(listener);
}

bool TdJTagTraceETM::GetEntry(const TdEtmEntry& entry, uint32_t itemNumber, DkLocation* location,
                              std::vector<std::string>* cells, bool* notPc)
{
    // Formats with settings_ and disassemble_ as they are at the time of the call.
    return TdEtmGetEntry(entry, itemNumber, location, cells, notPc, settings_, disassemble_);
}

std::string TdJTagTraceETM::FormatListing(const TdEtmEntry& entry, uint32_t itemNumber, int mode, bool& valid,
                                          uint32_t& address)
{
    return TdEtmFormatListing(entry, itemNumber, mode, valid, address, settings_, disassemble_);
}

TdJTagTraceETM& TheEtmEngine()
{
    // One engine, constructed on the first call and shared by every caller.
    static TdJTagTraceETM engine;
    return engine;
}
