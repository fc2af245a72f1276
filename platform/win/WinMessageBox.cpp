#include "win/WinMessageBox.h"

#include <mutex>

namespace
{

struct BoxRecorder
{
    std::mutex mutex;
    std::vector<WinMessageBoxRecord> shown;
    int answer = IDOK;
};

BoxRecorder& Recorder()
{
    static BoxRecorder recorder;
    return recorder;
}

} // namespace

int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t style)
{
    auto& recorder = Recorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.shown.push_back({owner != nullptr, text ? text : "", caption ? caption : "", style});
    return recorder.answer;
}

std::vector<WinMessageBoxRecord> WinRecordedMessageBoxes()
{
    auto& recorder = Recorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    return recorder.shown;
}

void WinSetMessageBoxAnswer(int answer)
{
    auto& recorder = Recorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.answer = answer;
}
