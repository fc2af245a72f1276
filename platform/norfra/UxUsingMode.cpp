/*
 * Keeps the using mode in one atomic and answers each trait question by looking the current mode
 * up in a fixed table. Nothing is cached, so the next question after a mode change sees the new
 * mode.
 */
#include "norfra/UxUsingMode.h"

#include <atomic>
#include <cstddef>

namespace
{

struct ModeTraits
{
    UxUsingMode mode;
    bool interactive;
    bool testing;
    bool vt;
    bool gui;
    bool eclipse;
};

// One row per mode. VT is set for IDE and IDEAndFrontend, and eclipse for Eclipse and
// IDEAndFrontend.
constexpr ModeTraits kModeTraits[] = {
    {UxUsingMode::Batch, false, false, false, false, false},
    {UxUsingMode::Interactive, true, false, false, false, false},
    {UxUsingMode::Testing, false, true, false, false, false},
    {UxUsingMode::IDE, true, false, true, true, false},
    {UxUsingMode::Eclipse, true, false, false, true, true},
    {UxUsingMode::IDEAndFrontend, true, false, true, true, true},
};

std::atomic<UxUsingMode> currentMode{UxUsingMode::Batch};

const ModeTraits& Traits()
{
    const UxUsingMode mode = currentMode.load();
    for (const auto& traits : kModeTraits)
        if (traits.mode == mode)
            return traits;
    // A mode with no row, such as a value cast into the enum, falls back to the Batch row, where
    // every trait is false.
    return kModeTraits[0];
}

} // namespace

UxUsingMode UxGetUsingMode()
{
    return currentMode.load();
}
void UxSetUsingMode(UxUsingMode mode)
{
    currentMode.store(mode);
}

bool UxUsingModeIsInteractive()
{
    return Traits().interactive;
}
bool UxUsingModeIsTesting()
{
    return Traits().testing;
}
bool UxUsingModeIsVT()
{
    return Traits().vt;
}
bool UxUsingModeIsGUI()
{
    return Traits().gui;
}
bool UxUsingModeIsEclipse()
{
    return Traits().eclipse;
}
