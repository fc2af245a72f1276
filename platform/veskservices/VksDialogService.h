#pragma once
// The host's dialog service, registered under "com.zel.ide.common.dialogservice": message boxes,
// named dialogs, file dialogs and views that a front end apart from the host shows for the driver.
//
// The host debug protocol has no messages for these calls, so the service answers them in
// process: from the answers its host scripted (a front end's user, a test), each call recorded
// with what it asked. Answers: message boxes in the driver's answer codes (0 OK, 1 Cancel,
// 2 Yes, 3 No); a named dialog with its answer code after the script edited its tree in place.
#include "abi/DkService.h"
#include "norfra/UxDontAskMgr.h"
#include "norfra/UxPropertyTree.h"

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VksFrontendService;

class VksDialogService : public DkService
{
public:
    static constexpr const char* kServiceId = "com.zel.ide.common.dialogservice";

    // One call as the service received it.
    struct Call
    {
        std::string
            operation; // "OpenMsgBox", "InvokeDialog", "FileOpenDialog", "FileSaveDialog", "DisplayView"
        const VksFrontendService* frontend = nullptr;
        std::string name; // the box's text, the dialog or view id, the file dialog's title
        std::optional<std::string> caption;
        int32_t first = 0;  // icon, open operation
        int32_t second = 0; // kind, open flags
        std::string path;   // the file dialog's start path or directory
        std::string filter; // the file dialog's filter
        std::string fileName;
        std::string extension;
    };

    // A named dialog's scripted answer: its code, and the values the user left in its tree.
    struct DialogAnswer
    {
        int answer = 0;
        std::map<std::string, std::string> edits;
    };

    const char* GetServiceTypeId() const override { return kServiceId; }
    const char* GetProviderId() const override { return "com.zel.ide.common.dialogs"; }

    virtual int OpenMsgBox(const VksFrontendService* frontend, const char* text, const char* caption,
                           int icon, int kind, const UxDontAskMgr::Category* category);
    virtual int InvokeDialog(const VksFrontendService* frontend, const std::string& dialogId,
                             UxPropertyTree& tree);
    virtual bool FileOpenDialog(const VksFrontendService* frontend, const std::string& title, int operation,
                                int flags, const std::string& startPath, const std::string& filter,
                                std::string& result);
    virtual bool FileSaveDialog(const VksFrontendService* frontend, const std::string& title,
                                const std::string& fileName, const std::string& extension,
                                const std::string& directory, const std::string& filter, std::string& result);
    virtual void DisplayView(const VksFrontendService* frontend, const std::string& viewId);

    // The script: each call takes the next answer of its kind; without one a message box and a
    // dialog answer Cancel (1) and a file dialog is cancelled.
    void QueueMessageBoxAnswer(int answer);
    void QueueDialogAnswer(DialogAnswer answer);
    void QueueFileAnswer(std::optional<std::string> path);

    std::vector<Call> Calls() const;

private:
    void Record(Call call);
    std::optional<std::string> NextFileAnswer();

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::deque<int> boxAnswers_;
    std::deque<DialogAnswer> dialogAnswers_;
    std::deque<std::optional<std::string>> fileAnswers_;
};
