/*
 * Fills in and answers the driver's description of the target. ParseOptions reads the command-line
 * target options in a fixed order and raises an error for empty or unknown values; it hands byte
 * order to ParseEndian and stack ranges to ParseStacks. Semihosting is decided on demand: OnNotify
 * records notification codes 7, 8 and 11, and each semihosting getter runs UpdateSemihosting. That
 * gives a provisional choice after code 8 and a final one after code 7. The driver title is a
 * static string guarded by a mutex, so DriverTitleText can read it while SetDriverType replaces
 * it.
 */
#include "driver/TdTargetInfo.h"

#include "driver/TdCoreTable.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdOptionList.h"
#include "kernelapi/DkSymbolLookup.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <mutex>

namespace
{

// Indexed by stack kind, so the order must match the kinds in kStackOptions: kind 6 is
// "MAIN_STACK".
constexpr const char* kStackKindNames[] = {
    "USR_STACK",  "SVC_STACK", "IRQ_STACK", "FIQ_STACK",    "UND_STACK",    "ABT_STACK",     "MAIN_STACK",
    "PROC_STACK", "MON_STACK", "HYP_STACK", "MAIN_STACK_S", "PROC_STACK_S", "MAIN_STACK_NS", "PROC_STACK_NS",
};

struct DriverTypeRow
{
    int id;
    const char* keyName;
    uint32_t titleId;
};

// Ids missing from this table, 0 included, get the key "Unknown" and TitleUnknownDriver.
constexpr DriverTypeRow kDriverTypes[] = {
    {TdDriverType::JLink, "JLinkDriver", TdText::TitleJLinkDriver},
    {TdDriverType::StLink, "StLinkDriver", TdText::TitleStLinkDriver},
};

// Stack options in the order they are read: option, kind, and the option whose value the
// secure and non-secure variants borrow (null: its own).
struct StackOptionRow
{
    const char* option;
    int kind;
    const char* valueFrom;
};

// Row order is the order of stackRanges. A secure or non-secure row is taken only when its own
// option is present, but its value is read from the base option. "--proc_stack_main_s" therefore
// gives a kind-10 range with the value of "--proc_stack_main".
constexpr StackOptionRow kStackOptions[] = {
    {"--proc_stack_usr", 0, nullptr},
    {"--proc_stack_svc", 1, nullptr},
    {"--proc_stack_irq", 2, nullptr},
    {"--proc_stack_fiq", 3, nullptr},
    {"--proc_stack_und", 4, nullptr},
    {"--proc_stack_abt", 5, nullptr},
    {"--proc_stack_mon", 8, nullptr},
    {"--proc_stack_hyp", 9, nullptr},
    {"--proc_stack_main", 6, nullptr},
    {"--proc_stack_proc", 7, nullptr},
    {"--proc_stack_main_s", 10, "--proc_stack_main"},
    {"--proc_stack_proc_s", 11, "--proc_stack_proc"},
    {"--proc_stack_main_ns", 12, "--proc_stack_main"},
    {"--proc_stack_proc_ns", 13, "--proc_stack_proc"},
};

// Function-local statics are built on first use, so the title works from any static constructor
// regardless of file order.
std::mutex& TitleMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& TitleText()
{
    static std::string title;
    return title;
}

void SetDriverTitleText(const std::string& title)
{
    std::lock_guard<std::mutex> lock(TitleMutex());
    TitleText() = title;
}

constexpr const char* kSemihostingSymbol = "__zel_semihosting";

} // namespace

std::string DriverTitleText()
{
    std::lock_guard<std::mutex> lock(TitleMutex());
    // Returns a copy made under the lock, so the caller's string does not change under it.
    return TitleText();
}

const char* StackRange::KindName(int kind)
{
    // A negative kind or one of 14 or more answers null, which Parse turns into an error.
    if (kind < 0 || kind >= static_cast<int>(std::size(kStackKindNames)))
        return nullptr;
    return kStackKindNames[kind];
}

StackRange StackRange::Parse(const std::string& value, int kind)
{
    StackRange range;
    range.kind = kind;
    const char* name = KindName(kind);
    // Splits at the first comma: "0x20000000,0x20001000" gives a start and an end, while "sp"
    // gives "sp" for both.
    const size_t comma = value.find(',');
    if (comma == std::string::npos)
    {
        range.start = value;
        range.end = value;
    }
    else
    {
        range.start = value.substr(0, comma);
        range.end = value.substr(comma + 1);
    }
    // An empty side (",b"), a second comma ("a,b,c") or an unknown kind all raise the error. The
    // name is stored only after these checks pass.
    if (!name || range.start.empty() || range.end.empty() ||
        (comma != std::string::npos && value.find(',', comma + 1) != std::string::npos))
        ThrowError(LoadStr(TdText::StackRangeBad));
    range.kindName = name;
    return range;
}

