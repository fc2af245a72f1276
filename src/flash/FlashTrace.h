#pragma once
// The flash trace log: a detailed text file per pass, written when the project's folder holds a
// file "flash0.trace". Files are written by their full path in the project's folder ("$PROJ_DIR$",
// or the current directory when that does not expand); the process's current directory is never
// changed. The switch and the stream are process-wide and used from the one thread that runs passes.
#include <ostream>
#include <string>
#include <vector>

struct FlashTransaction;

bool FlashTraceOn();
void SetFlashTraceOn(bool on);

// The folder trace files go to, as an absolute path.
std::string FlashTraceFolder();
// The full path of trace file `number` ("flash<number>.trace").
std::string FlashTracePath(int number);
// Whether "flash0.trace" exists in the trace folder.
bool TraceSwitchFromProject();

// Opens trace file `number` afresh and writes its first line ("File generated " and the local
// time); a file open before is closed first.
void OpenFlashTrace(int number);
// Writes the last line and closes the file; nothing when no file is open.
void CloseFlashTrace();
// The open trace file; a stream that keeps nothing while none is open. Its number base stays as
// the last line left it.
std::ostream& FlashTrace();

void TraceTransactionList(const std::vector<FlashTransaction>& transactions);
