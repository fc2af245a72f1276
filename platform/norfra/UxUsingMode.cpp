#include "norfra/UxUsingMode.h"

#include <atomic>

namespace
{
std::atomic<UxUsingMode> currentMode{UxUsingMode::kBatch};
}

void UxSetUsingMode(UxUsingMode mode)
{
    currentMode = mode;
}

UxUsingMode UxGetUsingMode()
{
    return currentMode;
}

bool UxUsingModeIsInteractive()
{
    return currentMode == UxUsingMode::kInteractive;
}

bool UxUsingModeIsTesting()
{
    return currentMode == UxUsingMode::kTesting;
}

bool UxUsingModeIsVT()
{
    return currentMode == UxUsingMode::kIde;
}

bool UxUsingModeIsGUI()
{
    return currentMode == UxUsingMode::kIde;
}
