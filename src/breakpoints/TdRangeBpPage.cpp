/*
 * Runs an edit page for range breakpoints whose member settings mirror its child controls.
 * DoDataExchange copies members into controls, or reads and validates them back. LoadLocation and
 * StoredLocation convert a descriptor's location text into the location, size mode and size
 * members and back. Control commands and edit notifications keep the members that the range
 * display reads up to date, then call UpdateControls and ShowRange, which enable or hide controls
 * and recompute the requested range and comparator block texts. The data compare and trace option
 * controls are added, exchanged and updated only when the layout asks for them, and the target
 * flags fixed at construction decide whether they can be used.
 */
#include "breakpoints/TdRangeBpPage.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbuUlePicker.h"
#include "breakpoints/TdArmBpTexts.h"
#include "breakpoints/TdBpRange.h"
#include "driver/TdEmuTargetInfo.h"
#include "kernelapi/DkUle.h"
#include "norfra/UxHelpLauncher.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace
{

// The location picker's options on every breakpoint page.
constexpr uint32_t kPickerOptions = Dbp::kPickAll;
// Message-box style: warning icon, OK button.
constexpr uint32_t kWarningOk = 0x30;

// Core families whose watch hardware can compare data: M-profile, ARM7, ARM9 and ARM9E.
constexpr uint32_t kMProfileFlag = 0x10000;
constexpr uint32_t kArm7Flags = 0x80007;
constexpr uint32_t kArm9Flags = 0x100007;
constexpr uint32_t kArm9EFlags = 0x20001F;

bool DriverOffersDataCompare()
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info)
        return false;
    // The two probe drivers of this system and two more of the host's driver kinds.
    const int type = info->driverType;
    // Without target information this is false, so a data compare group in the layout is hidden by
    // UpdateControls.
    return type == TdDriverType::JLink || type == TdDriverType::StLink || type == 12 || type == 14;
}

bool CoreIsMProfile()
{
    const TdEmuTargetInfo* info = TargetInfo();
    // No target information counts as not M-profile, which keeps the trace option controls
    // disabled.
    return info && (info->coreFlags & kMProfileFlag) != 0;
}

bool CoreComparesData()
{
    const TdEmuTargetInfo* info = TargetInfo();
    if (!info)
        return false;
    // Each mask must be present in full: flags 0x80003 fail kArm7Flags because the 0x4 bit of that
    // mask is missing.
    const auto all = [flags = info->coreFlags](uint32_t mask) { return (flags & mask) == mask; };
    return all(kMProfileFlag) || all(kArm7Flags) || all(kArm9Flags) || all(kArm9EFlags);
}

// Strips whitespace at both ends, so "  12 " gives "12" and text of only spaces gives an empty
// string; the cast keeps std::isspace defined for bytes above 127.
std::string Trimmed(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// Accepts only text that std::from_chars consumes in full: "12" gives 12, while "12a", " 12",
// "+12" and values above 0xFFFFFFFF fail. Callers pass a scratch variable because a partial parse
// such as "12a" still writes 12 before false is returned.
bool ParseNumber(const std::string& text, int base, uint32_t& value)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc() && stop == end;
}

bool ParseHex(std::string text, uint32_t& value)
{
    // Drops one 0x or 0X prefix, so "0xFF" parses as 255 while "0x" alone leaves empty text and
    // fails.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.erase(0, 2);
    return ParseNumber(text, 16, value);
}

// The page's location text as an expression with the page's size choice applied.
DkUle PageExpression(const std::string& text, int sizeMode, uint32_t sizeValue)
{
    DkUle expression = DkUle::Parse(text, true, 1, nullptr);
    // A failed parse comes back unchanged; callers test the handle themselves.
    if (expression.GetHandle() == 0)
        return expression;
    if (sizeMode == 1)
        expression.SetSize(sizeValue);
    else
        expression.ClearSize();
    return expression;
}

} // namespace

