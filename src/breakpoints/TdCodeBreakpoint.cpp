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

std::atomic<uint32_t> defaultKind{kCodeKindAuto};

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

void TdCodeKindBpPage::LoadDescriptor(const Dbp::BpDescriptor& descriptor)
{
    DescriptorPage::LoadDescriptor(descriptor);
    forceKind = controls.kind == kCodeKindHardware || controls.kind == kCodeKindSoftware;
    hardware = controls.kind != kCodeKindSoftware;
}

void TdCodeKindBpPage::OnKindClicked()
{
    if (!forceKind)
        controls.kind = kCodeKindAuto;
    else
        controls.kind = hardware ? kCodeKindHardware : kCodeKindSoftware;
}

void TdCodeKindBpPage::StoreDescriptor(Dbp::BpDescriptor& descriptor)
{
    OnKindClicked();
    DescriptorPage::StoreDescriptor(descriptor);
}

TdCodeBreakpoint* NewDriverCodeBreakpoint(const TdCodeKindBpDescriptor& descriptor)
{
    auto* category = TdCodeBpCategory::Instance();
    if (!category)
        return nullptr;
    return dynamic_cast<TdCodeBreakpoint*>(category->CreateFromDescriptor(descriptor));
}

DbuUserBreakpoints::Migrator& CodeBreakpointMigrator()
{
    static TdMigrator migrator;
    return migrator;
}

void LinkCodeBreakpointKind() {}
