#pragma once
// The user-interface queue. Worker threads never touch a window or list model: they post a
// chore here, and the thread that plays the user-interface thread (the host's UI thread, or a
// test) runs the chores by pumping the queue.
#include <cstddef>
#include <functional>

// Appends a chore; callable from any thread.
void UxPostToUiThread(std::function<void()> chore);
// Runs every chore queued so far, oldest first, including chores those chores post; answers
// how many ran. Chores posted while pumping run in the same pump. Then, the queue empty, the
// idle chores run (UxIdleChore.h).
size_t UxPumpUiQueue();
// Blocks until at least one chore is queued or `timeoutMs` passes; answers whether one is.
bool UxWaitForUiChore(unsigned timeoutMs);
// Number of chores waiting.
size_t UxPendingUiChores();
// Whether the calling thread plays the user-interface thread: the one that pumps the queue (any
// thread until one has). Windows and list models assert it in their operations.
bool UxIsUiThread();
