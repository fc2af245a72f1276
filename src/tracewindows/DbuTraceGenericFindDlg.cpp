/*
 * Runs the find-in-trace dialog over a DbuTraceFindDialogData that it edits in place. OnInitDialog
 * fills the controls from the data. UpdateEnables recomputes which controls and OK are enabled on
 * each checkbox click and each typed change. OnOK reads every control back into the data and
 * records the find text in the history. The free functions parse and print range addresses and
 * decide whether settings can be confirmed, so the enable logic and OK read addresses the same
 * way.
 */
#include "tracewindows/DbuTraceGenericFindDlg.h"

#include "mfc/CListBox.h"
#include "norfra/UxHelpLauncher.h"
#include "tracewindows/DbuTraceFind.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace
{

// Characters are compared after tolower, one byte at a time; strings of different lengths never
// match.
bool SameIgnoringCase(const std::string& left, const std::string& right)
{
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(),
                                                     [](char a, char b) {
                                                         return std::tolower(static_cast<unsigned char>(a)) ==
                                                                std::tolower(static_cast<unsigned char>(b));
                                                     });
}

} // namespace

bool TraceFindParseAddress(const std::string& text, uint64_t& value)
{
    // Whitespace is dropped anywhere in the text, not only at the ends; e.g. " 12 ab " reads as
    // 12ab.
    std::string digits;
    for (const char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // More than 64 digits is refused; any shorter length is accepted but cut down below.
    if (digits.empty() || digits.size() > 64 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;
    // Only the last eight digits make the low 32 bits.
    const std::string low = digits.size() > 8 ? digits.substr(digits.size() - 8) : digits;
    // E.g. 123456789 keeps 23456789, giving 0x23456789; at most eight hex digits are parsed, so
    // stoull cannot overflow here.
    value = std::stoull(low, nullptr, 16);
    return true;
}

std::string TraceFindAddressText(uint64_t value)
{
    char text[24];
    // Writes lowercase hexadecimal without a prefix, the form TraceFindParseAddress reads back; 24
    // bytes hold the 16 digits of any 64-bit value.
    std::snprintf(text, sizeof text, "%" PRIx64, value);
    return text;
}

bool TraceFindCanConfirm(bool textSearch, const std::string& findWhat, bool useRange, uint64_t rangeStart,
                         uint64_t rangeEnd)
{
    // Either condition is enough; e.g. an empty text with the range 400..300 cannot be confirmed,
    // but the same range with a text can.
    return (textSearch && !findWhat.empty()) || (useRange && rangeStart <= rangeEnd);
}

// Keeps a reference to the caller's data, so the data must outlive the dialog; OnOK writes into it
// directly.
DbuTraceGenericFindDlg::DbuTraceGenericFindDlg(DbuTraceFindDialogData* data)
    : CDialog(TraceFindControl::kTemplate), data_(*data)
{
}

void DbuTraceGenericFindDlg::RegisterTemplate()
{
    using namespace TraceFindControl;
    // Registers each control id that the handlers look up with GetDlgItem, plus the standard OK,
    // Cancel and Help buttons.
    AfxRegisterDialogTemplate(kTemplate, {{kFindWhat},
                                          {kTextSearch},
                                          {kUseRange},
                                          {kMatchCase},
                                          {kMatchWord},
                                          {kInColumn},
                                          {kColumn},
                                          {kRangeStart},
                                          {kRangeEnd},
                                          {IDOK},
                                          {IDCANCEL},
                                          {IDHELP}});
}

bool DbuTraceGenericFindDlg::Checked(int id) const
{
    CWnd* box = GetDlgItem(id);
    // A missing control reads as unchecked.
    return box && box->GetCheck() == BST_CHECKED;
}

void DbuTraceGenericFindDlg::SetChecked(int id, bool on)
{
    if (CWnd* box = GetDlgItem(id))
        box->SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

bool DbuTraceGenericFindDlg::OnInitDialog()
{
    using namespace TraceFindControl;
    CListBox columns(GetDlgItem(kColumn));
    int chosen = -1;
    for (size_t index = 0; index < data_.columns.size(); ++index)
    {
        columns.AddString(data_.columns[index]);
        // The first column whose title equals the remembered name, ignoring case, is chosen; with
        // no match or no name, the first column is selected.
        if (chosen < 0 && !data_.columnName.empty() &&
            SameIgnoringCase(data_.columns[index], data_.columnName))
            chosen = static_cast<int>(index);
    }
    chosen = std::max(chosen, 0);
    // SetCurSel is skipped for an empty list, which leaves nothing selected.
    if (!data_.columns.empty())
        columns.SetCurSel(chosen);
    // The find-what control also holds a list: the history goes into it newest first, and its edit
    // text gets the last text searched.
    CListBox history(GetDlgItem(kFindWhat));
    for (const std::string& text : data_.searchHistory)
        history.AddString(text);
    if (CWnd* findWhat = GetDlgItem(kFindWhat))
        findWhat->SetWindowText(data_.findWhat);
    SetChecked(kTextSearch, data_.textSearch);
    SetChecked(kUseRange, data_.useRange);
    SetChecked(kMatchCase, data_.matchCase);
    SetChecked(kMatchWord, data_.matchWord);
    // The in-column box comes from searchColumn, while the selected column comes from columnName.
    SetChecked(kInColumn, data_.searchColumn >= 0);
    if (CWnd* start = GetDlgItem(kRangeStart))
        start->SetWindowText(TraceFindAddressText(data_.rangeStart));
    if (CWnd* end = GetDlgItem(kRangeEnd))
        end->SetWindowText(TraceFindAddressText(data_.rangeEnd));
    // Called last so that the enabled states reflect the values just written.
    UpdateEnables();
    return true;
}

void DbuTraceGenericFindDlg::UpdateEnables()
{
    using namespace TraceFindControl;
    const bool text = Checked(kTextSearch);
    const bool range = Checked(kUseRange);
    // The text options are enabled or disabled as a group with text search; the column list also
    // needs in-column checked.
    for (const int id : {kFindWhat, kMatchCase, kMatchWord, kInColumn})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(text);
    if (CWnd* column = GetDlgItem(kColumn))
        column->EnableWindow(text && Checked(kInColumn));
    for (const int id : {kRangeStart, kRangeEnd})
        if (CWnd* control = GetDlgItem(id))
            control->EnableWindow(range);
    uint64_t start = 0;
    uint64_t end = 0;
    // Both range texts must parse for the range to count; an unparsable range leaves OK disabled
    // unless a text search alone can be confirmed.
    const bool rangeRead = TraceFindParseAddress(GetDlgItem(kRangeStart)->GetWindowText(), start) &&
                           TraceFindParseAddress(GetDlgItem(kRangeEnd)->GetWindowText(), end);
    const std::string findWhat = GetDlgItem(kFindWhat)->GetWindowText();
    if (CWnd* ok = GetDlgItem(IDOK))
        ok->EnableWindow(TraceFindCanConfirm(text, findWhat, range && rangeRead, start, end));
}

bool DbuTraceGenericFindDlg::OnCommand(int id)
{
    using namespace TraceFindControl;
    // Checkbox clicks re-evaluate the enables; every other command, OK and Cancel included, goes
    // to CDialog.
    switch (id)
    {
    case kTextSearch:
    case kUseRange:
    case kMatchCase:
    case kMatchWord:
    case kInColumn:
        UpdateEnables();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

bool DbuTraceGenericFindDlg::OnControlNotify(int id, int code)
{
    using namespace TraceFindControl;
    // Picking a text from the list re-evaluates nothing; typing does.
    if ((id == kFindWhat && code == CBN_EDITCHANGE) ||
        ((id == kRangeStart || id == kRangeEnd) && code == EN_CHANGE))
    {
        UpdateEnables();
        return true;
    }
    return CDialog::OnControlNotify(id, code);
}

void DbuTraceGenericFindDlg::OnOK()
{
    using namespace TraceFindControl;
    // Both range texts are parsed whether or not the range box is checked.
    uint64_t start = 0;
    uint64_t end = 0;
    // A range text that is no number keeps the dialog open.
    if (!TraceFindParseAddress(GetDlgItem(kRangeStart)->GetWindowText(), start) ||
        !TraceFindParseAddress(GetDlgItem(kRangeEnd)->GetWindowText(), end))
        return;
    CListBox columns(GetDlgItem(kColumn));
    // Read before any field changes; -1 means nothing is selected, which also turns an in-column
    // search into a search of every column.
    const int chosen = columns.GetCurSel();
    data_.findWhat = GetDlgItem(kFindWhat)->GetWindowText();
    data_.useRange = Checked(kUseRange);
    data_.rangeStart = start;
    data_.rangeEnd = end;
    data_.textSearch = Checked(kTextSearch);
    data_.searchColumn = Checked(kInColumn) ? chosen : -1;
    // The column name is kept even when every column is searched, so the next dialog preselects
    // it.
    data_.columnName = chosen >= 0 ? columns.GetText(chosen) : std::string();
    data_.matchCase = Checked(kMatchCase);
    data_.matchWord = Checked(kMatchWord);
    // The text enters the history whatever the search mode, an empty text included.
    TraceFindRememberText(data_.searchHistory, data_.findWhat);
    // CDialog::OnOK runs only after every field has been written.
    CDialog::OnOK();
}

void DbuTraceGenericFindDlg::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(TraceWindowText::kFindDialogHelp);
}
