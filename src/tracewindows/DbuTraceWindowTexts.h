#pragma once
// Ids of the trace windows' texts in the language module, and their fixed texts.
#include <cstdint>

namespace TraceWindowText
{
constexpr uint32_t kFindProgress = 25665;
constexpr uint32_t kSaveFilter = 25667;
constexpr uint32_t kSaveTitle = 25668;
constexpr uint32_t kInstructionColumn = 25678;
constexpr uint32_t kMenuEnable = 25970;
constexpr uint32_t kMenuClear = 25971;
constexpr uint32_t kMenuBrowse = 25972;
constexpr uint32_t kMenuFind = 25973;
constexpr uint32_t kMenuSave = 25974;
constexpr uint32_t kMenuEmbedSource = 25975;
constexpr uint32_t kCoreLabel = 37466;
constexpr uint32_t kFindSourceInTrace = 25881;
constexpr uint32_t kToolBarFeatureOn = 25833;
constexpr uint32_t kToolBarFeatureOff = 25834;

constexpr const char* kSavingTitle = "Saving trace data";
constexpr const char* kTraceHelp = "QVW_DBU_WND_TRACE";
constexpr const char* kExtraTraceHelp = "QVW_DBU_WND_TRACE_EXTRA";
constexpr const char* kFunctionTraceHelp = "QVW_DBU_WND_FUNCTION_TRACE";
constexpr const char* kFindHelp = "QVW_DBU_WND_FIND_IN_TRACE";
constexpr const char* kFindDialogHelp = "QVW_DBU_DLG_FIND_IN_TRACE";
constexpr const char* kFindDialogName = "TRACE_FIND_DIALOG";
constexpr const char* kExpressionsWindow = "TRACEEXPRESSIONS";
} // namespace TraceWindowText
