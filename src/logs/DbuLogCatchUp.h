#pragma once
// Waits for what the target had sent by a moment to reach the logs, not for the target to fall
// silent: first every trace provider decodes the buffers it had been handed when the wait began,
// then every log keeper converts the fragments it had been handed once those were decoded (the
// decoders' records among them, and what the samplers handed over directly). Whatever arrives
// meanwhile is left to come after, so a target that sends without pause holds no one up.
#include <chrono>
#include <functional>

// Runs `between` each time it finds the work not yet done (a host pumps its user-interface queue
// there, a driver thread rests). False when it was not done within `limit`.
bool DbuCatchUpWithCapture(std::chrono::milliseconds limit, const std::function<void()>& between);

// The same on a driver thread: rests a millisecond between looks.
bool DbuCatchUpWithCapture(std::chrono::milliseconds limit);