TdTargetInfo::TdTargetInfo() : DkNotifySubscriber(DkSubscribeLater{})
{
    // Id 0 is not in kDriverTypes, so the title starts as the unknown-driver title.
    SetDriverTitleText(LoadStr(DriverTitleId(0)));
}

TdTargetInfo::~TdTargetInfo() = default;

std::string TdTargetInfo::DriverKeyName(int id)
{
    for (const DriverTypeRow& row : kDriverTypes)
        if (row.id == id)
            return row.keyName;
    return "Unknown";
}

uint32_t TdTargetInfo::DriverTitleId(int id)
{
    for (const DriverTypeRow& row : kDriverTypes)
        if (row.id == id)
            return row.titleId;
    return TdText::TitleUnknownDriver;
}

void TdTargetInfo::SetDriverType(int id)
{
    driverType = id;
    // Refreshes the shared title, so DriverTitleText follows the bound driver.
    SetDriverTitleText(GetDriverTitle());
}

std::string TdTargetInfo::GetDriverKeyName() const
{
    return DriverKeyName(driverType);
}

std::string TdTargetInfo::GetDriverTitle() const
{
    return LoadStr(DriverTitleId(driverType));
}

void TdTargetInfo::OnNotify(uint32_t code)
{
    switch (code)
    {
    case 7:
        // Code 7 clears any earlier code 8, so UpdateSemihosting takes the final branch.
        seenCode8 = false;
        seenCode7 = true;
        break;
    case 8:
        seenCode8 = true;
        break;
    case 11:
        seenCode11 = true;
        break;
    default:
        break;
    }
}

bool TdTargetInfo::HasApplicationSymbol(const char* name)
{
    return LookupSymbol(name, GetCurrentContext()).GetHandle() != 0;
}

void TdTargetInfo::UpdateSemihosting()
{
    // Nothing is recomputed once a final decision follows code 7, or while a provisional one still
    // follows only code 8. With neither code seen, both branches are skipped and only the derived
    // flag is refreshed.
    if ((seenCode7 && semihostingState == Final) || (seenCode8 && semihostingState == Provisional))
        return;
    // The default kind is BKPT on M-profile cores and SVC on others.
    const int defaultKind = IsMProfile() ? KindBkpt : KindSvc;
    if (seenCode7)
    {
        switch (semihostingMode)
        {
        case ModeNone:
            semihostingEnabled = false;
            semihostingKind = defaultKind;
            break;
        case ModeOn:
            semihostingEnabled = true;
            semihostingKind = defaultKind;
            break;
        case ModeLibrarySymbol:
            semihostingEnabled = true;
            semihostingKind = KindLibrarySymbol;
            // Asked for the library symbol but the application lacks it: the mode is kept, but
            // semihosting is turned off with a warning.
            if (!HasApplicationSymbol(kSemihostingSymbol))
            {
                ReportWarning((ResFormat(TdText::SemihostingSymbolMissing) % kSemihostingSymbol).Str());
                semihostingEnabled = false;
            }
            break;
        default:
            // With no --semihosting option, the library symbol is used if the application defines
            // it, and the core's default kind otherwise.
            semihostingEnabled = true;
            semihostingKind = HasApplicationSymbol(kSemihostingSymbol) ? KindLibrarySymbol : defaultKind;
            break;
        }
        semihostingState = Final;
    }
    else if (seenCode8)
    {
        semihostingEnabled = true;
        semihostingKind = HasApplicationSymbol(kSemihostingSymbol) ? KindLibrarySymbol : defaultKind;
        semihostingState = Provisional;
    }
    // Recomputed on every call, so it always follows the two fields above.
    bkptSemihostingActive = semihostingEnabled && semihostingKind == KindBkpt;
}

bool TdTargetInfo::IsSemihostingEnabled()
{
    UpdateSemihosting();
    return semihostingEnabled;
}

int TdTargetInfo::GetSemihostingKind()
{
    UpdateSemihosting();
    return semihostingKind;
}

bool TdTargetInfo::IsBkptSemihosting()
{
    UpdateSemihosting();
    return bkptSemihostingActive;
}