// The three target flags are initialized in declaration order, so dataCompareUsable can read
// dataCompareOffered. The access group gets one control per choice from FirstAccess upward, e.g.
// 56064 to 56068 for five choices.
TdRangeBpPage::TdRangeBpPage(const TdRangeBpPageLayout& layout)
    : dataCompareOffered(layout.dataCompare && DriverOffersDataCompare()),
      dataCompareUsable(dataCompareOffered && CoreComparesData()), mProfile(CoreIsMProfile()), layout_(layout)
{
    using namespace TdBpControl;
    for (const int id :
         {Location, Browse, SizeOwn, SizeTyped, SizeValue, CoverWholeRange, RequestedRange, ComparatorBlock})
        AddChild(id, true);
    for (int choice = 0; choice < layout_.accessChoices; ++choice)
        AddChild(FirstAccess + choice, true);
    // The whole data group is attached whenever the layout has it, even if the driver does not
    // offer it, because UpdateControls then disables or hides those same ids.
    if (layout_.dataCompare)
        for (int id = DataGroupFirst; id <= DataGroupLast; ++id)
            AddChild(id, true);
    if (layout_.traceOptions)
        for (const int id : {TraceCore, Option0, Option1Set, Option1Clear, OptionGroup})
            AddChild(id, true);
}

void TdRangeBpPage::OnInitPage()
{
    // Controls are filled first because UpdateControls reads the MatchData check box rather than
    // matchData, and both range texts depend on the loaded location.
    DoDataExchange(false);
    ShowRange();
    UpdateControls();
}

bool TdRangeBpPage::OnContextHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(HelpTopic());
    return true;
}

void TdRangeBpPage::LoadLocation(const std::string& text)
{
    // An unparsable location is kept as typed, with own-size mode and a size of 1.
    const DkUle expression = DkUle::Parse(text, false, 1, nullptr);
    if (expression.GetHandle() == 0)
    {
        locationText = text;
        sizeMode = 0;
        sizeValue = 1;
        return;
    }
    locationText = EditableLocationText(expression);
    // A default size selects the own-size button and keeps that size; an explicit size becomes the
    // typed size in mode 1.
    if (expression.HasDefaultSize())
    {
        sizeMode = 0;
        sizeValue = expression.GetDefaultSize();
    }
    else
    {
        sizeMode = 1;
        sizeValue = expression.GetSize();
    }
}

std::string TdRangeBpPage::StoredLocation() const
{
    DkUle expression = DkUle::Parse(locationText, false, 1, nullptr);
    // Text that does not parse is stored as typed, with no size applied.
    if (expression.GetHandle() == 0)
        return locationText;
    if (sizeMode == 1)
        expression.SetSize(sizeValue);
    else
        expression.ClearSize();
    // The long text carries the size.
    return expression.ToLongText();
}

bool TdRangeBpPage::DoDataExchange(bool save)
{
    using namespace TdBpControl;
    // Reset on each exchange, so FocusedControl names only the control of the latest failure.
    focus_ = 0;
    if (save)
        locationText = GetDlgItem(Location)->GetWindowText();
    else
        SetText(Location, locationText);
    // Fields are saved in order and the exchange stops at the first invalid one, so after a bad
    // SizeValue the access and size mode are already saved while the later members keep their old
    // values.
    ExchangeRadio(save, FirstAccess, layout_.accessChoices, accessType);
    ExchangeRadio(save, SizeOwn, 2, sizeMode);
    if (!ExchangeUnsigned(save, SizeValue, sizeValue))
        return false;
    if (layout_.dataCompare)
    {
        ExchangeCheck(save, MatchData, matchData);
        // An empty value box saves 0 and an empty mask box 0xFFFFFFFF; any other unparsable hex
        // fails with the focus on that box.
        if (!ExchangeHex(save, DataValue, dataValue, 0) || !ExchangeHex(save, DataMask, dataMask, 0xFFFFFFFF))
            return false;
    }
    ExchangeCheck(save, CoverWholeRange, coverWholeRange);
    if (layout_.traceOptions)
    {
        ExchangeCheck(save, Option0, option0);
        ExchangeRadio(save, Option1Set, 2, option1Index);
    }
    // The DWT compares a byte, a halfword or a word: no other mask can be programmed.
    if (save && layout_.dataCompare && mProfile && matchData && dataMask != 0xFF && dataMask != 0xFFFF &&
        dataMask != 0xFFFFFFFF)
    {
        // Example: an M-profile core with the match ticked and mask 0xFF00 gets this warning, and
        // the exchange fails with focus on DataMask; masks 0xFF, 0xFFFF and 0xFFFFFFFF pass.
        UxMessageBox(LoadStr(TdArmBpText::DataMaskNotByteHalfWord).c_str(), kWarningOk, nullptr);
        focus_ = DataMask;
        return false;
    }
    // Both load and save end here, so every successful exchange refreshes the enable states.
    UpdateControls();
    return true;
}

