/*
 * Carries breakpoint settings between descriptors and the controls of the breakpoint dialog's
 * pages. LoadDescriptor copies a descriptor's fields into a page's public members, and quietly
 * ignores a descriptor of another type. DoDataExchange(false) writes those members into the
 * controls; DoDataExchange(true) reads them back and validates the location. StoreDescriptor then
 * copies the members out. The code and data pages share LocEtcPageCore, which keeps size,
 * condition, skip count, action and the task restriction, and lets the data page add its access
 * radios through ExchangeExtra. Sized locations pass through NormaliseOnLoad and NormaliseOnStore.
 */
#include "breakpoints/DbpBreakpointPages.h"

#include "breakpoints/DbuTaskPicker.h"
#include "breakpoints/DbuUlePicker.h"
#include "kernelapi/DkRtos.h"
#include "kernelapi/DkUle.h"

namespace Dbp
{

namespace
{

// Radio group sizes; each group's ids run consecutively from its first id, so a clicked id minus
// the first id is the index.
constexpr int kConditionRadios = 2;
constexpr int kDataAccessRadios = 3;
constexpr int kImmAccessRadios = 2;
// The size group of the log page's template, always hidden.
const std::vector<int> kCodeSizeStatics = {11559, 11558};

// The page's form of a stored location: the text a user edits, with the size apart. A text the
// kernel cannot read is shown as it is.
void NormaliseOnLoad(const std::string& stored, std::string& shown, int* sizeMode, uint32_t* size)
{
    // A zero handle means the kernel could not parse the text; NormaliseOnStore and
    // RefreshDefaultSize parse with the same arguments, so all three agree on what parses.
    const DkUle ule = DkUle::Parse(stored, false, 1, nullptr);
    if (ule.GetHandle() == 0)
    {
        // Unparsed text is kept verbatim with default-size mode and a size of 1, so the user can
        // still correct it on the page.
        shown = stored;
        if (sizeMode)
            *sizeMode = 0;
        if (size)
            *size = 1;
        return;
    }
    shown = EditableLocationText(ule);
    // Callers without a size group, such as the data log page, pass null pointers and get only the
    // text.
    if (!sizeMode || !size)
        return;
    // A location whose size is its default shows mode 0 with that default filled in, so switching
    // to an explicit size starts from the current value; otherwise mode 1 with the location's own
    // size.
    if (ule.HasDefaultSize())
    {
        *sizeMode = 0;
        *size = ule.GetDefaultSize();
    }
    else
    {
        *sizeMode = 1;
        *size = ule.GetSize();
    }
}

// The stored form: the long text, which carries an explicit size.
std::string NormaliseOnStore(const std::string& shown, const int* sizeMode, const uint32_t* size)
{
    // Text the kernel cannot parse is stored as typed. Otherwise the size mode decides whether an
    // explicit size is set or cleared before the long text is built, e.g. mode 1 with size 4
    // stores a long text carrying size 4. With null pointers the size the parse yields is kept.
    DkUle ule = DkUle::Parse(shown, false, 1, nullptr);
    if (ule.GetHandle() == 0)
        return shown;
    if (sizeMode && size)
    {
        if (*sizeMode == 1)
            ule.SetSize(*size);
        else
            ule.ClearSize();
    }
    return ule.ToLongText();
}

bool HasTasks()
{
    std::vector<uint32_t> tasks;
    // True only when GetTaskList returns 0 and lists at least one task; a failing call hides the
    // task button just as an empty list does.
    return GetTaskList(tasks) == 0 && !tasks.empty();
}

// The task dialog on the page's restriction; OK takes the dialog's choice.
void EditTask(bool& taskSpecific, uint32_t& taskId)
{
    CDbuTaskSpecificDlg dialog;
    // The dialog starts from the current restriction; Cancel leaves both values as they were.
    dialog.SetTask(taskSpecific, taskId);
    if (dialog.DoModal() != IDOK)
        return;
    taskSpecific = dialog.IsTaskSpecific();
    taskId = dialog.TaskId();
}

} // namespace

// ---- location only ----

void BpLocOnlyPage::LoadFromDescriptor(const LocOnlyDescriptor& descriptor)
{
    location = descriptor.location;
}

void BpLocOnlyPage::StoreToDescriptor(LocOnlyDescriptor& descriptor) const
{
    descriptor.location = location;
}

void BpLocOnlyPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    // A descriptor of any other type leaves the page unchanged; the same guard is used by every
    // LoadDescriptor and StoreDescriptor here.
    if (const auto* own = dynamic_cast<const LocOnlyDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpLocOnlyPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<LocOnlyDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

std::vector<int> BpLocOnlyPage::ControlIds() const
{
    return {kLocation, PageCtl::kEditLocation};
}

bool BpLocOnlyPage::DoDataExchange(bool save)
{
    // Loading always succeeds; only a save can reject input, through ValidateLocation.
    if (!save)
    {
        SetControlText(kLocation, location);
        return true;
    }
    // The member takes the typed text before validation, so a rejected location is still held by
    // the page.
    location = ControlText(kLocation);
    return ValidateLocation(kLocation, location);
}

bool BpLocOnlyPage::OnCommand(int id)
{
    if (id != PageCtl::kEditLocation)
        return BreakpointPage::OnCommand(id);
    // The picker starts from the control's current text, not the member, so unsaved typing is
    // kept; only a confirmed pick replaces it.
    std::string text = ControlText(kLocation);
    if (EditLocationWithPicker(text, kPickAll))
        SetControlText(kLocation, text);
    return true;
}

// ---- code and data ----

void LocEtcPageCore::LoadCommon(const LocEtcDescriptor& descriptor)
{
    NormaliseOnLoad(descriptor.location, location, &sizeMode, &size);
    // Decides in OnInitPage whether the size controls are shown.
    hasSize = descriptor.HasSize();
    taskSpecific = descriptor.taskSpecific;
    taskId = descriptor.taskId;
    condition = descriptor.condition;
    // Descriptor flag true maps to radio 0 (condition is true), false to 1 (has changed);
    // StoreCommon maps it back with conditionKind == 0.
    conditionKind = descriptor.conditionType ? 0 : 1;
    skipCount = descriptor.skipCount;
    action = descriptor.action;
}

void LocEtcPageCore::StoreCommon(LocEtcDescriptor& descriptor) const
{
    // The size members travel inside the stored location text.
    descriptor.location = NormaliseOnStore(location, &sizeMode, &size);
    descriptor.taskSpecific = taskSpecific;
    descriptor.taskId = taskId;
    descriptor.condition = condition;
    descriptor.conditionType = conditionKind == 0;
    descriptor.skipCount = skipCount;
    descriptor.action = action;
}

std::vector<int> LocEtcPageCore::ControlIds() const
{
    std::vector<int> ids = {ids_.location,
                            ids_.size,
                            ids_.action,
                            PageCtl::kEditLocation,
                            PageCtl::kTask,
                            PageCtl::kDefaultSize,
                            PageCtl::kExplicitSize,
                            PageCtl::kCondition,
                            PageCtl::kConditionTrue,
                            PageCtl::kConditionTrue + 1,
                            PageCtl::kSkipCount};
    // The template's size statics are appended after the fixed ids so they are handled with the
    // rest of the page.
    ids.insert(ids.end(), ids_.sizeStatics.begin(), ids_.sizeStatics.end());
    return ids;
}

void LocEtcPageCore::OnInitPage()
{
    // Controls are filled before any are hidden, so hidden size controls still hold values.
    UpdateData(false);
    if (!hasSize)
    {
        for (int id : ids_.sizeStatics)
            HideControl(id);
        HideControl(ids_.size);
        HideControl(PageCtl::kDefaultSize);
        HideControl(PageCtl::kExplicitSize);
    }
    if (!HasTasks())
        HideControl(PageCtl::kTask);
}

bool LocEtcPageCore::DoDataExchange(bool save)
{
    // Saving stops at the first failing step. An unreadable size leaves condition, skip count and
    // action unread, and the location is validated last, only when everything before it passed.
    bool ok = true;
    if (!save)
    {
        SetControlText(ids_.location, location);
        SetRadioIndex(PageCtl::kDefaultSize, 2, sizeMode);
        ExchangeUnsigned(false, ids_.size, size);
        SetControlText(PageCtl::kCondition, condition);
        SetRadioIndex(PageCtl::kConditionTrue, kConditionRadios, conditionKind);
        ExchangeUnsigned(false, PageCtl::kSkipCount, skipCount);
        SetControlText(ids_.action, action);
        // Subclass hook; the data page moves its access radios here.
        ExchangeExtra(false);
    }
    else
    {
        location = ControlText(ids_.location);
        sizeMode = RadioIndex(PageCtl::kDefaultSize, 2);
        ok = ExchangeUnsigned(true, ids_.size, size);
        if (ok)
        {
            condition = ControlText(PageCtl::kCondition);
            conditionKind = RadioIndex(PageCtl::kConditionTrue, kConditionRadios);
            ok = ExchangeUnsigned(true, PageCtl::kSkipCount, skipCount);
        }
        if (ok)
        {
            action = ControlText(ids_.action);
            ok = ExchangeExtra(true) && ValidateLocation(ids_.location, location);
        }
    }
    // Runs after both load and save: the size edit is enabled only in explicit mode, and a hidden
    // size edit, as on a page without a size, is left alone.
    if (CWnd* sizeEdit = GetDlgItem(ids_.size); sizeEdit && sizeEdit->IsWindowVisible())
        sizeEdit->EnableWindow(sizeMode == 1);
    return ok;
}

bool LocEtcPageCore::OnCommand(int id)
{
    switch (id)
    {
    case PageCtl::kEditLocation:
    {
        std::string text = ControlText(ids_.location);
        if (EditLocationWithPicker(text, ids_.pickerKinds))
        {
            SetControlText(ids_.location, text);
            // Brings the member and the shown default size in line with the picked text.
            OnLocationChanged();
        }
        return true;
    }
    case PageCtl::kTask:
        EditTask(taskSpecific, taskId);
        return true;
    case PageCtl::kDefaultSize:
    case PageCtl::kExplicitSize:
        // A radio of the group: the clicked one is the only one checked.
        SetRadioIndex(PageCtl::kDefaultSize, 2, id - PageCtl::kDefaultSize);
        sizeMode = id - PageCtl::kDefaultSize;
        if (CWnd* sizeEdit = GetDlgItem(ids_.size))
            sizeEdit->EnableWindow(sizeMode == 1);
        if (sizeMode == 0)
            RefreshDefaultSize();
        return true;
    default:
        // Ids kConditionTrue and kConditionTrue + 1 check radio 0 or 1; conditionKind itself is
        // read only on save.
        if (id >= PageCtl::kConditionTrue && id < PageCtl::kConditionTrue + kConditionRadios)
        {
            SetRadioIndex(PageCtl::kConditionTrue, kConditionRadios, id - PageCtl::kConditionTrue);
            return true;
        }
        return BreakpointPage::OnCommand(id);
    }
}

bool LocEtcPageCore::OnControlNotify(int id, int code)
{
    // Every change in the location edit re-parses it so the shown default size keeps up with
    // typing.
    if (id == ids_.location && code == EN_CHANGE)
    {
        OnLocationChanged();
        return true;
    }
    return BreakpointPage::OnControlNotify(id, code);
}

void LocEtcPageCore::OnLocationChanged()
{
    location = ControlText(ids_.location);
    // Text that does not parse shows "0" in the size edit but leaves the size member as it was
    // until the next save reads the edit.
    if (DkUle::Parse(location, false, 0, nullptr).GetHandle() == 0)
    {
        SetControlText(ids_.size, "0");
        return;
    }
    if (sizeMode == 0)
        RefreshDefaultSize();
}

void LocEtcPageCore::RefreshDefaultSize()
{
    const DkUle ule = DkUle::Parse(location, false, 1, nullptr);
    // Unparsed text leaves the last shown size; otherwise both the member and the edit take the
    // location's default size.
    if (ule.GetHandle() == 0)
        return;
    size = ule.GetDefaultSize();
    ExchangeUnsigned(false, ids_.size, size);
}

// The code page uses the size statics declared above and lets the picker offer every location
// kind.
BpLocEtcPage::BpLocEtcPage() : LocEtcPageCore(Ids{kLocation, kSize, kAction, kCodeSizeStatics, kPickAll}) {}

void BpLocEtcPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    if (const auto* own = dynamic_cast<const LocEtcDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpLocEtcPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<LocEtcDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

// The data page gives its size statics as literal ids, and its picker offers expressions and
// absolute locations but not source positions.
BpDataLocEtcPage::BpDataLocEtcPage()
    : LocEtcPageCore(Ids{kLocation, kSize, kAction, {11555, 11556}, kPickExpression | kPickAbsolute})
{
}

void BpDataLocEtcPage::LoadFromDescriptor(const DataLocEtcDescriptor& descriptor)
{
    LoadCommon(descriptor);
    access = descriptor.access;
}

void BpDataLocEtcPage::StoreToDescriptor(DataLocEtcDescriptor& descriptor) const
{
    StoreCommon(descriptor);
    descriptor.access = access;
}

void BpDataLocEtcPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    if (const auto* own = dynamic_cast<const DataLocEtcDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpDataLocEtcPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<DataLocEtcDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

std::vector<int> BpDataLocEtcPage::ControlIds() const
{
    std::vector<int> ids = LocEtcPageCore::ControlIds();
    // The three access radios, kAccess to kAccess + 2, follow the shared ids.
    for (int i = 0; i < kDataAccessRadios; ++i)
        ids.push_back(kAccess + i);
    return ids;
}

bool BpDataLocEtcPage::ExchangeExtra(bool save)
{
    if (save)
        access = RadioIndex(kAccess, kDataAccessRadios);
    else
        SetRadioIndex(kAccess, kDataAccessRadios, access);
    return true;
}

// ---- immediate data ----

void BpDataImmPage::LoadFromDescriptor(const DataImmDescriptor& descriptor)
{
    location = descriptor.location;
    access = descriptor.access;
    value = descriptor.value;
}

void BpDataImmPage::StoreToDescriptor(DataImmDescriptor& descriptor) const
{
    descriptor.location = location;
    descriptor.access = access;
    descriptor.value = value;
}

void BpDataImmPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    if (const auto* own = dynamic_cast<const DataImmDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpDataImmPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<DataImmDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

std::vector<int> BpDataImmPage::ControlIds() const
{
    // The immediate page has two access radios, kAccess and kAccess + 1.
    return {kLocation, kAccess, kAccess + 1, kValue, PageCtl::kEditLocation};
}

bool BpDataImmPage::DoDataExchange(bool save)
{
    if (!save)
    {
        SetControlText(kLocation, location);
        SetRadioIndex(kAccess, kImmAccessRadios, access);
        SetControlText(kValue, value);
        return true;
    }
    location = ControlText(kLocation);
    access = RadioIndex(kAccess, kImmAccessRadios);
    value = ControlText(kValue);
    // The value text is taken as typed; only the location is checked.
    return ValidateLocation(kLocation, location);
}

bool BpDataImmPage::OnCommand(int id)
{
    if (id == PageCtl::kEditLocation)
    {
        std::string text = ControlText(kLocation);
        if (EditLocationWithPicker(text, kPickExpression | kPickAbsolute))
            SetControlText(kLocation, text);
        return true;
    }
    // Clicking either access radio checks it alone; the access member changes only when the page
    // saves.
    if (id == kAccess || id == kAccess + 1)
    {
        SetRadioIndex(kAccess, kImmAccessRadios, id - kAccess);
        return true;
    }
    return BreakpointPage::OnCommand(id);
}

bool BpDataImmPage::OnControlNotify(int id, int code)
{
    // Leaving the location edit copies its text into the member at once, before any save.
    if (id == kLocation && code == kEditKillFocus)
    {
        location = ControlText(kLocation);
        return true;
    }
    return BreakpointPage::OnControlNotify(id, code);
}

// ---- log ----

void BpLogPage::LoadFromDescriptor(const LogDescriptor& descriptor)
{
    location = descriptor.location;
    condition = descriptor.condition;
    // Same mapping as the code page: descriptor flag true is radio 0.
    conditionKind = descriptor.conditionType ? 0 : 1;
    message = descriptor.message;
    messageIsArguments = descriptor.messageIsArguments;
    taskSpecific = descriptor.taskSpecific;
    taskId = descriptor.taskId;
}

void BpLogPage::StoreToDescriptor(LogDescriptor& descriptor) const
{
    descriptor.location = location;
    descriptor.condition = condition;
    descriptor.conditionType = conditionKind == 0;
    descriptor.message = message;
    descriptor.messageIsArguments = messageIsArguments;
    descriptor.taskSpecific = taskSpecific;
    descriptor.taskId = taskId;
}

void BpLogPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    if (const auto* own = dynamic_cast<const LogDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpLogPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<LogDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

std::vector<int> BpLogPage::ControlIds() const
{
    return {kLocation,
            PageCtl::kEditLocation,
            PageCtl::kCondition,
            PageCtl::kConditionTrue,
            PageCtl::kConditionTrue + 1,
            kMessage,
            kMessageIsArguments,
            PageCtl::kTask,
            11559,
            11558,
            11557,
            PageCtl::kDefaultSize,
            PageCtl::kExplicitSize};
}

void BpLogPage::OnInitPage()
{
    UpdateData(false);
    // The literal ids listed in ControlIds and both size radios are hidden on every open, so the
    // log page never shows a size.
    for (int id : {11559, 11558, 11557, PageCtl::kDefaultSize, PageCtl::kExplicitSize})
        HideControl(id);
    if (!HasTasks())
        HideControl(PageCtl::kTask);
}

bool BpLogPage::DoDataExchange(bool save)
{
    if (!save)
    {
        SetControlText(kLocation, location);
        SetControlText(PageCtl::kCondition, condition);
        SetRadioIndex(PageCtl::kConditionTrue, kConditionRadios, conditionKind);
        SetControlText(kMessage, message);
        SetChecked(kMessageIsArguments, messageIsArguments);
        return true;
    }
    location = ControlText(kLocation);
    condition = ControlText(PageCtl::kCondition);
    conditionKind = RadioIndex(PageCtl::kConditionTrue, kConditionRadios);
    message = ControlText(kMessage);
    messageIsArguments = IsChecked(kMessageIsArguments);
    // The task restriction is not exchanged with controls; it changes only through the task dialog
    // in OnCommand.
    return ValidateLocation(kLocation, location);
}

bool BpLogPage::OnCommand(int id)
{
    if (id == PageCtl::kEditLocation)
    {
        std::string text = ControlText(kLocation);
        if (EditLocationWithPicker(text, kPickAll))
            SetControlText(kLocation, text);
        return true;
    }
    if (id == PageCtl::kTask)
    {
        EditTask(taskSpecific, taskId);
        return true;
    }
    if (id >= PageCtl::kConditionTrue && id < PageCtl::kConditionTrue + kConditionRadios)
    {
        SetRadioIndex(PageCtl::kConditionTrue, kConditionRadios, id - PageCtl::kConditionTrue);
        return true;
    }
    return BreakpointPage::OnCommand(id);
}

bool BpLogPage::OnControlNotify(int id, int code)
{
    if (id == kLocation && code == kEditKillFocus)
    {
        location = ControlText(kLocation);
        return true;
    }
    return BreakpointPage::OnControlNotify(id, code);
}

// ---- data log ----

void BpDataLogPage::LoadFromDescriptor(const DataLogDescriptor& descriptor)
{
    // With null size pointers only the editable text is taken, and NormaliseOnStore keeps the size
    // the parsed text already carries.
    NormaliseOnLoad(descriptor.location, location, nullptr, nullptr);
    access = descriptor.access;
}

void BpDataLogPage::StoreToDescriptor(DataLogDescriptor& descriptor) const
{
    descriptor.location = NormaliseOnStore(location, nullptr, nullptr);
    descriptor.access = access;
}

void BpDataLogPage::LoadDescriptor(const BpDescriptor& descriptor)
{
    if (const auto* own = dynamic_cast<const DataLogDescriptor*>(&descriptor))
        LoadFromDescriptor(*own);
}

void BpDataLogPage::StoreDescriptor(BpDescriptor& descriptor)
{
    if (auto* own = dynamic_cast<DataLogDescriptor*>(&descriptor))
        StoreToDescriptor(*own);
}

std::vector<int> BpDataLogPage::ControlIds() const
{
    // Only the location and the three access radios belong to this page.
    return {kLocation, kAccess, kAccess + 1, kAccess + 2};
}

bool BpDataLogPage::DoDataExchange(bool save)
{
    if (!save)
    {
        SetControlText(kLocation, location);
        SetRadioIndex(kAccess, kDataAccessRadios, access);
        return true;
    }
    location = ControlText(kLocation);
    access = RadioIndex(kAccess, kDataAccessRadios);
    return ValidateLocation(kLocation, location);
}

bool BpDataLogPage::OnControlNotify(int id, int code)
{
    if (id == kLocation && code == kEditKillFocus)
    {
        location = ControlText(kLocation);
        return true;
    }
    return BreakpointPage::OnControlNotify(id, code);
}

} // namespace Dbp
