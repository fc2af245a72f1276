/*
 * Defines the table-driven standard categories. StdCategory answers the category queries (id,
 * display name, accepted kinds, icons, help tag, descriptor tag) from the kStdCategories row
 * picked by its Row argument. The descriptor and breakpoint types come from its other two
 * arguments. The final classes bind each row to its descriptor and breakpoint kind, and
 * DbpStandardCategories.cpp registers them under the same rows' keys. Rows can share an id, name
 * text and tags; the three data log rows differ only in key and in the breakpoint class bound to
 * them.
 */
#pragma once
// The standard breakpoint categories, each registered by key with the category registry when
// the library loads. What tells them apart is one row of a table: id, name text, access kinds,
// icons, help tag and descriptor tag.
#include "breakpoints/DbpBreakpointCategory.h"
#include "breakpoints/DbpStandardBreakpoints.h"

#include <cstdint>

namespace Dbp
{

struct StdCategoryRow
{
    // The registry key, used both to register the factory and by macros that create breakpoints by
    // category key.
    const char* key;
    // Returned by GetId; the code rows 0 and 1 share one id, as do data rows 5 and 6 and the three
    // data log rows.
    const char* id;
    // A resource text number, loaded once per row by CachedDisplayName.
    uint32_t displayNameText;
    // Kernel access kinds taken: [first, last]; none when first is 0.
    uint16_t firstKind;
    uint16_t lastKind;
    const char* icon;
    const char* disabledIcon;
    const char* helpTag; // null: none
    // Names the descriptor's edit page; it must equal a tag given to a Descr2Page in
    // DbpStandardCategories.cpp.
    const char* descriptorTag;
};

inline constexpr const char* kCodeIcon = "IDI_DBU_CODE_BP_MARK";
inline constexpr const char* kCodeIconDisabled = "IDI_DBU_CODE_BP_MARK_DISABLED";
inline constexpr const char* kDataIcon = "IDI_DBU_DATA_BP_MARK";
inline constexpr const char* kDataIconDisabled = "IDI_DBU_DATA_BP_MARK_DISABLED";

// Rows in the order of the category classes below.
inline constexpr StdCategoryRow kStdCategories[] = {
    {"zel_std_breakpoint_code_size", "STD_CODE2", 25608, 1, 1, kCodeIcon, kCodeIconDisabled,
     "DBU_PAGE_CODE_BREAKPOINT", "LOC_ETC_SIZE_DESCRIPTOR"},
    {"zel_std_breakpoint_code_nosize", "STD_CODE2", 25608, 1, 1, kCodeIcon, kCodeIconDisabled,
     "DBU_PAGE_CODE_BREAKPOINT", "LOC_ETC_NOSIZE_DESCRIPTOR"},
    {"zel_std_breakpoint_simple_code", "STD_SIMPLE_CODE2", 25705, 1, 1, kCodeIcon, kCodeIconDisabled, nullptr,
     "LOC_ONLY_DESCRIPTOR"},
    {"zel_std_breakpoint_trace_start", "STD_TRACE_START2", 25712, 1, 1, "IDI_DBU_TRACE_START_BP_MARK",
     "IDI_DBU_TRACE_START_BP_MARK_DISABLED", "DBU_PAGE_TRACE_START_BREAKPOINT", "LOC_ONLY_DESCRIPTOR"},
    {"zel_std_breakpoint_trace_stop", "STD_TRACE_STOP2", 25713, 1, 1, "IDI_DBU_TRACE_STOP_BP_MARK",
     "IDI_DBU_TRACE_STOP_BP_MARK_DISABLED", "DBU_PAGE_TRACE_STOP_BREAKPOINT", "LOC_ONLY_DESCRIPTOR"},
    {"zel_std_breakpoint_data_size", "STD_DATA2", 25616, 2, 4, kDataIcon, kDataIconDisabled,
     "DBU_PAGE_DATA_BREAKPOINT", "DATA_LOC_ETC_SIZE_DESCRIPTOR"},
    {"zel_std_breakpoint_data_nosize", "STD_DATA2", 25616, 2, 4, kDataIcon, kDataIconDisabled,
     "DBU_PAGE_DATA_BREAKPOINT", "DATA_LOC_ETC_NOSIZE_DESCRIPTOR"},
    {"zel_std_breakpoint_data_imm", "STD_IMM2", 25618, 0, 0, "DEFAULT", "DEFAULT", "DBU_PAGE_IMM_BREAKPOINT",
     "DATA_IMM_DESCRIPTOR"},
    {"zel_std_breakpoint_log", "STD_LOG2", 25619, 1, 1, "IDI_DBU_TRACE_BP_MARK",
     "IDI_DBU_TRACE_BP_MARK_DISABLED", "DBU_PAGE_TRACE_BREAKPOINT", "LOG_DESCRIPTOR"},
    {"zel_std_breakpoint_data_log", "STD_DATA_LOG", 26046, 2, 4, "DEFAULT", "DEFAULT",
     "DBU_PAGE_DATA_LOG_BREAKPOINT", "DATA_LOG_DESCRIPTOR"},
    {"zel_std_breakpoint_data_log_small", "STD_DATA_LOG", 26046, 2, 4, "DEFAULT", "DEFAULT",
     "DBU_PAGE_DATA_LOG_BREAKPOINT", "DATA_LOG_DESCRIPTOR"},
    {"zel_std_breakpoint_data_log_tiny", "STD_DATA_LOG", 26046, 2, 4, "DEFAULT", "DEFAULT",
     "DBU_PAGE_DATA_LOG_BREAKPOINT", "DATA_LOG_DESCRIPTOR"},
};

// The display name is read from the resources once per category class and kept.
std::string CachedDisplayName(size_t row);

// D and B pass straight to BreakpointCategory; Row ties the class to its table entry and its slot
// in the display name cache.
template <typename D, typename B, size_t Row> class StdCategory : public BreakpointCategory<D, B>
{
public:
    // A reference into the constexpr table, so every query reads the row directly.
    static constexpr const StdCategoryRow& kRow = kStdCategories[Row];

    std::string GetId() override { return kRow.id; }
    std::string GetDisplayName() override { return CachedDisplayName(Row); }
    bool AcceptsKind(uint16_t kind) override
    {
        // Only the immediate-data row has firstKind 0, so it accepts no kind. Code, trace and log
        // rows accept kind 1 (fetch); data and data log rows accept 2 to 4 (read, write,
        // read-write).
        return kRow.firstKind != 0 && kind >= kRow.firstKind && kind <= kRow.lastKind;
    }
    const char* GetIcon() override { return kRow.icon; }
    const char* GetDisabledIcon() override { return kRow.disabledIcon; }
    std::optional<std::string> GetHelpTag() override
    {
        // Only the simple code row has a null help tag, which is returned as nullopt.
        return kRow.helpTag ? std::optional<std::string>(kRow.helpTag) : std::nullopt;
    }
    std::string GetDescriptorTag() override { return kRow.descriptorTag; }
};

// Row 0 must be this class's position in kStdCategories; reordering the table means renumbering
// these classes and the registrations.
class CodeWithSizeCategory final : public StdCategory<LocEtcWithSizeDescriptor, CodeBreakpointWithSize, 0>
{
};
class CodeWithoutSizeCategory final
    : public StdCategory<LocEtcWithoutSizeDescriptor, CodeBreakpointWithoutSize, 1>
{
};
class SimpleCodeCategory final : public StdCategory<LocOnlyDescriptor, SimpleCodeBreakpoint, 2>
{
};
class TraceStartCategory final : public StdCategory<LocOnlyDescriptor, TraceStartBreakpoint, 3>
{
};
class TraceStopCategory final : public StdCategory<LocOnlyDescriptor, TraceStopBreakpoint, 4>
{
};
class DataWithSizeCategory final : public StdCategory<DataLocEtcWithSizeDescriptor, DataBreakpointWithSize, 5>
{
};
class DataWithoutSizeCategory final
    : public StdCategory<DataLocEtcWithoutSizeDescriptor, DataBreakpointWithoutSize, 6>
{
};
class DataImmCategory final : public StdCategory<DataImmDescriptor, DataImmBreakpoint, 7>
{
};
class LogCategory final : public StdCategory<LogDescriptor, LogBreakpoint, 8>
{
};
// The three data log categories share the row contents but build breakpoints whose largest logged
// size is 4, 2 and 1 bytes.
class DataLogCategory final : public StdCategory<DataLogDescriptor, DataLogBreakpoint, 9>
{
};
class DataLogSmallCategory final : public StdCategory<DataLogDescriptor, DataLogSmallBreakpoint, 10>
{
};
class DataLogTinyCategory final : public StdCategory<DataLogDescriptor, DataLogTinyBreakpoint, 11>
{
};

// Referenced by the registry so that the registrations of this file are always linked in.
void LinkStandardCategories();

} // namespace Dbp
