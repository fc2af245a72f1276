// Download of an application image: the host's writes between download begin and end are
// recorded in the image buffer, then written to the target in runs that never cross a 16 KB
// boundary and, when asked, read back and compared.
#include "driver/TdDownload.h"

#include "disasm/DbuInstrInfo.h"
#include "driver/TdApplicationDownload.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdEmuTargetInfo.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdHexText.h"
#include "driver/TdImageBuffer.h"
#include "driver/TdJTagDriver.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdJtagFacade.h"
#include "driver/TdResults.h"
#include "driver/TdSessionState.h"
#include "driver/TdSessionTexts.h"
#include "norfra/UxUsingMode.h"
#include "runtime/DbuMessages.h"
#include "runtime/DbuProgressBars.h"
#include "runtime/ResString.h"
#include "win/WinTicks.h"

#include <cstdio>
#include <vector>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;
constexpr uint64_t kAddressSpaceEnd = 0x100000000ull;

using TdHexText::Hex;

std::string Byte(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

bool DownloadFlag(const TdEmuTargetInfo& info)
{
    return info.downloadState[0];
}

bool Verifying(const TdEmuTargetInfo& info)
{
    return info.verifyAll || info.verifyBoundaries;
}

uint32_t ProgressMessage(const TdEmuTargetInfo& info)
{
    if (!DownloadFlag(info))
        return Verifying(info) ? TdSessionText::VerifyOnly : TdSessionText::NoDownload;
    return info.verifyAll ? TdSessionText::DownloadAndVerify : TdSessionText::DownloadOnly;
}

// Progress through the image: the write and the verification each count half of the bar when
// both run.
void AdvanceProgress(TdDownloadState& state, const TdEmuTargetInfo& info, uint32_t length, uint32_t written,
                     uint32_t& lastReported)
{
    state.progressPosition += info.verifyAll && DownloadFlag(info) ? length / 2 : length;
    if (written > lastReported + 0x3FFF)
    {
        if (state.downloadedBytes != 0)
            SetDriverProgress(static_cast<int32_t>(state.progressPosition),
                              static_cast<int32_t>(state.downloadedBytes));
        lastReported = written;
    }
}

// Walks the recorded image in runs inside one 16 KB window each, lowest address first.
template <typename Visit> void WalkImage(Visit&& visit)
{
    std::vector<uint8_t> run(kImageWindow);
    uint64_t cursor = 0;
    while (cursor < kAddressSpaceEnd)
    {
        const uint32_t window = kImageWindow - static_cast<uint32_t>(cursor % kImageWindow);
        const uint32_t length = NextImageRun(cursor, run.data(), cursor + window - 1, window);
        if (length == 0)
            continue; // the cursor is past the window now
        if (!visit(static_cast<uint32_t>(cursor), length, run.data()))
            return;
        cursor += length;
    }
}

// What the end of a download must undo whatever happens on the way.
class DownloadEnding
{
public:
    ~DownloadEnding()
    {
        TdDownloadState& state = DownloadState();
        if (state.imageBuffered)
        {
            state.imageBuffered = false;
            SetImageBufferMode(false, false, false);
            FreeImageBuffer();
        }
        SetDeferMessageBoxes(false);
        SetDeferLogMessages(false);
        ClearDownloadInProgress();
        if (UxUsingModeIsGUI())
            CloseDriverProgress();
    }
};

// The download's size and rate in the host's log; after an application download the next
// download's rate counts from now.
void LogStatistics(TdDownloadState& state, const TdEmuTargetInfo& info)
{
    uint32_t elapsed = GetTickCount() - state.startTicks;
    if (elapsed == 0)
        elapsed = 1;
    const float rate =
        static_cast<float>(state.downloadedBytes) * 1000.0f / 1024.0f / static_cast<float>(elapsed);
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "%.2f", static_cast<double>(rate));
    const uint32_t bytes = state.downloadedBytes;
    if (state.foreignImageSeen && !state.flashRun)
    {
        LogMessage(
            (ResFormat(Verifying(info) ? TdSessionText::ForeignVerified : TdSessionText::ForeignLoaded) %
             bytes % rateText)
                .Str());
        return;
    }
    if (DownloadFlag(info))
        LogMessage(
            (ResFormat(Verifying(info) ? TdSessionText::DownloadedVerified : TdSessionText::Downloaded) %
             bytes % rateText)
                .Str());
    else if (Verifying(info))
        LogMessage((ResFormat(TdSessionText::VerifiedOnly) % bytes % rateText).Str());
    else
        LogMessage((ResFormat(TdSessionText::NotDownloaded) % bytes).Str());
    state.startTicks = GetTickCount();
}

} // namespace

