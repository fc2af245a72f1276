/*
 * Records each dialog call the service receives and answers it from a queue of scripted answers
 * for its kind, oldest first. Each call records itself and then takes its answer, under the same
 * mutex. When the queue is empty, a message box or named dialog answers Cancel and a file dialog
 * returns false.
 */
#include "veskservices/VksDialogService.h"

namespace
{
// The driver's Cancel code, answered when no message-box or dialog answer is queued.
constexpr int kVksCancelAnswer = 1;
} // namespace

void VksDialogService::Record(Call call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
}

int VksDialogService::OpenMsgBox(const VksFrontendService* frontend, const char* text, const char* caption,
                                 int icon, int kind, const UxDontAskMgr::Category*)
{
    // A null text is recorded as empty. A null caption leaves caption unset, so a missing caption
    // stays distinct from an empty one. The category is neither recorded nor read.
    Call call{"OpenMsgBox", frontend, text ? text : "", std::nullopt, icon, kind, {}, {}, {}, {}};
    if (caption)
        call.caption = caption;
    // Recorded before the lock below is taken, because Record locks the same non-recursive mutex
    // itself.
    Record(std::move(call));
    std::lock_guard<std::mutex> lock(mutex_);
    if (boxAnswers_.empty())
        return kVksCancelAnswer;
    const int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
}

int VksDialogService::InvokeDialog(const VksFrontendService* frontend, const std::string& dialogId,
                                   UxPropertyTree& tree)
{
    Record({"InvokeDialog", frontend, dialogId, std::nullopt, 0, 0, {}, {}, {}, {}});
    // Starts as Cancel with no edits, so when the queue is empty the tree is left untouched.
    DialogAnswer answer{kVksCancelAnswer, {}};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dialogAnswers_.empty())
        {
            answer = std::move(dialogAnswers_.front());
            dialogAnswers_.pop_front();
        }
    }
    // The edits are written into the caller's tree after the lock is released. For example, edits
    // {"name": "a"} puts "a" under "name".
    for (const auto& [key, value] : answer.edits)
        tree.Put(key, value);
    return answer.answer;
}

bool VksDialogService::FileOpenDialog(const VksFrontendService* frontend, const std::string& title,
                                      int operation, int flags, const std::string& startPath,
                                      const std::string& filter, std::string& result)
{
    Record({"FileOpenDialog", frontend, title, std::nullopt, operation, flags, startPath, filter, {}, {}});
    const std::optional<std::string> chosen = NextFileAnswer();
    // Both an empty queue and a queued std::nullopt end here: the dialog reports a cancel and
    // result is left unchanged.
    if (!chosen)
        return false;
    result = *chosen;
    return true;
}

bool VksDialogService::FileSaveDialog(const VksFrontendService* frontend, const std::string& title,
                                      const std::string& fileName, const std::string& extension,
                                      const std::string& directory, const std::string& filter,
                                      std::string& result)
{
    Record({"FileSaveDialog", frontend, title, std::nullopt, 0, 0, directory, filter, fileName, extension});
    const std::optional<std::string> chosen = NextFileAnswer();
    if (!chosen)
        return false;
    result = *chosen;
    return true;
}

void VksDialogService::DisplayView(const VksFrontendService* frontend, const std::string& viewId)
{
    Record({"DisplayView", frontend, viewId, std::nullopt, 0, 0, {}, {}, {}, {}});
}

void VksDialogService::QueueMessageBoxAnswer(int answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    boxAnswers_.push_back(answer);
}

void VksDialogService::QueueDialogAnswer(DialogAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    dialogAnswers_.push_back(std::move(answer));
}

void VksDialogService::QueueFileAnswer(std::optional<std::string> path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fileAnswers_.push_back(std::move(path));
}

std::optional<std::string> VksDialogService::NextFileAnswer()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fileAnswers_.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return answer;
}

std::vector<VksDialogService::Call> VksDialogService::Calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies under the lock, so the caller gets a snapshot that later calls do not change.
    return calls_;
}
