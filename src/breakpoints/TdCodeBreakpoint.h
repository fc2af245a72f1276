#pragma once
// The ARM driver's own code breakpoint: a location breakpoint with condition, skip count, action
// and task filter that also says how the probe should place it: with a hardware comparator, with
// a software breakpoint instruction, or as the probe decides. It is the category the driver
// always creates, the one "__setCodeBreak" creates breakpoints in, and the one that stored
// standard code breakpoints migrate to.
#include "breakpoints/DbpBreakpointCategory.h"
#include "breakpoints/DbpBreakpointPage.h"
#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbpBreakpointPersistence.h"
#include "breakpoints/DbpDescriptors.h"
#include "breakpoints/DbpUleBreakpoint.h"

#include <cstdint>
#include <string>
#include <vector>

// Placement kinds of a code breakpoint.
constexpr uint32_t kCodeKindAuto = 0;
constexpr uint32_t kCodeKindHardware = 1;
constexpr uint32_t kCodeKindSoftware = 2;

// The kind an automatic breakpoint names in its description; set once by the driver's set-up.
// Values other than hardware and software are taken as automatic. The request of an automatic
// breakpoint stays "any method": the probe chooses.
void SetDefaultCodeBreakpointKind(uint32_t kind);
uint32_t DefaultCodeBreakpointKind();

class TdCodeBreakpoint final : public Dbp::CondUleBreakpoint<TdCodeKindBpDescriptor>
{
public:
    void SetDescriptor(const TdCodeKindBpDescriptor& descriptor) override;
    void GetDescriptor(TdCodeKindBpDescriptor& descriptor) override;
    // One physical breakpoint at the resolved address, whatever the location's size.
    void FillRequest(const DkLocation& location, PhysicalBreakRequest& request, uint32_t& count) override;
    uint32_t GetAccessKind() override { return 1; }
    std::string GetText(int32_t flag) override;

    uint32_t kind = kCodeKindAuto;
};

class TdCodeBpCategory final : public Dbp::BreakpointCategory<TdCodeKindBpDescriptor, TdCodeBreakpoint>
{
public:
    std::string GetId() override { return "EMUL_CODE"; }
    std::string GetDisplayName() override;
    bool AcceptsKind(uint16_t kind) override { return kind == 1; }
    const char* GetIcon() override { return "IDI_DBU_CODE_BP_MARK"; }
    const char* GetDisabledIcon() override { return "IDI_DBU_CODE_BP_MARK_DISABLED"; }
    std::string GetDescriptorTag() override { return "CODE_WITH_KIND_DESCRIPTOR"; }
};

// The edit page: the location (its size is kept but never shown), condition, skip count, action
// and task restriction of the standard code page, and the kind controls: a check box that
// forces a kind and a hardware/software pair that is enabled only while it is checked.
class TdCodeKindBpPage final : public Dbp::LocEtcPageCore
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_CODE_BREAKPOINT";
    static constexpr const char* kHelpTag = "DBU_PAGE_CODE_BREAKPOINT";
    static constexpr int kLocation = 11520;
    static constexpr int kSize = 11557;
    static constexpr int kAction = 11554;
    static constexpr int kForceKind = 56136;
    static constexpr int kHardware = 56134;
    static constexpr int kSoftware = 56133;

    TdCodeKindBpPage();
    void LoadDescriptor(const Dbp::BpDescriptor& descriptor) override;
    void StoreDescriptor(Dbp::BpDescriptor& descriptor) override;
    // A click on the check box or on either radio button.
    void OnKindClicked();
    bool KindPairEnabled() const { return forceKind; }
    // The page's context help.
    bool OnContextHelp();

    bool forceKind = false;
    bool hardware = true; // false: software

protected:
    std::vector<int> ControlIds() const override;
    void OnInitPage() override;
    bool DoDataExchange(bool save) override;
    bool OnCommand(int id) override;

private:
    uint32_t Kind() const;
    void ShowKind();
};

// A new, registered ARM code breakpoint with the descriptor's settings (the change is notified),
// or null while the driver's code category does not exist.
TdCodeBreakpoint* NewDriverCodeBreakpoint(const TdCodeKindBpDescriptor& descriptor);

// Turns stored standard code breakpoints ("STD_CODE2") into ARM code breakpoints of the
// automatic kind with the same settings.
DbuUserBreakpoints::Migrator& CodeBreakpointMigrator();

// Referenced by whoever needs the code kind's registrations linked in.
void LinkCodeBreakpointKind();
