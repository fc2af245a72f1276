#pragma once
// The standard error stream of the platform layer. Whole texts are written under one lock so
// that reports from several threads never interleave; the host or a test may redirect it.
#include <iosfwd>
#include <string>

// Writes `text` as it stands to the current stream and flushes it.
void WinWriteStdErr(const std::string& text);
// Redirects the stream; nullptr restores the process's standard error.
void WinSetStdErrStream(std::ostream* stream);