void TdRangeBpPage::UpdateControls()
{
    using namespace TdBpControl;
    if (layout_.traceOptions)
        Enable(TraceCore, mProfile);
    if (layout_.dataCompare)
    {
        if (dataCompareUsable)
        {
            // The value and mask follow the check box itself, so a click on MatchData takes effect
            // before the next save.
            const bool ticked = GetDlgItem(MatchData)->GetCheck() == BST_CHECKED;
            Enable(DataValue, ticked);
            Enable(DataMask, ticked);
        }
        else
        {
            for (int id = DataGroupFirst; id <= DataGroupLast; ++id)
            {
                // A driver that offers the group, with a core that cannot compare, leaves it
                // visible but disabled; a driver that does not offer it hides the whole group.
                if (dataCompareOffered)
                    Enable(id, false);
                else
                    GetDlgItem(id)->ShowWindow(SW_HIDE);
            }
        }
    }
    SizeEditRule();
    if (layout_.traceOptions)
        for (const int id : {OptionGroup, Option0, Option1Set, Option1Clear})
            Enable(id, mProfile);
}

void TdRangeBpPage::SizeEditRule()
{
    Enable(TdBpControl::SizeValue, sizeMode == 1);
    // In mode 1 the own-size caption keeps whatever it last showed.
    if (sizeMode == 0)
        ShowDefaultSize();
}

void TdRangeBpPage::ShowDefaultSize()
{
    // The caption changes only when the system is live, the location parses and its default size
    // is nonzero.
    if (!Dbp::IsBreakpointSystemLive() || locationText.empty())
        return;
    const DkUle expression = DkUle::Parse(locationText, true, 1, nullptr);
    if (expression.GetHandle() == 0)
        return;
    const uint32_t size = expression.GetDefaultSize();
    if (size != 0)
        SetText(TdBpControl::SizeOwn, (ResFormat(TdArmBpText::DefaultSize) % size).Str());
}

void TdRangeBpPage::ShowRange()
{
    std::string requested;
    std::string block;
    // Both texts are cleared unless the range is computed, so an edit that breaks the location
    // leaves them empty.
    if (Dbp::IsBreakpointSystemLive() && !locationText.empty())
    {
        // Built from the members, not the controls, so callers must update sizeMode, sizeValue and
        // coverWholeRange first.
        const DkUle expression = PageExpression(locationText, sizeMode, sizeValue);
        TdBpRange range;
        if (expression.GetHandle() != 0 && ComputeBpRange(expression, coverWholeRange, range))
        {
            requested = HexWord(range.requestedFirst) + " - " + HexWord(range.requestedLast);
            block = HexWord(range.blockFirst) + " - " + HexWord(range.blockLast);
        }
    }
    SetText(TdBpControl::RequestedRange, requested);
    SetText(TdBpControl::ComparatorBlock, block);
}

bool TdRangeBpPage::OnCommand(int id)
{
    using namespace TdBpControl;
    // Access buttons are matched by range before the switch because their count comes from the
    // layout.
    if (id >= FirstAccess && id < FirstAccess + layout_.accessChoices)
    {
        SelectRadio(FirstAccess, layout_.accessChoices, id);
        return true;
    }
    switch (id)
    {
    case Browse:
        OnBrowse();
        return true;
    case SizeOwn:
    case SizeTyped:
        SelectRadio(SizeOwn, 2, id);
        // sizeMode is read back at once so SizeEditRule and ShowRange see the new choice.
        ExchangeRadio(true, SizeOwn, 2, sizeMode);
        UpdateControls();
        ShowRange();
        return true;
    case MatchData:
        // Only the enable state changes here; matchData is saved at the next exchange.
        UpdateControls();
        return true;
    case CoverWholeRange:
        // The member must be current before ShowRange, which reads it.
        ExchangeCheck(true, CoverWholeRange, coverWholeRange);
        ShowRange();
        return true;
    case Option1Set:
    case Option1Clear:
        // Without the trace group these ids are reported unhandled.
        if (!layout_.traceOptions)
            return false;
        SelectRadio(Option1Set, 2, id);
        return true;
    default:
        return false;
    }
}

