#pragma once
// The framework's mini-dump report, asked for when the library meets a state it cannot
// explain. No dump file is written here: each request is recorded with its reason and noted
// on the debug output channel.
#include <string>
#include <vector>

void UxGenerateMiniDumpReport(const char* reason = nullptr);

// The reasons of the reports requested so far, oldest first ("" where none was given).
std::vector<std::string> UxRecordedMiniDumpReports();
