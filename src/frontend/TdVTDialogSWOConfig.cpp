/*
 * Runs the SWO configuration dialog over a DlgDataSwoConfig record. OnInitDialog copies the record
 * into the controls and into three clock members kept in MHz and kHz, and OnOK converts everything
 * back to Hz, port bit masks and list item data and then marks the record accepted. The clock
 * members are the dialog's working state: SaveExchange validates the edits into them, UpdateClocks
 * derives the resulting SWO clock from them (or from the record's effective clocks when override
 * is off), and LoadExchange writes them back to the edits. After each clock change the three run
 * in that order. Each of the 32 stimulus ports has three boxes whose ids come from the Port*Box
 * functions, and the port handlers keep a port's routes and its enable box consistent.
 */
#include "frontend/TdVTDialogSWOConfig.h"

#include "norfra/UxFileDialog.h"
#include "runtime/ResString.h"
#include "trace/swo/SwoClockDivider.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{

// One port per bit of the record's 32-bit ITM masks; 1u << port stays defined only for ports 0 to
// 31.
constexpr int kSwoPorts = 32;
// Resulting clock shown whenever SwoComputeClock returns nonzero.
constexpr uint32_t kSwoFallbackClockKHz = 2000;
// Row text of the prescaler list; the row index is also stored as its item data, so row 2 ("16")
// carries code 2.
constexpr const char* kSwoPrescalerTexts[] = {"1", "4", "16", "64"};
// The file dialog's overwrite prompt and hidden read-only box.
constexpr uint32_t kSwoLogFileDialogFlags = 6;

// %.15g prints at most 15 significant digits without trailing zeros: 72.0 gives "72" and 1.5 gives
// "1.5".
std::string SwoDoubleText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// A number typed into an edit, as the framework's exchange reads a double; false when it is none.
bool SwoReadDouble(const std::string& text, double& value)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod skips leading whitespace itself; end == begin means no digits were taken, so "" and
    // "abc" fail.
    const double parsed = std::strtod(begin, &end);
    if (end == begin)
        return false;
    // Only trailing spaces are tolerated: "12  " passes, while "12 MHz" stops at 'M' and fails.
    while (*end == ' ')
        ++end;
    // isfinite refuses "inf", "nan" and overflow to HUGE_VAL, all of which strtod accepts.
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    // value is written only here, so it is untouched on every failing path.
    value = parsed;
    return true;
}

// A divider limit of 0 would divide by zero: it counts as 1.
uint32_t SwoDividerOrOne(uint32_t divider)
{
    return divider == 0 ? 1 : divider;
}

} // namespace

// Valid for ports 0 to 31. Enable ids span 56250–56281 (port 3 gives 56278, port 31 gives 56250),
// term-IO ids 56283–56314 and log-file ids 56316–56347. None of these ranges overlap each other or
// the named ids, so OnCommand can map a clicked id to exactly one kind of box.
int TdVTDialogSWOConfig::PortEnableBox(int port)
{
    // The first three boxes are not in the order of the others.
    constexpr int kFirstThree[] = {56281, 56279, 56280};
    return port < 3 ? kFirstThree[port] : 56281 - port;
}

int TdVTDialogSWOConfig::PortTermIoBox(int port)
{
    // Port 0 gives 56314 and port 31 gives 56283.
    return 56314 - port;
}

int TdVTDialogSWOConfig::PortLogFileBox(int port)
{
    // Port 0 gives 56347 and port 31 gives 56316.
    return 56347 - port;
}

