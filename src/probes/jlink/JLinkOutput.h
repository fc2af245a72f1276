#pragma once
// The output handlers the probe driver installs in the J-Link library: its log, its warnings and
// its errors. The library may call them from threads of its own, and from inside its functions,
// where nothing may be thrown and the host must not be reached. So a handler only writes the text
// to the debugger output and queues it, under a lock; the driver hands the queue on from its own
// thread once the library has returned (JLinkLibrary::Call): lines to the host's log, and an
// error as the driver's error, or, in interactive use, as the question whether to go on.
#include <string>

// The handlers; each takes one zero-terminated text and never throws.
void JLinkLogOut(const char* text) noexcept;
void JLinkWarnOut(const char* text) noexcept;
void JLinkErrorOut(const char* text) noexcept;

// Hands on everything queued, in the order it came: log lines as they are, warnings as
// "Warning: " and the text, then the first error the library reported (RaiseJLinkError); the
// texts of further errors of the same batch go to the host log.
void DeliverJLinkOutput();
// The same, but errors are only logged: for the calls that close the session.
void LogJLinkOutput();

// A library error, on the driver's thread: outside interactive use it is raised as the driver's
// error exception with the library's text; in interactive use the user is asked first
// (ShowProbeErrorPrompt).
void RaiseJLinkError(const std::string& text);
// Shows the library's error text and asks whether to end the operation; any answer but No
// raises the text as the driver's error.
void ShowProbeErrorPrompt(const std::string& text);
// A question with the driver's title, the error icon and the buttons Yes and No: IDYES or IDNO.
// Only the IDE shows it; in any other use the answer is IDCANCEL, neither Yes nor No.
int AskProbeQuestion(const std::string& text);
