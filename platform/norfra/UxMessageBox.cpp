/*
 * Records each message box in a process-wide recorder under one mutex and chooses its answer: a
 * set user answers first, otherwise the next queued answer, otherwise the standing answer.
 */
#include "norfra/UxMessageBox.h"

#include <deque>
#include <mutex>

namespace
{

struct BoxRecorder
{
    std::mutex mutex;
    std::vector<UxMessageBoxRecord> shown;
    std::deque<int> queued;
    // Given when no user is set and the queue is empty.
    int answer = 1;
    UxMessageBoxUser user;
};

BoxRecorder& Boxes()
{
    static BoxRecorder recorder;
    return recorder;
}

int Record(UxMessageBoxRecord record)
{
    auto& recorder = Boxes();
    std::unique_lock<std::mutex> lock(recorder.mutex);
    // Recorded before any user is asked, so boxes the user shows itself appear after this one.
    recorder.shown.push_back(record);
    if (UxMessageBoxUser user = recorder.user)
    {
        // The user may take its time or show boxes of its own.
        lock.unlock();
        return user(record);
    }
    // While a user is set the queue is left untouched; queued answers wait until the user is
    // removed.
    if (recorder.queued.empty())
        return recorder.answer;
    const int answer = recorder.queued.front();
    recorder.queued.pop_front();
    return answer;
}

// Copies the category, so the record does not depend on the caller's object.
std::optional<UxDontAskMgr::Category> CopyOf(const UxDontAskMgr::Category* category)
{
    if (!category)
        return std::nullopt;
    return *category;
}

} // namespace

int UxMessageBox(const char* text, const char* caption, uint32_t style,
                 const UxDontAskMgr::Category* category)
{
    std::optional<std::string> shownCaption;
    if (caption)
        shownCaption = caption;
    return Record({text ? text : "", shownCaption, style, CopyOf(category)});
}

int UxMessageBox(const char* text, uint32_t style, const UxDontAskMgr::Category* category)
{
    return Record({text ? text : "", std::nullopt, style, CopyOf(category)});
}

std::vector<UxMessageBoxRecord> UxRecordedMessageBoxes()
{
    auto& recorder = Boxes();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    return recorder.shown;
}

void UxSetMessageBoxAnswer(int answer)
{
    auto& recorder = Boxes();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.answer = answer;
}

void UxQueueMessageBoxAnswers(const std::vector<int>& answers)
{
    auto& recorder = Boxes();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    // Appends, so answers queued earlier are still given first.
    recorder.queued.insert(recorder.queued.end(), answers.begin(), answers.end());
}

void UxSetMessageBoxUser(UxMessageBoxUser user)
{
    auto& recorder = Boxes();
    std::lock_guard<std::mutex> lock(recorder.mutex);
    recorder.user = std::move(user);
}
