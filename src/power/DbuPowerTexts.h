#pragma once
// The power subsystem's texts: ids of the language module's texts.
#include <cstdint>

namespace DbuPowerText
{
// Written to the debug log when a sample halts the target: above or below its threshold.
constexpr uint32_t kHaltAbove = 25942;
constexpr uint32_t kHaltBelow = 25943;
// The power keepers' feature clients: the log and its timeline graph, per flavour.
constexpr uint32_t kPowerLogClient = 25846;
constexpr uint32_t kPowerGraphClient = 25847;
constexpr uint32_t kPowerSampleClient = 26015;
constexpr uint32_t kPowerSampleGraphClient = 26018;

// Files and live logging.
constexpr uint32_t kLogFileFilter = 25715;
constexpr uint32_t kTimeTitle = 25747;
constexpr uint32_t kCyclesTitle = 25748;
constexpr uint32_t kPcTitle = 25749;
constexpr uint32_t kLogOverflow = 25767;
constexpr uint32_t kStatusTitle = 25772;
constexpr uint32_t kFilePcTitle = 25773;
constexpr uint32_t kSaveTitle = 25783;
constexpr uint32_t kNoPc = 25882;
constexpr uint32_t kLiveDialogTitle = 25889;
constexpr uint32_t kLiveOff = 25893;
constexpr uint32_t kLiveReset = 25894;
constexpr uint32_t kLiveChosen = 25895;
constexpr uint32_t kLiveOn = 25910;
constexpr uint32_t kCannotWrite = 25932;
constexpr uint32_t kLiveCannotWrite = 25944;
constexpr uint32_t kSampleOverflow = 26014;

// The list windows.
constexpr uint32_t kEnable = 25779;
constexpr uint32_t kShowTime = 25780;
constexpr uint32_t kShowCycles = 25781;
constexpr uint32_t kClear = 25782;
constexpr uint32_t kLogOff = 25809;
constexpr uint32_t kNoChannels = 25822;
constexpr uint32_t kPowerLogTitle = 25848;
constexpr uint32_t kPowerSampleTitle = 26016;
constexpr uint32_t kChooseLive = 25890;
constexpr uint32_t kEnableLive = 25891;
constexpr uint32_t kClearLive = 25892;
constexpr uint32_t kOpenSetup = 26011;

// The set-up window.
constexpr uint32_t kFirstAction = 25897; // 25897 to 25901, actions 0 to 4
constexpr uint32_t kNameColumn = 25902;
constexpr uint32_t kTitleColumn = 25903;
constexpr uint32_t kCalibrationColumn = 25904;
constexpr uint32_t kThresholdColumn = 25905;
constexpr uint32_t kUnitColumn = 25906;
constexpr uint32_t kActionColumn = 25907;
constexpr uint32_t kLogSetupTitle = 25908;
constexpr uint32_t kZeroCalibration = 25909;
constexpr uint32_t kSampleSetupTitle = 26017;

// The function profiler's power columns.
constexpr uint32_t kSymbiontClient = 25861;
constexpr uint32_t kSamplesColumn = 25862;
constexpr uint32_t kShareColumn = 25863;
constexpr uint32_t kMeanColumn = 25864;
constexpr uint32_t kMinColumn = 25865;
constexpr uint32_t kMaxColumn = 25866;
constexpr uint32_t kSymbiontName = 25867;
} // namespace DbuPowerText
