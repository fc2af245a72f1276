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
// System macro functions.
constexpr uint32_t MacroArgumentCount = 32861;    // function, expected, given
constexpr uint32_t MacroArgumentKind = 32862;     // function, argument number
constexpr uint32_t MacroArgumentWord = 32863;     // function, argument number, word
constexpr uint32_t MacroArgumentNegative = 32864; // function, argument number, value
constexpr uint32_t MacroBreakNotSet = 32865;      // function, address
constexpr uint32_t MacroWaitStopped = 32866;      // function, milliseconds waited
// Software breakpoints and target breaks.
constexpr uint32_t BreakOverlapHeader = 31877;
constexpr uint32_t BreakOverlapsAt = 32350;
constexpr uint32_t BreakOverlapsAnd = 32349;
constexpr uint32_t SoftwareBreakpointsRestored = 31878;
constexpr uint32_t SoftwareBreakOverwritten = 31911;  // debug log, with the address
constexpr uint32_t InterruptedBreaksFinished = 31904; // warning
constexpr uint32_t BreakpointsLeftAtEnd = 31930;      // warning
constexpr uint32_t BreakZoneNotMemory = 31905;
constexpr uint32_t BreakOddAddress = 31906;
constexpr uint32_t BreakArmMisaligned = 31907;
constexpr uint32_t BreakOverlaps = 31908;
constexpr uint32_t DataLogNeedsSwo = 32660;
constexpr uint32_t TraceBreakNeedsTrace = 32440;
constexpr uint32_t ProbeRefusedBreak = 32353;         // debug log, with the address
constexpr uint32_t ProbeRefusedSoftwareBreak = 31909; // debug log, with the address
constexpr uint32_t ProbeRefusedHardwareBreak = 31910; // debug log, with the address
constexpr uint32_t BreakClearNeedsHalt = 31917;       // debug log, with the address
// Physical breakpoint entries.
constexpr uint32_t PhysicalBreakZone = 31937;
constexpr uint32_t BreakNotRestored = 31938;        // warning, with the location
constexpr uint32_t BreakRestoredAfterClear = 31939; // debug log, with the location
constexpr uint32_t UsageSoftware = 32285;
constexpr uint32_t UsageHardware = 32286;
constexpr uint32_t UsageCode = 32287;
constexpr uint32_t UsageRead = 32288;
constexpr uint32_t UsageWrite = 32289;
constexpr uint32_t UsageReadWriteShort = 32290;
constexpr uint32_t UsageAccess = 32291;
constexpr uint32_t UsageReadWrite = 32292;
constexpr uint32_t UsageProbeSoftware = 32293;
constexpr uint32_t UsageProbeHardware = 32294;
constexpr uint32_t UsageTwoBytes = 32295;
constexpr uint32_t UsageFourBytes = 32296;
constexpr uint32_t UsageDataLog = 32371;
constexpr uint32_t UsageTrace = 32431;
constexpr uint32_t UsageProbeFlash = 32455;
constexpr uint32_t UsageProbeRam = 32456;
constexpr uint32_t UsageProbeRom = 32457;
// Comparators and watch units.
constexpr uint32_t WatchUnit0Unresolved = 31863; // message box
constexpr uint32_t WatchUnit1Unresolved = 31864; // message box
constexpr uint32_t WatchUnitsWhileRunning = 31865;
constexpr uint32_t DwtComparatorsCorrected = 31866;  // printf form, with the number used
constexpr uint32_t CodeComparatorsCorrected = 31867; // printf form, with the number used
constexpr uint32_t ComparatorDuplicate = 31874;
constexpr uint32_t ComparatorNoneFree = 31875;
constexpr uint32_t ComparatorNotFound = 31876;
constexpr uint32_t WatchUnitRefused = 32355;
constexpr uint32_t EtmNoneFree = 32447;
constexpr uint32_t EtmMaskUnsupported = 32448;
constexpr uint32_t DataLogNeedsNewerCore = 32453;
constexpr uint32_t ComparatorPlacementConflict = 32454;
constexpr uint32_t WatchRangeTooWide = 32690;
constexpr uint32_t WatchUnitTakenByBreak = 32692;
constexpr uint32_t WatchUnitSettingInvalid = 32693;
constexpr uint32_t WatchUnitsPairNeedsBoth = 32694;
} // namespace TdText
