#include "runtime/DbuProgressBars.h"

#include "runtime/ResString.h"

#include "norfra/UxProgressBar.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace
{

// Process-wide and unguarded: used inside the driver's entries, which are serialised.
struct ProgressSlots
{
    std::unique_ptr<UxProgressBar> downloadBar;
    std::unique_ptr<UxProgressBar> traceSaveBar;
    bool traceCancelAnswer = false;
};

ProgressSlots& Slots()
{
    static ProgressSlots slots;
    return slots;
}

void CloseBar(std::unique_ptr<UxProgressBar>& bar)
{
    if (!bar)
        return;
    bar->Set(100);
    bar.reset();
}

} // namespace

int32_t ProgressPercent(int64_t done, int64_t total)
{
    // 64-bit: a byte count above 21 MB times 100 no longer fits 32 bits.
    if (total <= 0)
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(done * 100 / total, 0, 100));
}

void OpenDriverProgress(const std::string& title, const std::string& message)
{
    // Replacing a bar that is still open closes it rather than losing it.
    auto& bar = Slots().downloadBar;
    bar.reset();
    bar = std::make_unique<UxProgressBar>(title, message, 0, 100, 0, 1, false, false);
}

void OpenDriverProgressRes(const std::string& title, uint32_t messageId)
{
    OpenDriverProgress(title, LoadStr(messageId));
}

void OpenDriverProgressRes2(uint32_t titleId, uint32_t messageId)
{
    OpenDriverProgress(LoadStr(titleId), LoadStr(messageId));
}

void SetDriverProgressMessage(const void*, const std::string& message)
{
    if (auto& bar = Slots().downloadBar)
        bar->SetMessage(message);
}

void SetDriverProgressMessageRes(const void* unused, uint32_t messageId)
{
    if (Slots().downloadBar)
        SetDriverProgressMessage(unused, LoadStr(messageId));
}

void SetDriverProgressMessageRes2(uint32_t, uint32_t messageId)
{
    if (Slots().downloadBar)
        SetDriverProgressMessage(nullptr, LoadStr(messageId));
}

void SetDriverProgress(int32_t done, int32_t total)
{
    if (auto& bar = Slots().downloadBar)
        bar->Set(ProgressPercent(done, total));
}

void CloseDriverProgress()
{
    CloseBar(Slots().downloadBar);
}

void OpenTraceProgress(const void*, const std::string& title, const std::string& message)
{
    auto& slots = Slots();
    slots.traceCancelAnswer = false;
    slots.traceSaveBar.reset();
    slots.traceSaveBar = std::make_unique<UxProgressBar>(title, message, 0, 100, 0, 1, true, false);
}

void SetTraceProgressMessage(const std::string& message)
{
    if (auto& bar = Slots().traceSaveBar)
        bar->SetMessage(message);
}

bool SetTraceProgress(int32_t done, int32_t total)
{
    auto& slots = Slots();
    if (!slots.traceSaveBar)
        return slots.traceCancelAnswer;
    slots.traceCancelAnswer = slots.traceSaveBar->Set(ProgressPercent(done, total));
    return slots.traceCancelAnswer;
}

bool TraceProgressCancelled()
{
    return Slots().traceCancelAnswer;
}

void CloseTraceProgress()
{
    CloseBar(Slots().traceSaveBar);
}

int32_t ScaledFileSize(const std::string& fileName)
{
    struct stat status
    {
    };
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const int64_t scaled =
        static_cast<int64_t>(status.st_size) / 4 * 3 + static_cast<int64_t>(status.st_size) % 4 * 3 / 4;
    return static_cast<int32_t>(std::min<int64_t>(scaled, std::numeric_limits<int32_t>::max()));
}
