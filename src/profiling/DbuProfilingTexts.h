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
} // namespace ProfilingText
