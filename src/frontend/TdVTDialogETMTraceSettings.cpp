/*
 * Runs the ETM trace settings dialog over a caller's record. OnInitDialog fills the controls from
 * the record and enables only the widths and port modes the record marks as supported. It then
 * forces the fixed choices of an M-profile core. While the dialog is open, the width buttons act
 * as a hand-kept radio group, and the show-time box keeps cycle-accurate tracing and the clock
 * field consistent. OnOK runs SaveExchange, which writes the record and closes the dialog only
 * when the buffer size and clock pass. A refused value shows the reason and keeps the dialog open.
 */
#include "frontend/TdVTDialogETMTraceSettings.h"

#include "runtime/ResString.h"

#include <cstdio>
#include <cstdlib>

namespace
{

// Resource string ids. The five port-mode texts are read at kEtmFirstPortModeText plus the mode
// index.
constexpr uint32_t kEtmBufferNotHexText = 31825;
constexpr uint32_t kEtmBufferNotAlignedText = 31826;
constexpr uint32_t kEtmBufferOutOfRangeText = 31827;
constexpr uint32_t kEtmShowTimeClockText = 31828;
constexpr uint32_t kEtmFirstPortModeText = 31829;

// The order matches the port1 to port16 supported flags and the widths 1, 2, 4, 8 and 16.
// Positions in this list serve as indices into those arrays.
constexpr std::initializer_list<int> kEtmWidthButtons = {
    TdVTDialogETMTraceSettings::kWidth1, TdVTDialogETMTraceSettings::kWidth2,
    TdVTDialogETMTraceSettings::kWidth4, TdVTDialogETMTraceSettings::kWidth8,
    TdVTDialogETMTraceSettings::kWidth16};

// Like "%lx": blanks, an optional 0x, then hexadecimal digits; anything after them is ignored.
bool ReadHexNumber(const std::string& text, uint32_t& value)
{
    unsigned long parsed = 0;
    // For example, "0x1000 blocks" reads 0x1000, while "zz" converts nothing and returns false.
    if (std::sscanf(text.c_str(), "%lx", &parsed) != 1)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool ReadDecimalNumber(const std::string& text, long& value)
{
    // Reads a leading decimal number, so "120MHz" gives 120. Text with no leading digits fails.
    return std::sscanf(text.c_str(), "%ld", &value) == 1;
}

std::string FormatText(const char* format, unsigned long value)
{
    char text[32];
    // The buffer fits "0x%08lX" of a 32-bit value, which is ten characters. snprintf cuts anything
    // longer.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

TdVTDialogETMTraceSettings::TdVTDialogETMTraceSettings(DlgDataEtmTraceSettings* record, std::string helpTag)
    : TdVTDialog("IDD_TRACE_SETUP",
                 {kWidth1, kWidth2, kWidth4, kWidth8, kWidth16, kPortMode, kBufferSize, kStall, kBranchOutput,
                  kCycleAccurate, kShowTime, kShowTimeFrequency},
                 std::move(helpTag)),
      record_(record)
{
}

bool TdVTDialogETMTraceSettings::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The list box is attached before it is filled below.
    portMode_.Attach(GetDlgItem(kPortMode));
    const DlgDataEtmTraceSettings& r = *record_;

    const bool supported[] = {r.port1Supported, r.port2Supported, r.port4Supported, r.port8Supported,
                              r.port16Supported};
    int at = 0;
    for (const int id : kEtmWidthButtons)
        Enable(id, supported[at++]);
    // Widths 1, 2, 8 and 16 map to their buttons. A width of 4 or any other value, such as 3,
    // selects the 4-bit button.
    const int widthIndex = r.portWidth == 1    ? 0
                           : r.portWidth == 2  ? 1
                           : r.portWidth == 8  ? 3
                           : r.portWidth == 16 ? 4
                                               : 2;
    CheckRadio(kEtmWidthButtons, widthIndex);

    // The modes the port offers, each with its index as item data.
    const bool offered[] = {r.fullRateSupported, r.halfRateSupported, r.multiplexedSupported,
                            r.demultiplexedSupported && r.fullRateSupported,
                            r.demultiplexedSupported && r.halfRateSupported};
    // The list skips modes that are not offered, so each row keeps its mode as item data. Example:
    // if only modes 0 and 2 are offered, rows 0 and 1 hold data 0 and 2.
    for (int mode = 0; mode < 5; ++mode)
    {
        if (!offered[mode])
            continue;
        const int row = portMode_.AddString(LoadStr(kEtmFirstPortModeText + static_cast<uint32_t>(mode)));
        portMode_.SetItemData(row, mode);
    }
    // The list starts with no selection. A mode outside 0 to 4, or one whose text is not in the
    // list, stays unselected.
    portMode_.SetCurSel(LB_ERR);
    if (r.portMode >= 0 && r.portMode <= 4)
    {
        const std::string wanted = LoadStr(kEtmFirstPortModeText + static_cast<uint32_t>(r.portMode));
        for (int row = 0; row < portMode_.GetCount(); ++row)
            if (portMode_.GetText(row) == wanted)
                portMode_.SetCurSel(row);
    }

    SetText(kBufferSize, FormatText("0x%08lX", r.bufferSize));
    Enable(kStall, r.stallSupported);
    SetChecked(kStall, r.stallWhenFull);
    SetChecked(kBranchOutput, r.branchOutput);
    SetChecked(kCycleAccurate, r.cycleAccurate);
    SetChecked(kShowTime, r.showTime);
    SetText(kShowTimeFrequency, std::to_string(static_cast<long>(r.showTimeFrequency)));
    // The show-time rule runs after the boxes are set, so a checked show time forces
    // cycle-accurate tracing before any M-profile overrides.
    ApplyShowTimeRule();
    if (r.isCortexM)
    {
        // An M-profile ETM traces every branch and counts no cycles.
        SetChecked(kCycleAccurate, false);
        Enable(kCycleAccurate, false);
        SetChecked(kBranchOutput, true);
        Enable(kBranchOutput, false);
        SetChecked(kShowTime, false);
        Enable(kShowTime, false);
    }
    return true;
}

// Time comes from cycle counts, so it always brings cycle-accurate tracing.
void TdVTDialogETMTraceSettings::ApplyShowTimeRule()
{
    if (IsChecked(kShowTime))
    {
        SetChecked(kCycleAccurate, true);
        Enable(kCycleAccurate, false);
        Enable(kShowTimeFrequency, true);
    }
    else
    {
        Enable(kCycleAccurate, true);
        Enable(kShowTimeFrequency, false);
    }
}

bool TdVTDialogETMTraceSettings::OnCommand(int id)
{
    // The width buttons are kept as a radio group by hand: a click checks that button and clears
    // the other four.
    if (const int width = IndexIn(kEtmWidthButtons, id); width >= 0)
    {
        CheckRadio(kEtmWidthButtons, width);
        return true;
    }
    if (id == kShowTime)
    {
        ApplyShowTimeRule();
        return true;
    }
    return CDialog::OnCommand(id);
}

bool TdVTDialogETMTraceSettings::SaveExchange()
{
    DlgDataEtmTraceSettings& r = *record_;
    // Widths are tried in the order 16, 8, 2, 1, and a checked but unsupported width falls back to
    // 4. For example, checking 8 when port8Supported is false gives 4.
    if (IsChecked(kWidth16) && r.port16Supported)
        r.portWidth = 16;
    else if (IsChecked(kWidth8) && r.port8Supported)
        r.portWidth = 8;
    else if (IsChecked(kWidth2) && r.port2Supported)
        r.portWidth = 2;
    else if (IsChecked(kWidth1))
        r.portWidth = r.port1Supported ? 1 : 4;
    else
        r.portWidth = 4;

    const int selected = portMode_.GetCurSel();
    // The item data turns the row back into the mode index. No selection stores -1.
    r.portMode = selected == LB_ERR ? -1 : static_cast<int32_t>(portMode_.GetItemData(selected));

    uint32_t size = 0;
    if (!ReadHexNumber(Text(kBufferSize), size))
        return RejectRes(kEtmBufferNotHexText, kBufferSize);
    // The low eight bits must be zero, meaning a multiple of 256. So 0x1100 passes and 0x1080 is
    // refused.
    if ((size & 0xFF) != 0)
        return RejectRes(kEtmBufferNotAlignedText, kBufferSize);
    if (size > r.maxBufferSize || size < r.minBufferSize)
        return Reject((ResFormat(kEtmBufferOutOfRangeText) % r.minBufferSize % r.maxBufferSize).Str(),
                      kBufferSize);
    // Fields written before a refusal, such as the width and mode, stay in the record.
    // RunEtmTraceSettings applies the record only after the dialog is accepted.
    r.bufferSize = size;

    r.stallWhenFull = IsChecked(kStall);
    r.branchOutput = IsChecked(kBranchOutput);
    r.cycleAccurate = IsChecked(kCycleAccurate);
    r.showTime = IsChecked(kShowTime);
    // The clock is read only while show time is on, so otherwise the record keeps its earlier
    // value. A reading of 0 is refused.
    if (r.showTime)
    {
        long frequency = 0;
        if (!ReadDecimalNumber(Text(kShowTimeFrequency), frequency) || frequency == 0)
            return RejectRes(kEtmShowTimeClockText, kShowTimeFrequency);
        r.showTimeFrequency = static_cast<uint32_t>(frequency);
    }
    return true;
}

void TdVTDialogETMTraceSettings::OnOK()
{
    // The dialog closes only when every value passed. Otherwise it stays open with the focus
    // remembered by the Reject call.
    if (SaveExchange())
        CDialog::OnOK();
}
