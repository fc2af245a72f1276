#pragma once
// The ids of the profiling and code-coverage texts in the language module.
#include <cstdint>

namespace ProfilingText
{
// The root of the calls profile: the time outside every known function.
constexpr uint32_t kRootName = 25720;
// The flat profile's fixed rows: PCs outside every function, and the row that never counts.
constexpr uint32_t kOtherRow = 25732;
constexpr uint32_t kSecondFixedRow = 25883;
// The instruction counts' requests for their source: trace, or PC sampling.
constexpr uint32_t kTraceForInstructionCounts = 25824;
constexpr uint32_t kSamplingForInstructionCounts = 25825;
// The code-coverage session file's dialogs and their failures (%1% the path).
constexpr uint32_t kCoverageFileFilter = 25708;
constexpr uint32_t kCoverageSaveTitle = 25709;
constexpr uint32_t kCoverageLoadTitle = 25710;
constexpr uint32_t kCoverageCannotWrite = 26028;
constexpr uint32_t kCoverageCannotRead = 26029;
// The profiling sources' feature clients and the PC-sampling feature.
constexpr uint32_t kSamplingForProfiling = 25826;
constexpr uint32_t kTraceForProfiling = 25827;
constexpr uint32_t kPcSamplingFeature = 25830;
// The instruction-count clients of the coverage and instruction-profiling channels.
constexpr uint32_t kCountsForCoverage = 25828;
constexpr uint32_t kCountsForProfiling = 25829;
// Column titles of the calls and flat profiles.
constexpr uint32_t kFunctionColumn = 25741;
constexpr uint32_t kCallsColumn = 25742;
constexpr uint32_t kFlatTimeColumn = 25743;
constexpr uint32_t kFlatPercentColumn = 25744;
constexpr uint32_t kAccumulatedTimeColumn = 25745;
constexpr uint32_t kAccumulatedPercentColumn = 25746;
constexpr uint32_t kSampleCountColumn = 25877;
constexpr uint32_t kSamplePercentColumn = 25878;
// The profiling window: its title, the profile file's and the filter file's dialogs.
constexpr uint32_t kWindowTitle = 25784;
constexpr uint32_t kProfileFileFilter = 25715;
constexpr uint32_t kProfileSaveTitle = 25731;
constexpr uint32_t kProfileCannotOpen = 25932;
constexpr uint32_t kFilterLoadTitle = 25916;
constexpr uint32_t kFilterSaveTitle = 25917;
constexpr uint32_t kFilterFileFilter = 25918;
} // namespace ProfilingText
