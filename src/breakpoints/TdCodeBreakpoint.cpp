/*
 * Implements the ARM code breakpoint that carries a placement kind, along with its category, its
 * edit page and a migrator for stored standard code breakpoints. The breakpoint turns its kind
 * into the physical request type and into the last text of its description; the automatic kind's
 * text also depends on the process-wide default held in an atomic. The page models the kind with
 * forceKind and hardware, reading them from the controls before a save and showing them after a
 * load or a click. The category factory and the page adapter are registered by namespace-scope
 * objects.
 */
#include "breakpoints/TdCodeBreakpoint.h"

#include "breakpoints/DbpCategoryRegistry.h"
#include "runtime/ResString.h"

#include <atomic>
#include <mutex>
#include <sstream>

namespace
{

enum CodeKindText : uint32_t
{
    kTextCategory = 32361,
    kTextSoftware = 32364,
    kTextHardware = 32365,
    kTextAutoHardware = 32366,
    kTextAutoSoftware = 32367,
    kTextAuto = 32368,
};

// Atomic, so setting and reading the default from different threads does not race.
std::atomic<uint32_t> defaultKind{kCodeKindAuto};

// An explicit kind names itself. The automatic kind also names the current default: auto with
// default hardware gives the auto-hardware text, and a default that is neither hardware nor
// software gives the plain auto text.
uint32_t KindText(uint32_t kind)
{
    if (kind == kCodeKindHardware)
        return kTextHardware;
    if (kind == kCodeKindSoftware)
        return kTextSoftware;
    switch (DefaultCodeBreakpointKind())
    {
    case kCodeKindHardware:
        return kTextAutoHardware;
    case kCodeKindSoftware:
        return kTextAutoSoftware;
    default:
        return kTextAuto;
    }
}

struct CodeKindRegistration
{
    CodeKindRegistration() { RegisterBreakpointCategoryFactory(factory, "zel_arm_breakpoint_code_kind"); }
    Dbp::BreakpointCategoryFactory<TdCodeBpCategory> factory;
};

const CodeKindRegistration codeKindRegistration;

class TdMigrator final : public DbuUserBreakpoints::Migrator
{
public:
    // Returns false for any other category, for an unreadable record, or when no ARM code
    // breakpoint could be made. Only the Dbp::LocEtcDescriptor part of the stored record is
    // copied, the kind becomes automatic, and the enabled state is applied after creation.
    bool Migrate(const std::string& categoryId, bool enabled, UxPerIStream& stream) override
    {
        if (categoryId != "STD_CODE2")
            return false;
        Dbp::LocEtcWithSizeDescriptor stored;
        if (!stored.Read(stream))
            return false;
        TdCodeKindBpDescriptor descriptor;
        static_cast<Dbp::LocEtcDescriptor&>(descriptor) = stored;
        descriptor.kind = kCodeKindAuto;
        TdCodeBreakpoint* breakpoint = NewDriverCodeBreakpoint(descriptor);
        if (!breakpoint)
            return false;
        breakpoint->SetEnabled(enabled);
        return true;
    }
};
Dbp::Descr2Page<TdCodeKindBpDescriptor, TdCodeKindBpPage> page{"CODE_WITH_KIND_DESCRIPTOR"};

} // namespace

void SetDefaultCodeBreakpointKind(uint32_t kind)
{
    // Anything but hardware or software, for example 7, is stored as automatic.
    defaultKind = kind == kCodeKindHardware || kind == kCodeKindSoftware ? kind : kCodeKindAuto;
}

uint32_t DefaultCodeBreakpointKind()
{
    return defaultKind.load();
}

void TdCodeBreakpoint::SetDescriptor(const TdCodeKindBpDescriptor& descriptor)
{
    // A location that does not parse leaves the breakpoint where it was.
    Dbp::UleHolder parsed;
    if (parsed.Parse(descriptor.location))
        location = parsed;
    condition.Set(descriptor.condition, descriptor.conditionType, descriptor.skipCount);
    action = descriptor.action;
    taskSpecific = descriptor.taskSpecific;
    taskId = descriptor.taskId;
    kind = descriptor.kind;
}

void TdCodeBreakpoint::GetDescriptor(TdCodeKindBpDescriptor& descriptor)
{
    descriptor.location = location.text;
    condition.Get(descriptor.condition, descriptor.conditionType, descriptor.skipCount);
    descriptor.action = action;
    descriptor.taskSpecific = taskSpecific;
    descriptor.taskId = taskId;
    descriptor.kind = kind;
}

// The location and its size are ignored: count is always 1, and only the kind picks request.type,
// with 0 for automatic.
void TdCodeBreakpoint::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t& count)
{
    switch (kind)
    {
    case kCodeKindHardware:
        request.type = 100;
        break;
    case kCodeKindSoftware:
        request.type = 101;
        break;
    default:
        request.type = 0;
        break;
    }
    count = 1;
}

