#pragma once
// Work a library does on its own threads whose results the user sees in windows (a trace being
// decoded after a stop). A host that shows a window as the user would find it once that work
// is done waits for it here, with the user-interface queue running meanwhile.

// A question that answers true while such work is under way; null: there is none.
using UxBackgroundWorkProbe = bool (*)();
void UxSetBackgroundWorkProbe(UxBackgroundWorkProbe probe);
// The probe in force, so that a later installation can ask it as well as its own.
UxBackgroundWorkProbe UxGetBackgroundWorkProbe();

// Pumps the user-interface queue until the probe answers false (then pumps once more, so the
// windows take what the work posted last). False when the work is still under way after
// `limitMs`.
bool UxWaitForBackgroundWork(unsigned limitMs);
