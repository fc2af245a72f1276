/*
 * Moves the data log breakpoint's location, access type and cover flag between its descriptor and
 * the range page. A descriptor of any other type is ignored.
 */
#include "breakpoints/TdDataLogBpPage.h"

TdDataLogBpPage::TdDataLogBpPage() : TdRangeBpPage(TdRangeBpPageLayout{3, false, false}) {}

void TdDataLogBpPage::LoadDescriptor(const Dbp::BpDescriptor& given)
{
    const auto* descriptor = dynamic_cast<const TdDataLogBpDescriptor*>(&given);
    if (!descriptor)
        return;
    LoadLocation(descriptor->location);
    accessType = descriptor->accessType;
    coverWholeRange = descriptor->coverWholeRange;
}

void TdDataLogBpPage::StoreDescriptor(Dbp::BpDescriptor& given)
{
    auto* descriptor = dynamic_cast<TdDataLogBpDescriptor*>(&given);
    if (!descriptor)
        return;
    descriptor->location = StoredLocation();
    descriptor->accessType = accessType;
    descriptor->coverWholeRange = coverWholeRange;
}
