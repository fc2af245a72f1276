/*
 * Holds the resource ids the trace windows load their texts with from the language module,
 * together with fixed strings: a progress title, help topic names, the find dialog's name, and the
 * names of the expressions window and the sliding windows.
 */
#pragma once
// Ids of the trace windows' texts in the language module, and their fixed texts.
#include <cstdint>

namespace TraceWindowText
{
// Each id is looked up in the language module. The instruction column's title, for example, is
// loaded through TraceInstructionColumnTitle.
constexpr uint32_t kFindProgress = 25665;
constexpr uint32_t kSaveFilter = 25667;
constexpr uint32_t kSaveTitle = 25668;
constexpr uint32_t kInstructionColumn = 25678;
constexpr uint32_t kFileNotWritten = 31919;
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
// The sliding trace window's scans, reported to the debug log.
constexpr uint32_t kLoopDetected = 26480;
constexpr uint32_t kNoLoop = 26481;
constexpr uint32_t kLoopExited = 26482;
constexpr uint32_t kLoopToEnd = 26483;
constexpr uint32_t kLoopEntered = 26484;
constexpr uint32_t kLoopToBeginning = 26485;
constexpr uint32_t kDiscontinuityFound = 26486;
constexpr uint32_t kNoDiscontinuity = 26487;

constexpr const char* kSavingTitle = "Saving trace data";
constexpr const char* kTraceHelp = "QVW_DBU_WND_TRACE";
constexpr const char* kExtraTraceHelp = "QVW_DBU_WND_TRACE_EXTRA";
constexpr const char* kFunctionTraceHelp = "QVW_DBU_WND_FUNCTION_TRACE";
constexpr const char* kFindHelp = "QVW_DBU_WND_FIND_IN_TRACE";
constexpr const char* kFindDialogHelp = "QVW_DBU_DLG_FIND_IN_TRACE";
// The name TraceFindDialogHelper passes to its dialog helper base.
constexpr const char* kFindDialogName = "TRACE_FIND_DIALOG";
constexpr const char* kExpressionsWindow = "TRACEEXPRESSIONS";
constexpr const char* kFunctionTrace2Help = "QVW_DBU_WND_FUNCTION_TRACE2";
// These three names also appear in kTraceWindowSpecs in the factories, so a change here has to be
// made there as well.
constexpr const char* kSlidingTraceWindow = "SlidingTraceWindow";
constexpr const char* kSlidingFunctionTraceWindow = "Sliding-Function-Trace";
constexpr const char* kSlidingFindWindow = "Find-In-Sliding-Trace";
} // namespace TraceWindowText
