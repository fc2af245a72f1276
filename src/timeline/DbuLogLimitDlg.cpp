/*
 * A modal dialog that edits a ViewingRangeRequest. The constructor formats the user bounds into
 * edit texts and keeps an unedited copy for cancelling. OnInitDialog pushes the request into the
 * controls, and each radio click pulls them back through UpdateData, which reparses both texts
 * into the request in either direction. OnOK refuses an inverted user range before closing, and
 * Run hands back either the edited request or the original.
 */
#include "timeline/DbuLogLimitDlg.h"

#include "norfra/UxHelpLauncher.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeNumFormat.h"
#include "runtime/ResString.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace
{

constexpr uint32_t kLimitRangeRefusedText = 25853;
constexpr uint32_t kLimitSoFarText = 25868;
constexpr const char* kLimitHelpTag = "QVW_DBU_DLG_VIEWING_RANGE";

} // namespace

DbuLogLimitDlg::DbuLogLimitDlg(const ViewingRangeRequest& request, CWnd*)
    : CDialog(kTemplateName), request_(request), cancelCopy_(request)
{
    // The template is registered only when AfxHasDialogTemplate reports it missing, so later
    // dialogs reuse the first registration.
    if (!AfxHasDialogTemplate(kTemplateName))
        AfxRegisterDialogTemplate(kTemplateName, {{kModeObserved},
                                                  {kModeDeclared},
                                                  {kModeUser},
                                                  {kUpperEdit},
                                                  {kLowerEdit},
                                                  {kTitleText},
                                                  {kCurrentText},
                                                  {kDeclaredText},
                                                  {kScaleLinear},
                                                  {kScaleLog},
                                                  {IDOK},
                                                  {IDCANCEL}});
    // cancelCopy_ was taken before these changes, so it still holds the caller's logScale even
    // when noLog clears it below.
    upperText_ = FormatBound(request_.userUpper, request_.hex);
    lowerText_ = FormatBound(request_.userLower, request_.hex);
    if (request_.noLog)
        request_.logScale = false;
}

ViewingRangeRequest DbuLogLimitDlg::Run(const ViewingRangeRequest& request)
{
    DbuLogLimitDlg dialog(request);
    // Any result but IDOK, whether a cancel or a failed DoModal, returns the caller's request
    // rather than the partly edited one.
    if (dialog.DoModal() != IDOK)
        return request;
    return dialog.Request();
}

std::string DbuLogLimitDlg::FormatBound(int64_t value, bool hex)
{
    if (!hex)
        return std::to_string(value);
    std::ostringstream text;
    GeNumFormat::Print(text,
                       GeNumFormat(static_cast<uint64_t>(value),
                                   GeNumFormat::Signed | GeNumFormat::ZeroFilled | GeNumFormat::UpperCase));
    return text.str();
}

int64_t DbuLogLimitDlg::ParseBound(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Base 0 lets strtoll choose the base from the prefix; text after a number is ignored, so
    // "12abc" gives 12, and only text that starts with no number, such as "abc", gives 0.
    const long long value = std::strtoll(begin, &end, 0);
    if (end == begin)
        return 0;
    return value;
}

void DbuLogLimitDlg::CheckRadio(int first, int last, int checked)
{
    for (int id = first; id <= last; ++id)
        if (CWnd* button = GetDlgItem(id))
            button->SetCheck(id == checked ? BST_CHECKED : BST_UNCHECKED);
}

int DbuLogLimitDlg::CheckedRadio(int first, int last) const
{
    // index counts only buttons that exist, so it is a position within the group, for example 2
    // when kModeUser is checked; -1 means none is checked.
    int index = 0;
    for (int id = first; id <= last; ++id)
    {
        const CWnd* button = GetDlgItem(id);
        if (!button)
            continue;
        if (button->GetCheck() == BST_CHECKED)
            return index;
        ++index;
    }
    return -1;
}

