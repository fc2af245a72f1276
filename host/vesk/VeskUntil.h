#pragma once
// Waiting in a script for what a run brings about, not for a stretch of time:
//
// until EXPRESSION LIMIT: until the C expression, read through the driver while the target runs,
// is true (not 0); a halt before it holds fails the wait, since nothing changes it any more. A read
// that fails while the target runs is tried again; one that still fails at the limit, or once the
// target has halted, fails the wait with its reason.
// until log LOG COUNT LIMIT: until the log (as `logs list` names it) holds COUNT entries or more.
// until rows WINDOW COUNT LIMIT: until the open list window lists COUNT rows or more.
// A log that is not there, or a window that is not open, fails the wait at once.
// until terminal COUNT LIMIT: until the target's terminal output has shown COUNT lines or more.
//
// A machine busy with other work makes such a wait longer, never wrong: LIMIT is there for a wait
// that would never end.
#include <cstdint>
#include <string>
#include <vector>

struct UxHostDoor;
struct VeskCommand;

// The words of an until command, its name first. The expression goes into `out.expression`, the
// form ("expression", "log", "rows" or "terminal") into `out.operation`, the log's or window's name into
// `out.window`, the count into `out.count`, the limit into `out.limit` and as written into
// `out.arguments`.
bool VeskParseUntil(const std::vector<std::string>& words, VeskCommand& out, std::string& error);

// How many entries the log of a "log" form holds, or rows the window of a "rows" form lists, now;
// false with `error` while there is no such log, or the window is not open.
bool VeskUntilCount(const UxHostDoor* door, const VeskCommand& command, uint64_t& count, std::string& error);

// Why a session of the host mode (a number of UxUsingMode) and the driver options given can show
// no terminal text at all, in words for a failed wait; empty when it can. The driver reads the
// target's text over SWO, which it starts only in the automated-test mode and behind a graphical
// user interface, and only over SWD.
std::string VeskWhyNoTerminalText(int32_t usingMode, const std::vector<std::string>& driverOptions);
