/*
 * Moves the data breakpoint's settings between its descriptor and the range page's fields. The
 * location goes through the base's LoadLocation and StoredLocation, and the rest is copied field
 * by field. A descriptor of any other type is ignored in both directions.
 */
#include "breakpoints/TdDataBpPage.h"

TdDataBpPage::TdDataBpPage() : TdRangeBpPage(TdRangeBpPageLayout{3, true, false}) {}

void TdDataBpPage::LoadDescriptor(const Dbp::BpDescriptor& given)
{
    const auto* descriptor = dynamic_cast<const TdDataBpDescriptor*>(&given);
    if (!descriptor)
        return;
    LoadLocation(descriptor->location);
    accessType = descriptor->accessType;
    matchData = descriptor->matchData;
    dataValue = descriptor->dataValue;
    dataMask = descriptor->dataMask;
    coverWholeRange = descriptor->coverWholeRange;
}

void TdDataBpPage::StoreDescriptor(Dbp::BpDescriptor& given)
{
    auto* descriptor = dynamic_cast<TdDataBpDescriptor*>(&given);
    if (!descriptor)
        return;
    descriptor->location = StoredLocation();
    descriptor->accessType = accessType;
    descriptor->dataValue = dataValue;
    descriptor->dataMask = dataMask;
    descriptor->matchData = matchData;
    descriptor->coverWholeRange = coverWholeRange;
}
