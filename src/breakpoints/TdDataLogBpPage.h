#pragma once
// The edit page of the ARM data log breakpoint: no data compare, nothing that depends on the
// probe or the core.
#include "breakpoints/TdDataLogBreakpoint.h"
#include "breakpoints/TdRangeBpPage.h"

class TdDataLogBpPage final : public TdRangeBpPage
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_DATA_LOGPOINT";

    TdDataLogBpPage();
    void LoadDescriptor(const Dbp::BpDescriptor& descriptor) override;
    void StoreDescriptor(Dbp::BpDescriptor& descriptor) override;

protected:
    std::string HelpTopic() const override { return "HelpTag_Jlink_Dlg_DataLogBreakPoints"; }
};
