#pragma once
// The trace pipeline's texts: ids of the language module's texts, and the fixed texts of the
// host log.
#include <cstdint>

namespace TraceText
{
// The function-trace text of a code item without a function symbol.
constexpr uint32_t kNoFunction = 25671;
// Progress titles: feeding code coverage from trace; clearing a trace store.
constexpr uint32_t kCoverageTitle = 25707;
constexpr uint32_t kClearingTitle = 25982;

constexpr const char* kDataLost = "Internal error. Trace data lost.";
constexpr const char* kNoProviderReport = "Trace report: No trace provider.\n";
constexpr const char* kNoProviderPcs = "Trace Get PCs: No trace provider.\n";
} // namespace TraceText
