/*
 * Declares the data breakpoint's edit page: the shared range page with the data breakpoint's
 * dialog template and help topic.
 */
#pragma once
// The edit page of the ARM data breakpoint.
#include "breakpoints/TdDataBreakpoint.h"
#include "breakpoints/TdRangeBpPage.h"

class TdDataBpPage final : public TdRangeBpPage
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_DATA_BREAKPOINT";

    TdDataBpPage();
    void LoadDescriptor(const Dbp::BpDescriptor& descriptor) override;
    void StoreDescriptor(Dbp::BpDescriptor& descriptor) override;

protected:
    std::string HelpTopic() const override { return "HelpTag_Jlink_Dlg_DataBreakPoints"; }
};