bool DbuLogLimitDlg::UpdateData(bool fromControls)
{
    CWnd* upper = GetDlgItem(kUpperEdit);
    CWnd* lower = GetDlgItem(kLowerEdit);
    if (fromControls)
    {
        // With no mode button checked the previous rangeMode is kept.
        const int mode = CheckedRadio(kModeObserved, kModeUser);
        if (mode >= 0)
            request_.rangeMode = static_cast<uint32_t>(mode);
        if (upper)
            upperText_ = upper->GetWindowText();
        if (lower)
            lowerText_ = lower->GetWindowText();
    }
    else
    {
        // rangeMode 0 to 2 maps onto kModeObserved to kModeUser, for example 2 to kModeUser; a
        // larger value checks no button.
        CheckRadio(kModeObserved, kModeUser, kModeObserved + static_cast<int>(request_.rangeMode));
        if (upper)
            upper->SetWindowText(upperText_);
        if (lower)
            lower->SetWindowText(lowerText_);
    }
    // Both directions reparse the texts, so after OnInitDialog the request's bounds are what the
    // formatted texts read back as.
    request_.userUpper = ParseBound(upperText_);
    request_.userLower = ParseBound(lowerText_);
    if (fromControls)
        request_.logScale = !request_.noLog && CheckedRadio(kScaleLinear, kScaleLog) > 0;
    else
        CheckRadio(kScaleLinear, kScaleLog, request_.logScale ? kScaleLog : kScaleLinear);
    // Every path answers true, so callers' checks on the result never stop them.
    return true;
}

void DbuLogLimitDlg::EnableEdits(bool enable)
{
    for (int id : {kUpperEdit, kLowerEdit})
        if (CWnd* edit = GetDlgItem(id))
            edit->EnableWindow(enable);
}

bool DbuLogLimitDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    UpdateData(false);
    for (int id : {kModeObserved, kModeDeclared, kModeUser})
        if (CWnd* button = GetDlgItem(id))
            button->EnableWindow(true);
    // Only the user range (mode 2) takes typed bounds, so the edits are enabled for it alone.
    EnableEdits(request_.rangeMode == 2);
    if (CWnd* title = GetDlgItem(kTitleText))
        title->SetWindowText(request_.titleLine);
    if (CWnd* current = GetDlgItem(kCurrentText))
        current->SetWindowText(request_.currentLower == request_.currentUpper
                                   ? std::string()
                                   : "(" + LoadStr(kLimitSoFarText) + " " +
                                         FormatBound(request_.currentLower, request_.hex) + "  -  " +
                                         FormatBound(request_.currentUpper, request_.hex) + ")");
    if (CWnd* declared = GetDlgItem(kDeclaredText))
        declared->SetWindowText("(" + FormatBound(request_.declaredLower, request_.hex) + "  -  " +
                                FormatBound(request_.declaredUpper, request_.hex) + ")");
    if (CWnd* linear = GetDlgItem(kScaleLinear))
        linear->EnableWindow(true);
    // The log-scale button is disabled where the graph has no log scale; the constructor already
    // cleared logScale for that case.
    if (CWnd* logarithmic = GetDlgItem(kScaleLog))
        logarithmic->EnableWindow(!request_.noLog);
    return false;
}

bool DbuLogLimitDlg::OnCommand(int id)
{
    if (id >= kModeObserved && id <= kModeUser)
    {
        // A click on a radio button checks it and clears the others of its group.
        CheckRadio(kModeObserved, kModeUser, id);
        // The click is applied to the buttons first so that UpdateData reads the new mode; the
        // edits then follow it.
        if (UpdateData(true))
            EnableEdits(request_.rangeMode == 2);
        return true;
    }
    if (id == kScaleLinear || id == kScaleLog)
    {
        CheckRadio(kScaleLinear, kScaleLog, id);
        UpdateData(true);
        return true;
    }
    return CDialog::OnCommand(id);
}

void DbuLogLimitDlg::OnOK()
{
    if (!UpdateData(true))
        return;
    // Checked only for the user range: lower 10 with upper 10 is refused, the warning is shown and
    // the dialog stays open, while the observed and declared modes pass whatever the edits hold.
    if (request_.rangeMode == 2 && request_.userLower >= request_.userUpper)
    {
        ReportWarningRes(kLimitRangeRefusedText);
        return;
    }
    CDialog::OnOK();
}

void DbuLogLimitDlg::OnCancel()
{
    // Only the fields the dialog edits are rolled back, with logScale masked by noLog as the
    // constructor did, so Request() after a cancel matches the dialog's initial state.
    request_.rangeMode = cancelCopy_.rangeMode;
    request_.logScale = cancelCopy_.logScale && !cancelCopy_.noLog;
    request_.userUpper = cancelCopy_.userUpper;
    request_.userLower = cancelCopy_.userLower;
    CDialog::OnCancel();
}

void DbuLogLimitDlg::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(kLimitHelpTag);
}