int TdTargetInfo::ParseOptions(int argc, const char* const* argv)
{
    const TdOptionList options(argc, argv);

    // --cpu is read first because ParseEndian depends on the coreFlags it sets.
    if (options.Has("--cpu"))
    {
        const std::string name = options.Value("--cpu");
        if (name.empty())
            ThrowErrorRes(TdText::CpuEmpty);
        const TdCoreRow* row = FindCore(name);
        // A table row whose flags and subtype are both 0 counts as unknown.
        if (!row || (row->flags == 0 && row->subtype == 0))
            ThrowErrorRes(TdText::CpuUnknown);
        coreFlags = row->flags;
        coreSubtype = row->subtype;
        coreName = name;
    }
    else
    {
        coreFlags = TdCoreBits::DefaultCore;
        coreSubtype = 0;
    }

    if (options.Has("--device"))
    {
        deviceName = options.Value("--device");
        if (deviceName.empty())
            ThrowErrorRes(TdText::DeviceEmpty);
    }

    if (options.Has("--fpu"))
    {
        const std::string name = options.Value("--fpu");
        if (name.empty())
            ThrowErrorRes(TdText::FpuEmpty);
        // FpuCode answers 0 for an unknown name. The name is stored before the error is raised.
        fpuCode = static_cast<int>(FpuCode(name));
        fpuName = name;
        if (fpuCode == 0)
            ThrowErrorRes(TdText::FpuUnknown);
    }
    else
        fpuCode = 1;

    if (options.Has("-v"))
        ThrowErrorRes(TdText::OptionVUnsupported);

    if (options.Has("--semihosting"))
    {
        const std::string value = options.Value("--semihosting");
        // Any value other than "none" or "zel_breakpoint", including an empty one, selects ModeOn.
        semihostingMode = value == "none" ? ModeNone : value == "zel_breakpoint" ? ModeLibrarySymbol : ModeOn;
    }
    else
        semihostingMode = ModeAbsent;

    if (options.Has("--proc_debug_semihosting"))
        debugSemihosting = true;

    if (options.Has("-e"))
        ThrowErrorRes(TdText::OptionEUnsupported);
    if (options.Has("--proc_endian"))
        ThrowErrorRes(TdText::ProcEndianUnsupported);
    ParseEndian(options);

    // Both spellings are read, and when both are given "-p" overwrites the other.
    for (const char* option : {"--proc_device_desc_file", "-p"})
    {
        if (!options.Has(option))
            continue;
        const std::string path = options.Value(option);
        if (path.empty())
            ThrowErrorRes(TdText::DeviceDescEmpty);
        // Capped at kPathCapacity - 1, that is 799 characters.
        deviceDescriptionFile = path.substr(0, kPathCapacity - 1);
        deviceDescriptionGiven = true;
    }

    ParseStacks(options);

    if (options.Has("--proc_generic_plugin_cmdline"))
        genericPluginCommandLine = options.RequiredValue("--proc_generic_plugin_cmdline", "");
    if (options.Has("--proc_disable_exception_remapper"))
        exceptionRemapperEnabled = false;
    if (options.Has("--proc_disable_bitband"))
        bitBandEnabled = false;
    return 0;
}

void TdTargetInfo::ParseEndian(const TdOptionList& options)
{
    if (options.Has("--endian"))
    {
        const std::string value = options.Value("--endian");
        if (value.empty())
            ThrowErrorRes(TdText::EndianEmpty);
        // Without --endian both fields keep their current values, false unless set before.
        if (value == "big" || value == "b")
            instructionsBigEndian = dataBigEndian = true;
        else if (value == "little" || value == "l")
            instructionsBigEndian = dataBigEndian = false;
        else
            ThrowErrorRes(TdText::EndianUnknown);
    }

    // "--be8" forces little-endian instructions and big-endian data even after "--endian little".
    // "--endian big" on a V7OrProfile core without "--be32" gives the same result.
    const bool be8 = options.Has("--BE8") || options.Has("--be8");
    const bool be32 = options.Has("--BE32") || options.Has("--be32");
    // Cores of architecture 7 and the M, R and A profiles have no word-invariant big-endian
    // mode: big-endian on them is always the byte-invariant one (little-endian instructions,
    // big-endian data), whether or not "--BE8" says so.
    if (be8 || (!be32 && instructionsBigEndian && (coreFlags & TdCoreBits::V7OrProfile)))
    {
        instructionsBigEndian = false;
        dataBigEndian = true;
    }
}

void TdTargetInfo::ParseStacks(const TdOptionList& options)
{
    for (const StackOptionRow& row : kStackOptions)
    {
        if (!options.Has(row.option))
            continue;
        const char* valueOption = row.valueFrom ? row.valueFrom : row.option;
        // A row whose value option is absent is passed to RequiredValue with an empty default.
        // Parse then raises an error for an empty value.
        stackRanges.push_back(StackRange::Parse(options.RequiredValue(valueOption, ""), row.kind));
    }
}