std::string TdCodeBreakpoint::GetText(int32_t flag)
{
    std::ostringstream out;
    out << DescriptionHead();
    Dbp::AppendTaskText(out, taskSpecific, taskId);
    Dbp::AppendConditionText(out, condition);
    Dbp::AppendActionText(out, action);
    out << LoadStr(KindText(kind));
    if (flag != 0)
        WriteResourceLines(out);
    return out.str();
}

std::string TdCodeBpCategory::GetDisplayName()
{
    static std::string name;
    static std::once_flag loaded;
    std::call_once(loaded, [] { name = LoadStr(kTextCategory); });
    return name;
}

TdCodeKindBpPage::TdCodeKindBpPage()
    : LocEtcPageCore(Ids{kLocation, kSize, kAction, {11558, 11559}, Dbp::kPickAll})
{
    SetHelpTag(std::string(kHelpTag));
}

void TdCodeKindBpPage::LoadDescriptor(const Dbp::BpDescriptor& descriptor)
{
    const auto* own = dynamic_cast<const TdCodeKindBpDescriptor*>(&descriptor);
    if (!own)
        return;
    LoadCommon(*own);
    // The size travels in the location text; this page never shows it.
    hasSize = false;
    // Only an explicit kind checks the box. Hardware stays selected unless the kind is software,
    // so an automatic breakpoint shows a disabled hardware radio and Kind() gives automatic back.
    // Kind 2 loads as forced software and stores as 2 again.
    forceKind = own->kind == kCodeKindHardware || own->kind == kCodeKindSoftware;
    hardware = own->kind != kCodeKindSoftware;
}

void TdCodeKindBpPage::StoreDescriptor(Dbp::BpDescriptor& descriptor)
{
    auto* own = dynamic_cast<TdCodeKindBpDescriptor*>(&descriptor);
    if (!own)
        return;
    StoreCommon(*own);
    own->kind = Kind();
}

uint32_t TdCodeKindBpPage::Kind() const
{
    if (!forceKind)
        return kCodeKindAuto;
    return hardware ? kCodeKindHardware : kCodeKindSoftware;
}

void TdCodeKindBpPage::OnKindClicked()
{
    // The controls are read only while the page window exists; otherwise the fields stand as they
    // are and ShowKind does nothing.
    if (HasPageWindow())
    {
        forceKind = IsChecked(kForceKind);
        hardware = IsChecked(kHardware);
    }
    ShowKind();
}

void TdCodeKindBpPage::ShowKind()
{
    if (!HasPageWindow())
        return;
    SetChecked(kForceKind, forceKind);
    SetChecked(kHardware, hardware);
    SetChecked(kSoftware, !hardware);
    // The radio pair is enabled only while the box is checked. A missing control is skipped.
    for (int id : {kHardware, kSoftware})
        if (CWnd* radio = GetDlgItem(id))
            radio->EnableWindow(forceKind);
}

bool TdCodeKindBpPage::OnContextHelp()
{
    ShowContextHelp(kHelpTag);
    return true;
}

std::vector<int> TdCodeKindBpPage::ControlIds() const
{
    std::vector<int> ids = LocEtcPageCore::ControlIds();
    ids.insert(ids.end(), {kForceKind, kHardware, kSoftware});
    return ids;
}

void TdCodeKindBpPage::OnInitPage()
{
    LocEtcPageCore::OnInitPage();
    ShowKind();
}

bool TdCodeKindBpPage::DoDataExchange(bool save)
{
    // On save, the kind fields are taken from the controls before the base exchange runs. On load,
    // the controls are set from the fields after it, whatever the base returns.
    if (save)
    {
        forceKind = IsChecked(kForceKind);
        hardware = IsChecked(kHardware);
    }
    const bool ok = LocEtcPageCore::DoDataExchange(save);
    if (!save)
        ShowKind();
    return ok;
}

bool TdCodeKindBpPage::OnCommand(int id)
{
    switch (id)
    {
    case kForceKind:
        OnKindClicked();
        return true;
    case kHardware:
    case kSoftware:
        // A radio of the pair: the clicked one is the only one checked.
        SetChecked(kHardware, id == kHardware);
        SetChecked(kSoftware, id == kSoftware);
        OnKindClicked();
        return true;
    default:
        return LocEtcPageCore::OnCommand(id);
    }
}

// Null when the category has no instance, or when the created object is null or not a
// TdCodeBreakpoint.
TdCodeBreakpoint* NewDriverCodeBreakpoint(const TdCodeKindBpDescriptor& descriptor)
{
    auto* category = TdCodeBpCategory::Instance();
    if (!category)
        return nullptr;
    return dynamic_cast<TdCodeBreakpoint*>(category->CreateFromDescriptor(descriptor));
}

DbuUserBreakpoints::Migrator& CodeBreakpointMigrator()
{
    // One migrator for the process, built on the first call.
    static TdMigrator migrator;
    return migrator;
}

void LinkCodeBreakpointKind() {}
