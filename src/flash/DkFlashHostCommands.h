#pragma once
// The flash loader's commands for its host: "flash.board" (a board file's passes and the flash
// layout of each device they name, as text) and "flash.selftest" (the planner's self test with
// the count given as text; the answer holds the totals and where the trace file went), and those
// that run the board's flash loaders on the target, each given the board file on its first line:
// "flash.download" (then the application: programmed through the board's passes), "flash.erase"
// (then the numbers of the passes to erase, from 1, a line each; none: every pass), "flash.trial"
// (then a pass number: the pass's loader is only initialised, and answers its flash layout) and
// "flash.blankcheck" (then a pass number and a fill byte: whether the pass's flash, as its loader
// lays it out, holds only that byte). Their answers hold what the manager reported. The host's
// question "flash.abort" (UxSetHostQuery), asked while a loader runs or the self test plans,
// aborts the run or the test when it answers true.
#include <string>

void InstallFlashHostCommands();

// What "flash.selftest" answers when the user aborted it before it was through, no plan failed.
constexpr int kFlashSelfTestAborted = -4;

// What the commands answer: 0 with the text, or 1 with the message of what went wrong (the self
// test also kFlashSelfTestAborted).
int FlashBoardDescription(const std::string& path, std::string& answer);
int FlashSelfTestReport(const std::string& countText, std::string& answer);
int FlashDownloadReport(const std::string& argument, std::string& answer);
int FlashEraseReport(const std::string& argument, std::string& answer);
int FlashTrialReport(const std::string& argument, std::string& answer);
int FlashBlankCheckReport(const std::string& argument, std::string& answer);