bool TdRangeBpPage::OnControlNotify(int id, int code)
{
    if (code != EN_CHANGE)
        return false;
    if (id == TdBpControl::Location)
    {
        OnLocationChanged();
        return true;
    }
    if (id == TdBpControl::SizeValue)
    {
        uint32_t typed = 0;
        // An empty or unparsable size sets sizeValue to 0 at once: "  16 " gives 16 and "1x" gives
        // 0, and the range is redrawn with it.
        sizeValue = ParseNumber(Trimmed(GetDlgItem(id)->GetWindowText()), 10, typed) ? typed : 0;
        ShowRange();
        return true;
    }
    return false;
}

void TdRangeBpPage::OnLocationChanged()
{
    // The member is refreshed first because UpdateControls and ShowRange read locationText, not
    // the control.
    locationText = GetDlgItem(TdBpControl::Location)->GetWindowText();
    UpdateControls();
    ShowRange();
}

void TdRangeBpPage::OnBrowse()
{
    std::string text = GetDlgItem(TdBpControl::Location)->GetWindowText();
    // The picker edits a copy; when it returns false the box and members stay as they were.
    if (!EditLocationWithPicker(text, kPickerOptions))
        return;
    SetText(TdBpControl::Location, text);
    OnLocationChanged();
}

bool TdRangeBpPage::ExchangeHex(bool save, int id, uint32_t& value, uint32_t emptyValue)
{
    CWnd* control = GetDlgItem(id);
    if (!save)
    {
        char text[16];
        // Load writes eight upper-case hex digits, e.g. 255 as 0x000000FF.
        std::snprintf(text, sizeof text, "0x%08X", value);
        control->SetWindowText(text);
        return true;
    }
    const std::string text = Trimmed(control->GetWindowText());
    uint32_t parsed = emptyValue;
    // Empty text saves emptyValue; invalid text leaves value untouched and records the control for
    // focus.
    if (!text.empty() && !ParseHex(text, parsed))
    {
        focus_ = id;
        return false;
    }
    value = parsed;
    return true;
}

bool TdRangeBpPage::ExchangeUnsigned(bool save, int id, uint32_t& value)
{
    CWnd* control = GetDlgItem(id);
    if (!save)
    {
        control->SetWindowText(std::to_string(value));
        return true;
    }
    uint32_t parsed = 0;
    // Unlike ExchangeHex, an empty box is an error here because ParseNumber rejects empty text.
    if (!ParseNumber(Trimmed(control->GetWindowText()), 10, parsed))
    {
        focus_ = id;
        return false;
    }
    value = parsed;
    return true;
}

void TdRangeBpPage::ExchangeCheck(bool save, int id, bool& value)
{
    CWnd* control = GetDlgItem(id);
    if (save)
        value = control->GetCheck() == BST_CHECKED;
    else
        control->SetCheck(value ? BST_CHECKED : BST_UNCHECKED);
}

void TdRangeBpPage::ExchangeRadio(bool save, int first, int count, int& index)
{
    if (!save)
    {
        for (int i = 0; i < count; ++i)
            GetDlgItem(first + i)->SetCheck(i == index ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    // With no button checked the index becomes -1; if several are checked, the last one wins.
    index = -1;
    for (int i = 0; i < count; ++i)
        if (GetDlgItem(first + i)->GetCheck() == BST_CHECKED)
            index = i;
}

// A click on one button of a group selects it and clears the others.
void TdRangeBpPage::SelectRadio(int first, int count, int id)
{
    for (int i = 0; i < count; ++i)
        GetDlgItem(first + i)->SetCheck(first + i == id ? BST_CHECKED : BST_UNCHECKED);
}

void TdRangeBpPage::SetText(int id, const std::string& text)
{
    // A control absent from the page is skipped.
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

void TdRangeBpPage::Enable(int id, bool enable)
{
    if (CWnd* control = GetDlgItem(id))
        control->EnableWindow(enable);
}
