#pragma once
// The categories of the ARM data, data-log and trace breakpoint kinds. What tells them apart is
// one row of a table: registry key, id, name text, access kinds, icons and descriptor tag; none
// of them has a help tag of its own.
#include "breakpoints/DbpBreakpointCategory.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct TdArmCategoryRow
{
    const char* key;
    const char* id;
    uint32_t displayNameText;
    // Kernel access kinds taken: [first, last].
    uint16_t firstKind;
    uint16_t lastKind;
    const char* icon;
    const char* disabledIcon;
    const char* descriptorTag;
};

namespace TdArmCategory
{
constexpr size_t Data = 0;
constexpr size_t DataLog = 1;
constexpr size_t TraceFilter = 2;
constexpr size_t TraceStart = 3;
constexpr size_t TraceStop = 4;
} // namespace TdArmCategory

inline constexpr TdArmCategoryRow kTdArmCategories[] = {
    {"zel_arm_breakpoint_emul_data", "EMUL_DATA", 32401, 2, 4, "IDI_DBU_DATA_BP_MARK",
     "IDI_DBU_DATA_BP_MARK_DISABLED", "EMUL_DATA_DESCRIPTOR"},
    {"zel_arm_breakpoint_emul_data_log", "EMUL_DATA_LOG", 32402, 2, 4, "IDI_DBU_DATA_BP_MARK",
     "IDI_DBU_DATA_BP_MARK_DISABLED", "EMUL_DATA_LOG_DESCRIPTOR"},
    {"zel_arm_breakpoint_emul_trace_filter", "EMUL_TRACE_FILTER", 32429, 1, 4, "IDI_DBU_TRACE_FILTER_BP_MARK",
     "IDI_DBU_TRACE_FILTER_BP_MARK_DISABLED", "EMUL_TRACE_FILTER_DESCRIPTOR"},
    {"zel_arm_breakpoint_emul_trace_start", "EMUL_TRACE_START", 32426, 1, 4, "IDI_DBU_TRACE_START_BP_MARK",
     "IDI_DBU_TRACE_START_BP_MARK_DISABLED", "EMUL_TRACE_START_DESCRIPTOR"},
    {"zel_arm_breakpoint_emul_trace_stop", "EMUL_TRACE_STOP", 32428, 1, 4, "IDI_DBU_TRACE_STOP_BP_MARK",
     "IDI_DBU_TRACE_STOP_BP_MARK_DISABLED", "EMUL_TRACE_STOP_DESCRIPTOR"},
};

// The display name is read from the resources once per category and kept.
std::string TdArmCategoryDisplayName(size_t row);

template <typename D, typename B, size_t Row> class TdArmBpCategory : public Dbp::BreakpointCategory<D, B>
{
public:
    static constexpr const TdArmCategoryRow& kRow = kTdArmCategories[Row];

    std::string GetId() override { return kRow.id; }
    std::string GetDisplayName() override { return TdArmCategoryDisplayName(Row); }
    bool AcceptsKind(uint16_t kind) override { return kind >= kRow.firstKind && kind <= kRow.lastKind; }
    const char* GetIcon() override { return kRow.icon; }
    const char* GetDisabledIcon() override { return kRow.disabledIcon; }
    std::string GetDescriptorTag() override { return kRow.descriptorTag; }
};

// Referenced by the registry so that the registrations of these kinds are always linked in.
void LinkArmDataCategories();
