#pragma once
// The framework's message box. There is no desktop here: each box is recorded with what it
// showed and answered with the answer set last, for the host or a test to read.
#include "norfra/UxDontAskMgr.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The framework's style flag that offers the don't-ask-again choice.
constexpr uint32_t kUxMessageBoxDontAskFlag = 0x04000000;

struct UxMessageBoxRecord
{
    std::string text;
    std::optional<std::string> caption; // none for the one-text form
    uint32_t style;
    std::optional<UxDontAskMgr::Category> category;
};

// Two-text form: a caption (or null) and a don't-ask category (or null). Answers the answer
// set last (1, OK, until one is set).
int UxMessageBox(const char* text, const char* caption, uint32_t style,
                 const UxDontAskMgr::Category* category);
// One-text form: the framework's own caption.
int UxMessageBox(const char* text, uint32_t style, const UxDontAskMgr::Category* category);

// The boxes shown so far, oldest first.
std::vector<UxMessageBoxRecord> UxRecordedMessageBoxes();
// The answer every following box gives.
void UxSetMessageBoxAnswer(int answer);
// The answers of the next boxes, one each in order; after them the answer set last again.
void UxQueueMessageBoxAnswers(const std::vector<int>& answers);
// The person at the host's boxes: while one is set, it is shown each box (after the box is
// recorded) and its answer is the box's; null removes it. It is called on the thread that shows
// the box, without any of the recorder's locks held.
using UxMessageBoxUser = std::function<int(const UxMessageBoxRecord& box)>;
void UxSetMessageBoxUser(UxMessageBoxUser user);
