#pragma once
// Ids of the driver core's texts in the language module.
#include <cstdint>

namespace TdText
{
// Options.
constexpr uint32_t OptionPrefix = 30728;        // "Option " before the option word
constexpr uint32_t OptionNeedsValue = 30729;    // after the option and its context
constexpr uint32_t CommandLineNoOption = 30730; // the command line must begin with an option
constexpr uint32_t OptionGivenTwice = 30731;
// Target options.
constexpr uint32_t CpuEmpty = 30734;
constexpr uint32_t CpuUnknown = 30735;
constexpr uint32_t FpuEmpty = 30736;
constexpr uint32_t FpuUnknown = 30737;
constexpr uint32_t OptionVUnsupported = 30738;
constexpr uint32_t OptionEUnsupported = 30739;
constexpr uint32_t ProcEndianUnsupported = 30740;
constexpr uint32_t EndianEmpty = 30741;
constexpr uint32_t EndianUnknown = 30742;
constexpr uint32_t DeviceDescEmpty = 30743;
constexpr uint32_t StackRangeBad = 30744;
constexpr uint32_t DeviceEmpty = 30776;
constexpr uint32_t SemihostingSymbolMissing = 30779;
// Driver options.
constexpr uint32_t VectorTableBaseEmpty = 31822;
constexpr uint32_t VerifyDownloadBad = 31824;
constexpr uint32_t CommunicationLogEmpty = 31839;
constexpr uint32_t CatchExceptionsTooLarge = 31843;
constexpr uint32_t CatchExceptionsBad = 31844;
constexpr uint32_t DefaultBreakpointBad = 31845;
constexpr uint32_t DefaultBreakpointTooLarge = 31846;
constexpr uint32_t RestoreBreakpointsEmpty = 31847;
constexpr uint32_t InterfaceSpeedEmpty = 31850;
constexpr uint32_t InterfaceSpeedRange = 31851;
constexpr uint32_t InterfaceSpeedBad = 31852;
constexpr uint32_t CommunicationEmpty = 31974;
constexpr uint32_t SwoClockSetupBad = 32589;
constexpr uint32_t MtbRegBaseEmpty = 32664;
constexpr uint32_t MtbDwtRegBaseEmpty = 32665;
constexpr uint32_t MtbMinRamAddrEmpty = 32666;
constexpr uint32_t MtbMaxRamAddrEmpty = 32667;
// Driver titles.
constexpr uint32_t TitleUnknownDriver = 31746;
constexpr uint32_t TitleJLinkDriver = 31753;
constexpr uint32_t TitleStLinkDriver = 32403;
// Entry guard.
constexpr uint32_t UnexpectedEntryException = 31921;
// Memory filter.
constexpr uint32_t FilterSection = 25884;
constexpr uint32_t FilterUnknownZone = 25886;
// Probe-driver facade.
constexpr uint32_t RunWaitGivenUp = 31950;     // error: the user gave up waiting for a halt
constexpr uint32_t GiveUpWaitQuestion = 31948; // box text, caption 31949
constexpr uint32_t GiveUpWaitCaption = 31949;
constexpr uint32_t DetectionBreakpointName = 31860;   // the detection breakpoint's name
constexpr uint32_t DetectionBreakpointNotSet = 31861; // warning, with the location text
constexpr uint32_t DetectionLocationUnknown = 31862;  // warning, with the location text
constexpr uint32_t CoreDoesNotHalt = 32138;           // error, or box text with caption 32139
constexpr uint32_t CoreDoesNotHaltCaption = 32139;
constexpr uint32_t ProjectNameUnknown = 32357;
constexpr uint32_t CoreImplementerNotArm = 32452;
constexpr uint32_t SwoDrainTimeout = 32458;
constexpr uint32_t DeviceResetSequenceStuck = 31996;
// Entries and probe operations of later work.
constexpr uint32_t EntryNotAvailable = 31990;
constexpr uint32_t ProbeOperationNotAvailable = 31991;
constexpr uint32_t ImagePageNoMemory = 31992;
} // namespace TdText
