#pragma once
// The driver's two progress-bar slots: the download bar (downloads and large memory writes)
// and the trace-save bar, whose answer tells the saver to stop. Open and close in pairs; a
// set, message or close on an empty slot does nothing.
#include <cstdint>
#include <string>

void OpenDriverProgress(const std::string& title, const std::string& message);
void OpenDriverProgressRes(const std::string& title, uint32_t messageId);
void OpenDriverProgressRes2(uint32_t titleId, uint32_t messageId);
void SetDriverProgressMessage(const void* unused, const std::string& message);
void SetDriverProgressMessageRes(const void* unused, uint32_t messageId);
// Changes the message only; the title stays.
void SetDriverProgressMessageRes2(uint32_t titleId, uint32_t messageId);
// Moves the download bar to done / total in percent (0 while the total is unknown, 0 or less).
void SetDriverProgress(int32_t done, int32_t total);
void CloseDriverProgress();

void OpenTraceProgress(const void* unused, const std::string& title, const std::string& message);
void SetTraceProgressMessage(const std::string& message);
// Moves the trace-save bar; answers (and remembers) whether the user asked to stop.
bool SetTraceProgress(int32_t done, int32_t total);
// The last answer of the trace-save bar since it was opened.
bool TraceProgressCancelled();
void CloseTraceProgress();

// Three quarters of the file's size in bytes (the download's bar total), at most INT32_MAX;
// -1 when the file cannot be examined.
int32_t ScaledFileSize(const std::string& fileName);

// done * 100 / total, in 0..100; 0 when the total is 0 or less.
int32_t ProgressPercent(int64_t done, int64_t total);
