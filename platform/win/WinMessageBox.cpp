/*
 * Keeps one process-wide recorder. Each box is appended under its mutex, then answered either by
 * the installed user callback, which is called after the lock is released, or by the stored
 * answer, which starts as IDOK.
 */
#include "win/WinMessageBox.h"

#include <mutex>

namespace
{

struct BoxRecorder
{
    std::mutex mutex;
    std::vector<WinMessageBoxRecord> shown;
    int answer = IDOK;
    WinMessageBoxUser user;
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
    std::unique_lock<std::mutex> lock(recorder.mutex);
    // A null text or caption is recorded as an empty string, and of the owner only whether one
    // exists is kept.
    const WinMessageBoxRecord box{owner != nullptr, text ? text : "", caption ? caption : "", style};
    recorder.shown.push_back(box);
    // The callback is copied into a local, so it survives WinSetMessageBoxUser replacing it while
    // the lock is released.
    if (WinMessageBoxUser user = recorder.user)
    {
        // The user may take its time or show boxes of its own.
        lock.unlock();
        return user(box);
    }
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

void WinSetMessageBoxUser(WinMessageBoxUser user)
{
    auto& recorder = Recorder();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.user = std::move(user);
}
