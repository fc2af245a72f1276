#include "breakpoints/DbuUlePicker.h"

#include "breakpoints/DbpDescriptors.h"
#include "kernelapi/DkAbsoluteUle.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxFileDialog.h"
#include "norfra/UxHelpLauncher.h"
#include "norfra/UxMessageBox.h"
#include "runtime/ResString.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{

constexpr uint32_t kTextBadExpression = 25621;
constexpr uint32_t kTextBadAddress = 25622;
constexpr uint32_t kTextNoFile = 25623;
constexpr uint32_t kTextBadPosition = 25624;
constexpr uint32_t kTextNotUnsigned = 25725;
constexpr uint32_t kTextBrowseTitle = 25625;
constexpr uint32_t kTextBrowseFilter = 25626;
// A warning box with an OK button.
constexpr uint32_t kWarningBox = 0x30;

const std::vector<int> kExpressionControls = {11539, 11538};
const std::vector<int> kAbsoluteControls = {11541, 11540, 11543, 11542};
const std::vector<int> kSourceControls = {11551, 11544, 11548, 11547, 11550, 11549, 11546};

std::string TrimmedLine(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Decimal digits only, at most 32 bits.
bool ReadUnsigned(const std::string& raw, uint32_t& value)
{
    const std::string text = TrimmedLine(raw);
    if (text.empty() || text.size() > 10)
        return false;
    for (unsigned char c : text)
        if (!std::isdigit(c))
            return false;
    const unsigned long long read = std::strtoull(text.c_str(), nullptr, 10);
    if (read > 0xFFFFFFFFull)
        return false;
    value = static_cast<uint32_t>(read);
    return true;
}

// The picker's mode of a parsed expression's kind.
int ModeOf(DkUle::Kind kind)
{
    switch (kind)
    {
    case DkUle::Expression:
        return DbuUlePicker::kExpressionMode;
    case DkUle::Absolute:
        return DbuUlePicker::kAbsoluteMode;
    default:
        return DbuUlePicker::kSourceMode;
    }
}

} // namespace

DbuUlePicker::DbuUlePicker(const std::string& initial, uint32_t kinds)
    : CDialog(kTemplateId), initial_(initial), kinds_(kinds)
{
    if (!AfxHasDialogTemplate(kTemplateId))
    {
        std::vector<AfxDialogControl> controls = {
            {kExpressionRadio}, {kAbsoluteRadio}, {kSourceRadio}, {IDOK}, {IDCANCEL}};
        for (const auto* group : {&kExpressionControls, &kAbsoluteControls, &kSourceControls})
            for (int id : *group)
                controls.push_back({id, false});
        AfxRegisterDialogTemplate(kTemplateId, std::move(controls));
    }
}

bool DbuUlePicker::ReadAddress(const std::string& raw, uint32_t& address)
{
    const std::string text = TrimmedLine(raw);
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 is "%i"'s reading; the checks after it refuse what "%i" would take in part.
    const unsigned long long read = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || read > 0xFFFFFFFFull)
        return false;
    address = static_cast<uint32_t>(read);
    return true;
}

bool DbuUlePicker::OnInitDialog()
{
    const int radios[] = {kExpressionRadio, kAbsoluteRadio, kSourceRadio};
    for (int mode = 0; mode < 3; ++mode)
        if (!Allowed(mode))
            if (CWnd* radio = GetDlgItem(radios[mode]))
                radio->EnableWindow(false);

    zones_.Attach(GetDlgItem(kZone));
    std::vector<DkZone> zones;
    GetAllZones(zones);
    for (const DkZone& zone : zones)
        if (zone.GetFlag2())
            zones_.AddString(zone.GetName());

    const DkUle ule = DkUle::Parse(initial_, false, 1, nullptr);
    if (ule.GetHandle() != 0)
        mode_ = ModeOf(ule.GetKind());
    else
        mode_ = Allowed(kSourceMode)       ? kSourceMode
                : Allowed(kExpressionMode) ? kExpressionMode
                                           : kAbsoluteMode;

    SetDlgText(kLine, "1");
    SetDlgText(kColumn, "1");
    if (ule.GetHandle() != 0)
    {
        if (mode_ == kExpressionMode)
            SetDlgText(kExpression, initial_);
        else if (mode_ == kAbsoluteMode)
        {
            const std::vector<DkLocation> at = ule.Resolve(0);
            const DkLocation location = at.empty() ? DkLocation{} : at.front();
            char text[24];
            std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(location.address));
            SetDlgText(kAddress, text);
            const std::string zone = LocationZone(location).GetName();
            for (int row = 0; row < zones_.GetCount(); ++row)
                if (zones_.GetText(row) == zone)
                    zones_.SetCurSel(row);
        }
        else
        {
            const DkUleSourcePosition position = ule.AsSourceUle().GetPosition();
            SetDlgText(kFile, position.file);
            SetDlgText(kLine, std::to_string(position.line));
            SetDlgText(kColumn, std::to_string(position.column));
        }
    }
    if (zones_.GetCurSel() == LB_ERR)
        zones_.SetCurSel(0);
    ShowMode(mode_);
    return true;
}

