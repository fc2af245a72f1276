#include "norfra/UxGenerateMiniDumpReport.h"

#include "win/WinDebugOutput.h"

#include <mutex>

namespace
{

struct DumpRecorder
{
    std::mutex mutex;
    std::vector<std::string> reasons;
};

DumpRecorder& Dumps()
{
    static DumpRecorder recorder;
    return recorder;
}

} // namespace

void UxGenerateMiniDumpReport(const char* reason)
{
    const std::string text = reason ? reason : "";
    {
        auto& recorder = Dumps();
        std::lock_guard<std::mutex> lock(recorder.mutex);
        recorder.reasons.push_back(text);
    }
    OutputDebugStringA(
        ("Mini-dump report requested" + (text.empty() ? std::string() : ": " + text) + "\n").c_str());
}

std::vector<std::string> UxRecordedMiniDumpReports()
{
    auto& recorder = Dumps();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    return recorder.reasons;
}