namespace
{

// Every id the base dialog manages: the 15 named controls, then three boxes per port, 111 ids in
// all.
std::vector<int> SwoConfigControls()
{
    std::vector<int> ids = {TdVTDialogSWOConfig::kCpuClock,
                            TdVTDialogSWOConfig::kWantedClock,
                            TdVTDialogSWOConfig::kResultClock,
                            TdVTDialogSWOConfig::kAutoDetect,
                            TdVTDialogSWOConfig::kOverride,
                            TdVTDialogSWOConfig::kPrescaler,
                            TdVTDialogSWOConfig::kPcSampling,
                            TdVTDialogSWOConfig::kLogFile,
                            TdVTDialogSWOConfig::kBrowse,
                            TdVTDialogSWOConfig::kDataLogPcAndValue,
                            TdVTDialogSWOConfig::kDataLogPc,
                            TdVTDialogSWOConfig::kDataLogOffsetAndValue,
                            TdVTDialogSWOConfig::kPcSamplingClients,
                            TdVTDialogSWOConfig::kDataLogClients,
                            TdVTDialogSWOConfig::kInterruptLogClients};
    for (int port = 0; port < kSwoPorts; ++port)
    {
        ids.push_back(TdVTDialogSWOConfig::PortEnableBox(port));
        ids.push_back(TdVTDialogSWOConfig::PortTermIoBox(port));
        ids.push_back(TdVTDialogSWOConfig::PortLogFileBox(port));
    }
    return ids;
}

// The order gives the index: 0, 1 and 2 match dataLogMode 0, 1 and 2 in both OnInitDialog and
// OnOK.
constexpr std::initializer_list<int> kSwoDataLogRadios = {TdVTDialogSWOConfig::kDataLogPcAndValue,
                                                          TdVTDialogSWOConfig::kDataLogPc,
                                                          TdVTDialogSWOConfig::kDataLogOffsetAndValue};

} // namespace

// The record is held by pointer and must outlive the dialog. Only OnInitDialog (accepted = false)
// and OnOK write to it.
TdVTDialogSWOConfig::TdVTDialogSWOConfig(DlgDataSwoConfig* record, std::string helpTag)
    : TdVTDialog("IDD_JTAG_SWOSETUP", SwoConfigControls(), std::move(helpTag)), record_(record)
{
}

std::string TdVTDialogSWOConfig::ClientText(const std::vector<FeatureClientStatus>& clients)
{
    std::string on;
    std::string off;
    for (const FeatureClientStatus& client : clients)
        (client.enabled ? on : off) +=
            std::string(client.enabled ? "ON" : "OFF") + ": " + client.displayText + "\r\n";
    std::string text = on.empty() ? std::string("<none>\r\n") : on;
    if (!off.empty())
        text += "\r\n" + off;
    return text;
}

void TdVTDialogSWOConfig::FillPcSamplingList(CListBox& list, uint32_t cpuClock)
{
    // Emptying the list first keeps a refill after a clock change from appending a second set of
    // 32 rows.
    while (list.GetCount() > 0)
        list.DeleteString(0);
    for (const uint32_t tap : {1u, 0u})
        for (int postCount = 15; postCount >= 0; --postCount)
        {
            // Tap 1 counts 1024 cycles and tap 0 counts 64, each multiplied by postCount + 1, so
            // the first row is 16384 cycles and the last is 64. At 72000000 Hz the rates run from
            // 72000000 / 16384 = 4394 to 72000000 / 64 = 1125000 samples per second.
            const uint32_t cycles = (tap ? 1024u : 64u) * static_cast<uint32_t>(postCount + 1);
            char text[16];
            // %7d right-aligns the rate in seven columns so the rows line up.
            std::snprintf(text, sizeof text, "%7d", static_cast<int>(cpuClock / cycles));
            const int row = list.AddString(text);
            // Item data packs the setting: bit 8 is the tap and the low four bits are the
            // post-count, e.g. 0x10F for tap 1, post-count 15. OnOK unpacks it with >> 8 & 1 and &
            // 0xF.
            list.SetItemData(row, static_cast<intptr_t>(tap ? 0x100 + postCount : postCount));
        }
}

