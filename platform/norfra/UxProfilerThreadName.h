#pragma once
// Names the calling thread for profilers and debuggers.

// The system keeps at most 15 bytes of a thread's name; longer names are cut at that length
// (at a character boundary of the UTF-8 text).
void UxSetProfilerThreadName(const char* name);
