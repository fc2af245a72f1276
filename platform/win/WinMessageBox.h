#pragma once
// Message boxes of the platform layer. There is no desktop here: a box is recorded, answered
// with the answer set last, and a test or the host reads what was shown.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WinWindow;
using HWND = WinWindow*;

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct WinMessageBoxRecord
{
    bool hasOwner;
    std::string text;
    std::string caption;
    uint32_t style;
};

// Records the box and answers the current answer (IDOK until one is set).
int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t style);

// The boxes shown so far, oldest first.
std::vector<WinMessageBoxRecord> WinRecordedMessageBoxes();
// The answer every following box gives.
void WinSetMessageBoxAnswer(int answer);
// The person at the desktop: while one is set, it is shown each box (after the box is recorded)
// and its answer is the box's; null removes it. Called on the thread that shows the box, without
// the recorder's lock held.
using WinMessageBoxUser = std::function<int(const WinMessageBoxRecord& box)>;
void WinSetMessageBoxUser(WinMessageBoxUser user);
