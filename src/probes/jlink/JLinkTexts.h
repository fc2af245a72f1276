/*
 * Numeric ids that ResFormat, ThrowErrorRes and LogMessageRes turn into texts; each number must
 * match its entry in the language module.
 */
#pragma once
// Ids of the J-Link probe driver's texts in the language module.
#include <cstdint>

namespace JLinkText
{
// Options.
constexpr uint32_t ExecCommandEmpty = 31840;
constexpr uint32_t ResetPullsTrstBad = 31842;
constexpr uint32_t ResetStrategyBad = 31848;
constexpr uint32_t ResetDelayTooLong = 31849;
// Formatted with the option's name, "--jlink_initial_speed", not with its value.
constexpr uint32_t InitialSpeedBad = 31852;
// Formatted with the parsed speed, for 0 or values above kMaxInitialSpeed.
constexpr uint32_t InitialSpeedRange = 31853;
constexpr uint32_t DeviceSelectBad = 31854;
constexpr uint32_t IrLengthEmpty = 31856;
// Fed the raw text when it is not a number and the parsed number when it is too large, so the text
// must accept either.
constexpr uint32_t IrLengthBad = 31857;
constexpr uint32_t ScriptFileEmpty = 32467;
constexpr uint32_t TraceSourceEmpty = 32490;
constexpr uint32_t TraceSourceBad = 32491;
constexpr uint32_t DccTimeoutBad = 32647;
// Library commands.
constexpr uint32_t CommandAccepted = 31858;
// Takes the command and the library's answer text; CommandAccepted, just above, takes the command
// and the library's return value.
constexpr uint32_t CommandRefused = 31859;
constexpr uint32_t MacroCommandRefused = 31900;
// Connection.
constexpr uint32_t TcpPortRange = 31881;
constexpr uint32_t TcpPlaceholderHost = 31882;
// Also used for a host longer than kMaxHostLength and for a "TCPIP:" text whose host is empty.
constexpr uint32_t TcpAddressBad = 31883;
constexpr uint32_t CommunicationBad = 31884;
constexpr uint32_t IrLengthWithFirstDevice = 31885;
constexpr uint32_t CommunicationLogFile = 31886;
constexpr uint32_t LibraryVersion = 31887;
constexpr uint32_t ProbeFirmware = 31888;
constexpr uint32_t SwdRefused = 31889;
constexpr uint32_t SwdSelected = 31890;
constexpr uint32_t AdaptiveNotSupported = 31891;
constexpr uint32_t AdaptiveSpeed = 31892;
constexpr uint32_t InterfaceSpeed = 31893;
constexpr uint32_t InitialSpeed = 31894;
constexpr uint32_t ResetAfterConnect = 31895;
constexpr uint32_t JtagIdBad = 31896;
constexpr uint32_t CoreKindBad = 31897;
constexpr uint32_t ArmCoreFound = 31898;
constexpr uint32_t DevicePosition = 31899;
constexpr uint32_t SpeedRequested = 31901;
constexpr uint32_t ResetDone = 31902;
constexpr uint32_t ResetWithStrategyDone = 31903;
// Shared with the driver core's texts.
constexpr uint32_t ProjectFileNameNotExpanded = 32357;
constexpr uint32_t ProjectDirNotExpanded = 32358;
constexpr uint32_t ConfigNameNotExpanded = 32359;
// Formatted with the serial number parsed from "USB:#".
constexpr uint32_t NoProbeWithSerial = 32471;
// Takes the library's error text and is asked as a Yes/No question.
constexpr uint32_t ProbeErrorPrompt = 32472;
// Target access.
constexpr uint32_t StatusCheckTimedOut = 32459;
constexpr uint32_t KeepWaiting = 32473;
// Communication log.
constexpr uint32_t LogContinued = 32151;
// The library itself, and register transfers.
constexpr uint32_t LibraryNotLoaded = 32740;
// Takes the library's path and the name of the function it lacks.
constexpr uint32_t LibraryLacksFunction = 32741;
// Takes the loaded version and the minimum version, both as JLinkVersionText.
constexpr uint32_t LibraryTooOld = 32742;
constexpr uint32_t RegisterReadFailed = 32743;
constexpr uint32_t RegisterWriteFailed = 32744;
// A code breakpoint the library could not place.
constexpr uint32_t BreakNoHardware = 32756;
constexpr uint32_t BreakNoSoftware = 32757;
constexpr uint32_t BreakNeitherFits = 32758;
} // namespace JLinkText