bool TdVTDialogSWOConfig::OnInitDialog()
{
    CDialog::OnInitDialog();
    DlgDataSwoConfig& r = *record_;
    prescaler_.Attach(GetDlgItem(kPrescaler));
    pcSampling_.Attach(GetDlgItem(kPcSampling));
    // Cleared up front, so any way of closing other than OK leaves the record unaccepted.
    r.accepted = false;

    SetText(kPcSamplingClients, ClientText(r.pcSamplingClients));
    SetText(kDataLogClients, ClientText(r.dataLogClients));
    SetText(kInterruptLogClients, ClientText(r.interruptLogClients));

    SetChecked(kOverride, r.overrideDefaultClocks);
    // The record holds Hz and the edits show MHz and kHz: 72000000 becomes 72, and 2000000 becomes
    // 2000.
    cpuClockMHz_ = r.cpuClock / 1000000.0;
    wantedClockKHz_ = r.clockWanted / 1000.0;
    SetChecked(kAutoDetect, r.clockAutoDetect);
    // Runs after both members and both check boxes are set, because it reads those boxes and may
    // replace the members with the effective clocks.
    UpdateClocks();

    // Modes 0, 1 and 2 select the PC-and-value, PC and offset-and-value radios; any other mode
    // passes -1.
    CheckRadio(kSwoDataLogRadios, r.dataLogMode == 1   ? 1
                                  : r.dataLogMode == 2 ? 2
                                  : r.dataLogMode == 0 ? 0
                                                       : -1);

    for (int code = 0; code < 4; ++code)
    {
        const int row = prescaler_.AddString(kSwoPrescalerTexts[code]);
        prescaler_.SetItemData(row, code);
    }
    prescaler_.SetCurSel(static_cast<int>(r.timeStampPrescIndex));

    // The first fill uses the record's CPU clock only so the saved row can be selected.
    // RefillPcSampling then rebuilds the rows from cpuClockMHz_, which UpdateClocks may have
    // replaced with the effective clock, and keeps that selection.
    FillPcSamplingList(pcSampling_, r.cpuClock);
    // A stored index that is out of range falls back to row 0.
    if (pcSampling_.SetCurSel(r.pcSampIndex) == LB_ERR)
        pcSampling_.SetCurSel(0);
    RefillPcSampling();

    for (int port = 0; port < kSwoPorts; ++port)
    {
        const uint32_t bit = 1u << port;
        SetChecked(PortEnableBox(port), (r.itmPortsEnable & bit) != 0);
        SetChecked(PortTermIoBox(port), (r.itmPortsTermIO & bit) != 0);
        SetChecked(PortLogFileBox(port), (r.itmPortsLogFile & bit) != 0);
    }
    // Browse and SaveExchange work on the member; the record gets the name only in OnOK.
    logFile_ = r.itmLogFile;
    // Runs last, so the edits show the clocks as UpdateClocks left them.
    LoadExchange();
    return true;
}

void TdVTDialogSWOConfig::LoadExchange()
{
    SetText(kCpuClock, SwoDoubleText(cpuClockMHz_));
    SetText(kWantedClock, SwoDoubleText(wantedClockKHz_));
    SetText(kResultClock, SwoDoubleText(resultClockKHz_));
    SetText(kLogFile, logFile_);
}

bool TdVTDialogSWOConfig::SaveExchange()
{
    const DlgDataSwoConfig& r = *record_;
    const auto outOfRange = [this](double low, double high, int id)
    {
        return Reject(
            (ResFormat("Enter a number between %1% and %2%.") % SwoDoubleText(low) % SwoDoubleText(high))
                .Str(),
            id);
    };
    double cpu = 0;
    if (!SwoReadDouble(Text(kCpuClock), cpu))
        return Reject("Enter a number.", kCpuClock);
    // The CPU clock is in MHz, so this range is 1 kHz to 10 GHz.
    if (cpu < 0.001 || cpu > 10000)
        return outOfRange(0.001, 10000, kCpuClock);
    double wanted = 0;
    if (!SwoReadDouble(Text(kWantedClock), wanted))
        return Reject("Enter a number.", kWantedClock);
    // The range comes from the base clock over the divider limits, in kHz, with the larger divider
    // giving the lower bound. For example, a base of 48000000 Hz with dividers 1 to 8000 gives 6
    // to 48000 kHz.
    const double lowest = (r.swoBaseClock / SwoDividerOrOne(r.maxDivider)) / 1000.0;
    const double highest = (r.swoBaseClock / SwoDividerOrOne(r.minDivider)) / 1000.0;
    if (wanted < lowest || wanted > highest)
        return outOfRange(lowest, highest, kWantedClock);
    // The result edit has no range check; text that doesn't parse keeps the current member.
    double result = 0;
    if (SwoReadDouble(Text(kResultClock), result))
        resultClockKHz_ = result;
    // Members change only after both clocks pass, so a refusal leaves the working state as it was.
    cpuClockMHz_ = cpu;
    wantedClockKHz_ = wanted;
    logFile_ = Text(kLogFile);
    return true;
}