void WriteDownloadImage()
{
    TdDownloadState& state = DownloadState();
    const TdEmuTargetInfo& info = *TargetInfo();
    uint32_t written = 0;
    uint32_t lastReported = 0;
    WalkImage(
        [&](uint32_t start, uint32_t length, const uint8_t* data)
        {
            if (JtagWriteMemory(start, 0, length, data, nullptr) != 0)
            {
                // The rest of the image is not written: the target would hold a mix of two
                // programs, and the download fails.
                state.imageWriteFailed = true;
                ShowErrorMessage(
                    (ResFormat(TdSessionText::ImageWriteFailed) % Hex(start) % length).Str().c_str());
                return false;
            }
            written += length;
            AdvanceProgress(state, info, length, written, lastReported);
            return true;
        });
}

void VerifyDownloadImage()
{
    TdDownloadState& state = DownloadState();
    const TdEmuTargetInfo& info = *TargetInfo();
    uint32_t verified = 0;
    uint32_t lastReported = 0;
    WalkImage(
        [&](uint32_t start, uint32_t length, const uint8_t* data)
        {
            VerifyImageRange(length, start, data);
            verified += length;
            AdvanceProgress(state, info, length, verified, lastReported);
            return true;
        });
}

int16_t VerifyImageRange(uint32_t count, uint32_t address, const uint8_t* expected)
{
    std::vector<uint8_t> found(count);
    if (JtagReadMemory(address, 0, count, found.data(), nullptr) != 0)
    {
        // Bytes that could not be read are not known to differ: the range is reported as
        // unread, never as a list of made-up differences.
        ReportWarning(
            (ResFormat(TdSessionText::VerifyReadFailed) % Hex(address) % Hex(uint64_t(address) + count - 1))
                .Str());
        return 0;
    }
    int32_t& reported = DownloadState().verifyMismatches;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (found[i] == expected[i])
            continue;
        if (reported <= kVerifyMismatchesReported)
        {
            ReportWarning((ResFormat(TdSessionText::VerifyMismatch) % Hex(uint64_t(address) + i) %
                           Byte(found[i]) % Byte(expected[i]))
                              .Str());
            ++reported;
        }
        else if (reported == kVerifyMismatchesReported + 1)
        {
            ReportWarningRes(TdSessionText::VerifyTooManyDifferences);
            ++reported;
        }
    }
    return 0;
}

