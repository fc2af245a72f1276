#pragma once
// The edit pages of the ARM trace filter, start and stop breakpoints: the data page with two
// more access choices and the option group handed to the trace engine.
#include "breakpoints/TdRangeBpPage.h"
#include "breakpoints/TdTraceBreakpoints.h"

class TdTraceBpPage : public TdRangeBpPage
{
public:
    void LoadDescriptor(const Dbp::BpDescriptor& descriptor) override;
    void StoreDescriptor(Dbp::BpDescriptor& descriptor) override;

protected:
    explicit TdTraceBpPage(const char* ownHelpTag);
    std::string HelpTopic() const override;

private:
    const char* ownHelpTag_;
};

class TdTraceFilterBpPage final : public TdTraceBpPage
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_TRACE_FILTERPOINT";
    TdTraceFilterBpPage() : TdTraceBpPage("HelpTag_Jlink_Dlg_TraceFilterPoints") {}
};

class TdTraceStartBpPage final : public TdTraceBpPage
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_TRACE_STARTPOINT";
    TdTraceStartBpPage() : TdTraceBpPage("HelpTag_Jlink_Dlg_TraceStartPoints") {}
};

class TdTraceStopBpPage final : public TdTraceBpPage
{
public:
    static constexpr const char* kTemplateName = "IDD_ARM_TRACE_STOPPOINT";
    TdTraceStopBpPage() : TdTraceBpPage("HelpTag_Jlink_Dlg_TraceStopPoints") {}
};