void TdVTDialogSWOConfig::UpdateClocks()
{
    const DlgDataSwoConfig& r = *record_;
    bool automatic = false;
    // With override on, the typed clocks are used, and the wanted edit is enabled only while
    // auto-detect is off.
    if (IsChecked(kOverride))
    {
        Enable(kCpuClock, true);
        Enable(kAutoDetect, true);
        Enable(kWantedClock, !IsChecked(kAutoDetect));
        automatic = IsChecked(kAutoDetect);
    }
    else
    {
        // With override off, the record's effective clocks and auto-detect flag replace the
        // members, and the clock controls are locked.
        cpuClockMHz_ = r.effectiveCpuClock / 1000000.0;
        wantedClockKHz_ = r.effectiveSwoClock / 1000.0;
        SetChecked(kAutoDetect, r.effectiveClockAutoDetect);
        Enable(kCpuClock, false);
        Enable(kAutoDetect, false);
        Enable(kWantedClock, false);
        automatic = r.effectiveClockAutoDetect;
    }
    uint32_t wantedHz = 0;
    // Auto-detect asks for the highest clock the minimum divider allows.
    if (automatic)
        wantedHz = r.swoBaseClock / SwoDividerOrOne(r.minDivider);
    else
    {
        // A zero wanted clock becomes 1 kHz and a zero CPU clock becomes 1 MHz before conversion
        // to Hz; a wanted clock of 1.5 kHz converts to 1500.
        if (wantedClockKHz_ == 0)
            wantedClockKHz_ = 1;
        wantedHz = static_cast<uint32_t>(wantedClockKHz_ * 1000);
    }
    if (cpuClockMHz_ == 0)
        cpuClockMHz_ = 1;
    const auto cpuHz = static_cast<uint32_t>(cpuClockMHz_ * 1000000);
    uint32_t swoClock = 0;
    // A zero return means swoClock holds the achieved clock, shown in kHz; any other return shows
    // the 2000 kHz fallback.
    if (SwoComputeClock(swoClock, wantedHz, cpuHz, r.swoBaseClock, r.maxDivider, r.minDivider) == 0)
        resultClockKHz_ = swoClock / 1000.0;
    else
        resultClockKHz_ = kSwoFallbackClockKHz;
}

void TdVTDialogSWOConfig::RefillPcSampling()
{
    // Rows keep their order across refills, so the same index stays the same tap and post-count at
    // the new clock.
    const int selected = pcSampling_.GetCurSel();
    FillPcSamplingList(pcSampling_, static_cast<uint32_t>(cpuClockMHz_ * 1000000));
    pcSampling_.SetCurSel(selected);
}

void TdVTDialogSWOConfig::PortEnableClicked()
{
    // Scans every port, not just the clicked one: any port whose enable box is off loses both
    // routes.
    for (int port = 0; port < kSwoPorts; ++port)
        if (!IsChecked(PortEnableBox(port)))
        {
            SetChecked(PortTermIoBox(port), false);
            SetChecked(PortLogFileBox(port), false);
        }
}

void TdVTDialogSWOConfig::PortRouteClicked()
{
    // Routing a port to the terminal or to the log file turns its enable box on.
    for (int port = 0; port < kSwoPorts; ++port)
        if (IsChecked(PortTermIoBox(port)) || IsChecked(PortLogFileBox(port)))
            SetChecked(PortEnableBox(port), true);
}

void TdVTDialogSWOConfig::Browse()
{
    UxFileDialogRequest request;
    request.save = true;
    request.defaultName = logFile_;
    request.flags = kSwoLogFileDialogFlags;
    std::string path;
    // A cancelled dialog or an empty path keeps the old name. LoadExchange then rewrites all four
    // edits from the members.
    if (UxFileDialog(request, path) && !path.empty())
        logFile_ = path;
    LoadExchange();
}

