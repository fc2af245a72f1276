#pragma once
// The flash loader's commands for its host: "flash.board" (a board file's passes and the flash
// layout of each device they name, as text) and "flash.selftest" (the planner's self test with
// the count given as text; the answer holds the totals and where the trace file went) and
// "flash.download" (a board file and an application, on two lines: the application programmed
// through the board's passes; the answer holds what the manager reported).
#include <string>

void InstallFlashHostCommands();

// What the commands answer: 0 with the text, or 1 with the message of what went wrong.
int FlashBoardDescription(const std::string& path, std::string& answer);
int FlashSelfTestReport(const std::string& countText, std::string& answer);
int FlashDownloadReport(const std::string& argument, std::string& answer);
