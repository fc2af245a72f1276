#pragma once
// The driver's list windows and data channels as a script sees them.
//
// window list | open NAME | print NAME | close NAME | menu NAME [ENTRY] | save NAME PATH |
// edit NAME ROW COLUMN TEXT: the
// list windows the driver registered (trace, breakpoints, profiling, ...), listed with the window
// ids the driver gave them, shown as the user finds them once the library's background work is
// done; open asks the driver to show the window its own way, which it does on the host's next
// idle turn; menu without an entry lists the window's context menu with each entry's state, with
// one runs that entry; edit types a text into a cell, as a user edits it in place (a window
// refuses a text it does not take).
//
// answer ok|cancel|yes|no|abort|retry|ignore: vesk is the person at the driver's message boxes;
// each box is printed as a "message:" line with the button it got: the one the script chose for
// it, else its default (the one Enter presses). A chosen button the box lacks fails the script.
//
// dialog CONTROL=VALUE ... ok|cancel: vesk is the person at the driver's modal dialogs too; each
// dialog takes the next queued script (none: it is cancelled) and is printed as a "dialog:" line
// with how it ended. A dialog that ends otherwise than its script asked fails the script.
//
// channel NAME enable | read ADDRESS COUNT | clear: the data channels the driver offers the
// host by name (the code coverage's executed flags, the instruction profile's counts).
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct DkDriverFunctions;
struct UxHostDoor;
struct VeskCommand;

// The words of a window or channel command, its name first.
bool VeskParseWindow(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
bool VeskParseChannel(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// --var NAME=VALUE
bool VeskParseVariable(const std::string& text, std::string& name, std::string& value, std::string& error);
// Splits vesk's --setting SECTION/KEY=VALUE: a value the project's debug settings hold from an
// earlier session; section and key are not empty, and the key holds no "/".
bool VeskParseSetting(const std::string& text, std::string& section, std::string& key, std::string& value,
                      std::string& error);

bool VeskParseAnswer(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// Makes vesk the person at the library's message boxes, printing each box to `out`; a null `out`
// takes vesk away from them (the library's boxes then answer as the framework's do alone).
void VeskAnswerMessageBoxes(const UxHostDoor* door, std::ostream* out);
// The button the driver's next message box gets; a box without it gets its default button, and
// the script fails.
void VeskQueueMessageAnswer(const VeskCommand& command);

// dialog CONTROL=VALUE ... ok|cancel: the script of actions goes into `out.path`, one a line.
bool VeskParseDialog(const std::vector<std::string>& words, VeskCommand& out, std::string& error);
// Makes vesk the person at the library's modal dialogs, printing how each ended to `out`; a null
// `out` takes vesk away (the library's modal dialogs are then cancelled at once).
void VeskActInDialogs(const UxHostDoor* door, std::ostream* out);
// What vesk does in the driver's next modal dialog.
void VeskQueueDialogScript(const VeskCommand& command);
// Why the person at the library's dialogs and message boxes could not do what the script said
// since the last look (a dialog that ended with Cancel for OK, an action the dialog could not
// take, a button the box does not have); false when it did all.
bool VeskTakeUserFailure(std::string& reason);

// Runs a window command through the library's door; false with `error` when it fails.
bool VeskWindowCommand(const UxHostDoor* door, const VeskCommand& command,
                       std::chrono::milliseconds workLimit, std::ostream& out, std::string& error);
// Runs a channel command through the driver's entries.
bool VeskChannelCommand(const DkDriverFunctions& table, const VeskCommand& command, std::ostream& out,
                        std::string& error);
