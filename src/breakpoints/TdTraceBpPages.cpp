/*
 * Edits the trace breakpoint descriptors through the range page: LoadDescriptor copies a trace
 * descriptor into the page members for the later data exchange, StoreDescriptor writes them back,
 * and HelpTopic picks the help tag by driver.
 */
#include "breakpoints/TdTraceBpPages.h"

#include "driver/TdEmuTargetInfo.h"

// Five access choices, with both the data compare and the trace option groups.
TdTraceBpPage::TdTraceBpPage(const char* ownHelpTag)
    : TdRangeBpPage(TdRangeBpPageLayout{5, true, true}), ownHelpTag_(ownHelpTag)
{
}

void TdTraceBpPage::LoadDescriptor(const Dbp::BpDescriptor& given)
{
    // A descriptor of any other class is ignored.
    const auto* descriptor = dynamic_cast<const TdTraceBpDescriptor*>(&given);
    if (!descriptor)
        return;
    LoadLocation(descriptor->location);
    accessType = descriptor->accessType;
    matchData = descriptor->matchData;
    dataValue = descriptor->dataValue;
    dataMask = descriptor->dataMask;
    coverWholeRange = descriptor->coverWholeRange;
    option0 = descriptor->option0;
    // A set option 1 selects the first button of the pair, index 0.
    option1Index = descriptor->option1 ? 0 : 1;
}

// `reserved` is the descriptor's own; the page never shows or changes it.
void TdTraceBpPage::StoreDescriptor(Dbp::BpDescriptor& given)
{
    auto* descriptor = dynamic_cast<TdTraceBpDescriptor*>(&given);
    if (!descriptor)
        return;
    descriptor->location = StoredLocation();
    descriptor->accessType = accessType;
    descriptor->dataValue = dataValue;
    descriptor->dataMask = dataMask;
    descriptor->matchData = matchData;
    descriptor->coverWholeRange = coverWholeRange;
    descriptor->option0 = option0;
    descriptor->option1 = option1Index == 0;
}

std::string TdTraceBpPage::HelpTopic() const
{
    const TdEmuTargetInfo* info = TargetInfo();
    const int type = info ? info->driverType : 0;
    // The same driver test as the data compare offer; other drivers get the shared data-breakpoint
    // help tag.
    if (type == TdDriverType::JLink || type == TdDriverType::StLink || type == 12 || type == 14)
        return ownHelpTag_;
    return "HelpTag_Jlink_Dlg_DataBreakPoints";
}
