#pragma once
// The facade's own state, shared by its source files. Everything but the flags that another
// thread may touch during a run is used under the access lock of the calling entry.
#include "driver/TdDetectionBreakpoint.h"
#include "driver/TdEmulDriver.h"
#include "driver/TdTraceEngines.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

struct TdJtagFacadeState
{
    // Settings: the property entry changes the first during a run.
    std::atomic<int> cStepIntDis{0};
    std::atomic<int> leaveTargetRunning{0};
    std::atomic<bool> noSleep{false};
    std::atomic<bool> traceSuspended{false};
    // Set from the host's shutdown, on another thread than the wait's.
    std::atomic<bool> shutdownRelease{false};
    std::atomic<bool> leftRunning{false};
    std::atomic<bool> resume{false};
    bool firstPoll = false;

    uint64_t cycleCounterBase = 0;
    uint64_t softwareCycleCounter = 0;
    uint32_t coreRevision = 0;

    TdTraceEtmEngine* etm = nullptr;
    TdTraceEngine* mtb = nullptr;
    TdTraceEngine* etm3 = nullptr;
    TdSwoEngine* swo = nullptr;
    std::unique_ptr<TdPowerSampling> power;
    bool traceEngineChosen = false;
    bool swoEngineChosen = false;

    std::unique_ptr<TdDetectionBreakpoint> detectionBreakpoint;

    bool ioRecordReady = false;
    TdProbeIoRecord ioRecord;
    static constexpr uint32_t kSwoBlockBytes = 0x4000;
    std::array<uint8_t, kSwoBlockBytes> swoBlock{};
};

TdJtagFacadeState& FacadeState();

// The bound probe driver; an internal error when none is bound.
TdEmulDriver& BoundDriver();
// Whether the target's data are big-endian and its core M-profile (false before the target
// information exists).
bool TargetDataBigEndian();
bool TargetIsMProfile();