void DbuUlePicker::SetDlgText(int id, const std::string& text)
{
    if (CWnd* control = GetDlgItem(id))
        control->SetWindowText(text);
}

std::string DbuUlePicker::DlgText(int id) const
{
    const CWnd* control = GetDlgItem(id);
    return control ? control->GetWindowText() : std::string();
}

void DbuUlePicker::ShowMode(int mode)
{
    mode_ = mode;
    const int radios[] = {kExpressionRadio, kAbsoluteRadio, kSourceRadio};
    const std::vector<int>* groups[] = {&kExpressionControls, &kAbsoluteControls, &kSourceControls};
    for (int group = 0; group < 3; ++group)
    {
        if (CWnd* radio = GetDlgItem(radios[group]))
            radio->SetCheck(group == mode ? BST_CHECKED : BST_UNCHECKED);
        for (int id : *groups[group])
            if (CWnd* control = GetDlgItem(id))
                control->ShowWindow(group == mode ? SW_SHOW : SW_HIDE);
    }
}

bool DbuUlePicker::OnCommand(int id)
{
    switch (id)
    {
    case kExpressionRadio:
        ShowMode(kExpressionMode);
        return true;
    case kAbsoluteRadio:
        ShowMode(kAbsoluteMode);
        return true;
    case kSourceRadio:
        ShowMode(kSourceMode);
        return true;
    case kBrowse:
        Browse();
        return true;
    default:
        return CDialog::OnCommand(id);
    }
}

// A file field may hold the host's directory variables, as a project keeps paths: the file is
// the one the path reaches, however far up from the project folder it climbs.
std::string DbuUlePicker::ExpandedFile(const std::string& file)
{
    std::string expanded = file;
    std::string error;
    if (!UxExpandSingleArgVars(expanded, false, error))
        return file;
    return Dbp::SourceFilePath(expanded);
}

void DbuUlePicker::Browse()
{
    const std::string file = DlgText(kFile);
    UxFileDialogRequest request;
    request.save = false;
    request.title = LoadStr(kTextBrowseTitle);
    request.filter = LoadStr(kTextBrowseFilter);
    request.defaultName = ExpandedFile(file);
    request.flags = kUxFileMustExist | kUxHideReadOnly;
    std::string chosen;
    if (!UxFileDialog(request, chosen))
        return;
    SetDlgText(kFile, UxCollapsedPath(chosen));
}

bool DbuUlePicker::Refuse(uint32_t message, int control)
{
    lastMessage_ = LoadStr(message);
    UxMessageBox(lastMessage_.c_str(), kWarningBox, nullptr);
    focus_ = control;
    return false;
}

void DbuUlePicker::OnOK()
{
    if (mode_ == kExpressionMode)
    {
        const std::string text = TrimmedLine(DlgText(kExpression));
        DkExpression expression;
        if (text.empty() || expression.Parse(text, false, nullptr) != 0)
        {
            Refuse(kTextBadExpression, kExpression);
            return;
        }
        result_ = text;
    }
    else if (mode_ == kAbsoluteMode)
    {
        DkZone zone;
        const int row = zones_.GetCurSel();
        const bool known = row != LB_ERR && FindZoneByName(zones_.GetText(row), zone);
        uint32_t address = 0;
        if (!known || !ReadAddress(DlgText(kAddress), address) ||
            !LocationIsValid(MakeLocation(zone, address)))
        {
            Refuse(kTextBadAddress, kAddress);
            return;
        }
        result_ = DkAbsoluteUle(MakeLocation(zone, address), 1).ToText();
    }
    else
    {
        DkUleSourcePosition position;
        // The session's locations name their files in full; only a stored location keeps the
        // variables.
        position.file = ExpandedFile(DlgText(kFile));
        if (!ReadUnsigned(DlgText(kLine), position.line))
        {
            Refuse(kTextNotUnsigned, kLine);
            return;
        }
        if (!ReadUnsigned(DlgText(kColumn), position.column))
        {
            Refuse(kTextNotUnsigned, kColumn);
            return;
        }
        std::error_code failure;
        const auto status = std::filesystem::status(position.file, failure);
        if (position.file.empty() || failure || !std::filesystem::exists(status))
        {
            Refuse(kTextNoFile, kFile);
            return;
        }
        if (position.line == 0)
        {
            Refuse(kTextBadPosition, kLine);
            return;
        }
        if (position.column == 0)
        {
            Refuse(kTextBadPosition, kColumn);
            return;
        }
        result_ = EditableLocationText(DkSourceUle(position));
    }
    EndDialog(IDOK);
}

void DbuUlePicker::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(kHelpTag);
}

std::string EditableLocationText(const DkUle& ule)
{
    const DkSourceUle source = ule.AsSourceUle();
    if (source.GetHandle() == 0)
        return ule.ToText();
    // A position made anew carries no size and no function, so its long text is the position
    // itself, the file as the position names it.
    return DkSourceUle(source.GetPosition()).ToLongText();
}

bool EditLocationWithPicker(std::string& text, uint32_t kinds)
{
    DbuUlePicker picker(text, kinds);
    if (picker.DoModal() != IDOK)
        return false;
    text = picker.Result();
    return true;
}
