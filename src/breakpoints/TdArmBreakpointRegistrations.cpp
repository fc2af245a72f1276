// The category factories and page adapters of the ARM data, data-log and trace kinds,
// registered when the library loads.
#include "breakpoints/DbpBreakpointPage.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/TdArmBpCategory.h"
#include "breakpoints/TdDataBpPage.h"
#include "breakpoints/TdDataLogBpPage.h"
#include "breakpoints/TdTraceBpPages.h"
#include "runtime/ResString.h"

#include <array>
#include <mutex>

// Loads each category's display text on first use, once per row even when called from several
// threads, and returns a copy of the cached string. Row must be below the number of entries in
// kTdArmCategories, because nothing checks it.
std::string TdArmCategoryDisplayName(size_t row)
{
    static std::array<std::string, std::size(kTdArmCategories)> names;
    static std::array<std::once_flag, std::size(kTdArmCategories)> loaded;
    std::call_once(loaded[row], [row] { names[row] = LoadStr(kTdArmCategories[row].displayNameText); });
    return names[row];
}

// Has no body. The registrations are made by the constructors of the namespace-scope objects
// below, not by this call.
void LinkArmDataCategories() {}

namespace
{

// Owns one category factory and registers it under the key of its row in kTdArmCategories. The
// factory member is built before the constructor body runs, so it exists when it is registered.
template <typename C> struct Registration
{
    explicit Registration(size_t row)
    {
        RegisterBreakpointCategoryFactory(factory, kTdArmCategories[row].key);
    }
    Dbp::BreakpointCategoryFactory<C> factory;
};

const Registration<TdDataBpCategory> data{TdArmCategory::Data};
const Registration<TdDataLogBpCategory> dataLog{TdArmCategory::DataLog};
const Registration<TdTraceFilterBpCategory> traceFilter{TdArmCategory::TraceFilter};
const Registration<TdTraceStartBpCategory> traceStart{TdArmCategory::TraceStart};
const Registration<TdTraceStopBpCategory> traceStop{TdArmCategory::TraceStop};

// Ties each descriptor type to its edit page under the descriptor tag of the same row.
Dbp::Descr2Page<TdDataBpDescriptor, TdDataBpPage> dataPage{
    kTdArmCategories[TdArmCategory::Data].descriptorTag};
Dbp::Descr2Page<TdDataLogBpDescriptor, TdDataLogBpPage> dataLogPage{
    kTdArmCategories[TdArmCategory::DataLog].descriptorTag};
Dbp::Descr2Page<TdTraceFilterBpDescriptor, TdTraceFilterBpPage> traceFilterPage{
    kTdArmCategories[TdArmCategory::TraceFilter].descriptorTag};
Dbp::Descr2Page<TdTraceStartBpDescriptor, TdTraceStartBpPage> traceStartPage{
    kTdArmCategories[TdArmCategory::TraceStart].descriptorTag};
Dbp::Descr2Page<TdTraceStopBpDescriptor, TdTraceStopBpPage> traceStopPage{
    kTdArmCategories[TdArmCategory::TraceStop].descriptorTag};

} // namespace