int16_t DbDownloadBegin(const char* imagePath)
{
    return RunGuardedEntry(
        *EntryGuardOfSlot(DkDrv_DownloadBegin),
        [imagePath](TdAccessLock&) -> int16_t
        {
            if (!SessionReached(TdSessionStage::SessionStarted, "DbDownloadBegin"))
                return kFailed;
            if (IsDownloadInProgress())
            {
                ShowErrorMessage((ResFormat(TdSessionText::EntryTwice) % "DbDownloadBegin").Str().c_str());
                return kFailed;
            }
            TdEmuTargetInfo& info = *TargetInfo();
            TdDownloadState& state = DownloadState();
            const std::string path = imagePath ? imagePath : "";
            info.SetImagePath(path);
            if (!state.applicationAnnounced.load())
            {
                state.flashRun = true;
                JtagSetTraceSuspended(true);
                state.foreignImageSeen = true;
                info.downloadState[0] = true;
            }
            else
            {
                state.flashRun = false;
                JtagSetTraceSuspended(false);
                if (state.firstApplicationDownloadPending)
                    info.downloadState[0] = state.foreignImageSeen ? false : !info.suppressDownload;
                else
                    info.downloadState[0] = true;
            }
            if (!state.timerStarted)
            {
                state.startTicks = GetTickCount();
                state.timerStarted = true;
                JtagSetSpeed(0xFFFFFFFF);
            }
            state.imageBuffered = DownloadFlag(info) || Verifying(info);
            state.downloadedBytes = 0;
            state.progressPosition = 0;
            // Each download reports its own differences.
            state.verifyMismatches = 0;
            state.imageWriteFailed = false;
            SetDownloadInProgress();
            FlushDeferredMessages();
            SetDeferMessageBoxes(true);
            SetDeferLogMessages(false);
            if (UxUsingModeIsGUI())
            {
                state.expectedBytes = ScaledFileSize(path);
                OpenDriverProgressRes(info.GetDriverTitle(), ProgressMessage(info));
            }
            SetImageBufferMode(true, true, true);
            if (DownloadFlag(info))
                JtagBeginDownload(0);
            return kOk;
        });
}

namespace
{

// The entry's work under its guard; `application` tells whether the download was the
// application's.
int16_t EndDownload(const DkLocation* entry, bool& application)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_DownloadEnd),
                           [entry, &application](TdAccessLock&) -> int16_t
                           {
                               if (!IsDownloadInProgress())
                               {
                                   ShowErrorMessage((ResFormat(TdSessionText::EntryOutOfOrder) %
                                                     "DbDownloadEnd" % "DbDownloadBegin")
                                                        .Str()
                                                        .c_str());
                                   return kFailed;
                               }
                               TdDownloadState& state = DownloadState();
                               const TdEmuTargetInfo& info = *TargetInfo();
                               // Only a download end that the guard let through ends the first application
                               // download.
                               const bool firstPending = state.firstApplicationDownloadPending;
                               if (state.applicationAnnounced.load())
                               {
                                   state.firstApplicationDownloadPending = false;
                                   application = firstPending;
                               }
                               if (firstPending)
                                   state.entryAddress = entry ? (entry->address & 0xFFFFFFFEull) : 0;
                               SetDeferLogMessages(false);
                               {
                                   const DownloadEnding ending;
                                   if (state.imageBuffered)
                                   {
                                       SetImageBufferMode(false, false, false);
                                       if (DownloadFlag(info))
                                       {
                                           WriteDownloadImage();
                                           JtagEndDownload();
                                       }
                                       if (info.verifyAll && !state.imageWriteFailed)
                                           VerifyDownloadImage();
                                   }
                                   else if (DownloadFlag(info))
                                       JtagEndDownload();
                               }
                               LogStatistics(state, info);
                               if (FlushDeferredMessages())
                               {
                                   if (state.flashRun)
                                       ThrowErrorRes(TdSessionText::FlashLoaderFailed);
                                   ReportWarningRes(TdSessionText::DownloadWarnings);
                               }
                               return state.imageWriteFailed ? kFailed : kOk;
                           });
}

} // namespace

int16_t DbDownloadEnd(const DkLocation* entry)
{
    bool application = false;
    const int16_t result = EndDownload(entry, application);
    // The debugger holds the application's symbols now, whatever reached the target: what was
    // built from another program goes, profiling's functions first, since the instruction
    // information marks where they start. Outside the entry's lock: the trace decoders that
    // fill that information take it to read code.
    if (application)
    {
        RunApplicationDownloadHooks();
        GetInstrInfo().ForgetProgram();
    }
    return result;
}
