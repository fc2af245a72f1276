/*
 * Registers a factory for each standard category and an edit page for each standard descriptor.
 * Both are done through namespace-scope objects whose constructors run during static
 * initialization. The file also keeps a per-row cache of category display names. Each
 * registration's row index must equal the Row argument of the class it registers, so that every
 * key reaches the class built from its own row.
 */
#include "breakpoints/DbpStandardCategories.h"

#include "breakpoints/DbpBreakpointPages.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "runtime/ResString.h"

#include <array>
#include <mutex>

namespace Dbp
{

std::string CachedDisplayName(size_t row)
{
    // There is one name slot and one once_flag per table row. call_once lets the first caller load
    // the text while concurrent callers wait; later calls return a copy of the cached string.
    static std::array<std::string, std::size(kStdCategories)> names;
    static std::array<std::once_flag, std::size(kStdCategories)> loaded;
    std::call_once(loaded[row], [row] { names[row] = LoadStr(kStdCategories[row].displayNameText); });
    return names[row];
}

void LinkStandardCategories() {}

namespace
{

// The factory member is built before the constructor body runs, so the registry is handed an
// already-constructed factory that lives as long as this static object.
template <typename C> struct Registration
{
    explicit Registration(const char* key) { RegisterBreakpointCategoryFactory(factory, key); }
    BreakpointCategoryFactory<C> factory;
};

// Each index here must match the Row argument of the registered class, as with 9 and
// DataLogCategory.
const Registration<CodeWithSizeCategory> codeSize{kStdCategories[0].key};
const Registration<CodeWithoutSizeCategory> codeNoSize{kStdCategories[1].key};
const Registration<SimpleCodeCategory> simpleCode{kStdCategories[2].key};
const Registration<TraceStartCategory> traceStart{kStdCategories[3].key};
const Registration<TraceStopCategory> traceStop{kStdCategories[4].key};
const Registration<DataWithSizeCategory> dataSize{kStdCategories[5].key};
const Registration<DataWithoutSizeCategory> dataNoSize{kStdCategories[6].key};
const Registration<DataImmCategory> dataImm{kStdCategories[7].key};
const Registration<LogCategory> log{kStdCategories[8].key};
const Registration<DataLogCategory> dataLog{kStdCategories[9].key};
const Registration<DataLogSmallCategory> dataLogSmall{kStdCategories[10].key};
const Registration<DataLogTinyCategory> dataLogTiny{kStdCategories[11].key};

// The edit pages of the standard descriptors.
Descr2Page<LocOnlyDescriptor, BpLocOnlyPage> locOnlyPage{"LOC_ONLY_DESCRIPTOR"};
Descr2Page<LocEtcWithSizeDescriptor, BpLocEtcPage> locEtcSizePage{"LOC_ETC_SIZE_DESCRIPTOR"};
Descr2Page<LocEtcWithoutSizeDescriptor, BpLocEtcPage> locEtcNoSizePage{"LOC_ETC_NOSIZE_DESCRIPTOR"};
Descr2Page<DataLocEtcWithSizeDescriptor, BpDataLocEtcPage> dataSizePage{"DATA_LOC_ETC_SIZE_DESCRIPTOR"};
Descr2Page<DataLocEtcWithoutSizeDescriptor, BpDataLocEtcPage> dataNoSizePage{
    "DATA_LOC_ETC_NOSIZE_DESCRIPTOR"};
Descr2Page<DataImmDescriptor, BpDataImmPage> dataImmPage{"DATA_IMM_DESCRIPTOR"};
Descr2Page<LogDescriptor, BpLogPage> logPage{"LOG_DESCRIPTOR"};
// Each tag must equal the descriptorTag of the table rows using that descriptor; the three data
// log rows all share DATA_LOG_DESCRIPTOR.
Descr2Page<DataLogDescriptor, BpDataLogPage> dataLogPage{"DATA_LOG_DESCRIPTOR"};

} // namespace

} // namespace Dbp
