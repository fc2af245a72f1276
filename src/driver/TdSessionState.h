#pragma once
// State of the debug session shared by its entries: the session's own flags, the download
// state and the requests the property entry records. Written on the host's session thread
// under the access lock; the property entry may also run while a go waits, so the flags it
// sets are atomic.
#include <atomic>
#include <cstdint>

struct TdDownloadState
{
    // Set by the application download's announcement, never cleared.
    std::atomic<bool> applicationAnnounced{false};
    // Set by each announcement, cleared by the first download end after it: that download is the
    // application's, and its entry is where the reset starts the program. An image downloaded
    // after it without a new announcement (an extra image) leaves the entry alone; a new
    // announcement is of a new application (a rebuilt program), whose entry counts.
    std::atomic<bool> firstApplicationDownloadPending{true};
    bool foreignImageSeen = false;
    bool flashRun = false;
    bool imageBuffered = false;
    bool timerStarted = false;
    uint32_t startTicks = 0;
    uint32_t downloadedBytes = 0;
    int32_t expectedBytes = 0;
    uint32_t progressPosition = 0;
    // Mismatches reported by this download's verification.
    int32_t verifyMismatches = 0;
    // A run of the image that the target refused: the download has failed.
    bool imageWriteFailed = false;
    uint64_t entryAddress = 0;
};

struct TdSessionState
{
    bool sessionStarted = false;
    // The probe was connected and its session is still to be ended, whether or not the rest of
    // the start went through.
    bool probeSessionOpen = false;
    bool exitDone = false;
    bool initialised = false;
    bool optionsParsed = false;
    bool setupComplete = false;
    bool deviceDescriptionLoaded = false;
    bool profilingWindowsRegistered = false;
    std::atomic<bool> attachMode{false};
    std::atomic<bool> leaveTargetRunningRequest{false};
};

TdDownloadState& DownloadState();
TdSessionState& SessionState();

// The reset routine of reset, session start and the reset macro functions. Modes: 0 the probe's
// reset, 1 the probe's reset with its strategy (nothing else done), 2 a hardware reset with a
// delay and strategy, 3 no reset (registers set up only).
int16_t ResetTarget(uint64_t entryAddress, int mode, uint32_t delayMs, uint32_t strategy);

// Symbol look-ups of the entries.
struct DkLocation;
bool LookupSymbol(const char* name, DkLocation& location);
bool LookupSymbolAll(const char* name, DkLocation& location);
bool LookupCodeSymbol(const char* name, DkLocation& location);