bool TdVTDialogSWOConfig::OnCommand(int id)
{
    // SaveExchange runs first so the typed clocks are kept through the recompute. If it refuses,
    // neither UpdateClocks nor LoadExchange runs.
    if (id == kOverride || id == kAutoDetect)
    {
        if (SaveExchange())
        {
            UpdateClocks();
            LoadExchange();
        }
        return true;
    }
    // Makes the clicked radio the only checked one in the data-log group.
    if (IndexIn(kSwoDataLogRadios, id) >= 0)
    {
        CheckRadio(kSwoDataLogRadios, IndexIn(kSwoDataLogRadios, id));
        return true;
    }
    if (id == kBrowse)
    {
        Browse();
        return true;
    }
    // Both port handlers rescan all ports, so only the kind of box clicked matters, not which
    // port.
    for (int port = 0; port < kSwoPorts; ++port)
    {
        if (id == PortEnableBox(port))
        {
            PortEnableClicked();
            return true;
        }
        if (id == PortTermIoBox(port) || id == PortLogFileBox(port))
        {
            PortRouteClicked();
            return true;
        }
    }
    return CDialog::OnCommand(id);
}

bool TdVTDialogSWOConfig::OnControlNotify(int id, int code)
{
    // Losing focus on a clock edit commits and recomputes the clocks. Only the CPU clock changes
    // the sampling rates, so only it refills the list.
    if (code == EN_KILLFOCUS && (id == kWantedClock || id == kCpuClock))
    {
        if (SaveExchange())
        {
            UpdateClocks();
            if (id == kCpuClock)
                RefillPcSampling();
            LoadExchange();
        }
        return true;
    }
    return CDialog::OnControlNotify(id, code);
}

void TdVTDialogSWOConfig::OnOK()
{
    // A refused value keeps the dialog open and the record untouched.
    if (!SaveExchange())
        return;
    DlgDataSwoConfig& r = *record_;
    r.overrideDefaultClocks = IsChecked(kOverride);
    // Converts back to Hz by truncation: 72 MHz gives 72000000, and 2.5 kHz gives 2500.
    r.cpuClock = static_cast<uint32_t>(cpuClockMHz_ * 1000000);
    r.clockAutoDetect = IsChecked(kAutoDetect);
    r.clockWanted = static_cast<uint32_t>(wantedClockKHz_ * 1000);
    r.dataLogMode = IsChecked(kDataLogPc) ? 1 : IsChecked(kDataLogOffsetAndValue) ? 2 : 0;

    const int prescalerRow = prescaler_.GetCurSel();
    // With no selection (LB_ERR), both the index and the prescaler code are saved as 0.
    r.timeStampPrescIndex = prescalerRow == LB_ERR ? 0 : static_cast<uint32_t>(prescalerRow);
    r.timeStampPrescData =
        prescalerRow == LB_ERR ? 0 : static_cast<uint32_t>(prescaler_.GetItemData(prescalerRow));

    const int samplingRow = pcSampling_.GetCurSel();
    r.pcSampIndex = samplingRow;
    // With no selection, row 0 is read, which is tap 1 with post-count 15.
    const auto samplingData =
        static_cast<uint32_t>(pcSampling_.GetItemData(samplingRow == LB_ERR ? 0 : samplingRow));
    r.pcSampCycTap = (samplingData >> 8) & 1;
    r.pcSampPostCnt = samplingData & 0xF;

    // The masks are rebuilt from zero, with each checked box setting its port's bit.
    r.itmPortsEnable = 0;
    r.itmPortsTermIO = 0;
    r.itmPortsLogFile = 0;
    for (int port = 0; port < kSwoPorts; ++port)
    {
        const uint32_t bit = 1u << port;
        r.itmPortsEnable |= IsChecked(PortEnableBox(port)) ? bit : 0;
        r.itmPortsTermIO |= IsChecked(PortTermIoBox(port)) ? bit : 0;
        r.itmPortsLogFile |= IsChecked(PortLogFileBox(port)) ? bit : 0;
    }
    r.itmLogFile = logFile_;
    // Set last, only after every field has been written.
    r.accepted = true;
    CDialog::OnOK();
}
