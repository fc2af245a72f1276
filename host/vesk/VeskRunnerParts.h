#pragma once
// What the files of VeskRunner's command families share, and nothing outside host/vesk uses.
#include <chrono>
#include <cstdint>
#include <string>

class ImImage;
class VeskSession;
struct UxHostDoor;

namespace VeskRunnerParts
{

// How long a command waits for the library's background work (decoding a fetched trace).
inline constexpr std::chrono::milliseconds kBackgroundWorkLimit = std::chrono::seconds(120);

std::string Hex(uint64_t value, int digits = 8);
std::string Seconds(std::chrono::milliseconds limit);
// Why an expression has no value, as the user reads it, given the program it was read in (null
// before any is loaded).
std::string ExpressionFailure(const ImImage* image, const std::string& error);
// The door of the session's library into its framework; null when it has none.
const UxHostDoor* DoorOf(VeskSession& session);

} // namespace VeskRunnerParts
