#pragma once
// Ids of the texts of the debug session in the language module.
#include <cstdint>

namespace TdSessionText
{
constexpr uint32_t VerifyOnly = 31924;
constexpr uint32_t DownloadAndVerify = 31925;
constexpr uint32_t DownloadOnly = 31926;
constexpr uint32_t NoDownload = 32372;
constexpr uint32_t VerifyReadFailed = 31927; // first and last address
constexpr uint32_t VerifyTooManyDifferences = 31928;
constexpr uint32_t VerifyMismatch = 31984; // address, value read, value expected
constexpr uint32_t BreaksLeftInterrupted = 31904;
constexpr uint32_t BreakpointsLeftAtExit = 31930;
constexpr uint32_t TargetLeftRunning = 31931;
constexpr uint32_t MemoryWriteBusy = 31932;
constexpr uint32_t MemoryWriteFailed = 31933;
constexpr uint32_t FlashLoaderFailed = 31934;
constexpr uint32_t DownloadWarnings = 31935;
constexpr uint32_t NoVectorTable = 31936;   // entry address, PC, SP
constexpr uint32_t StackUnaligned = 31940;  // SP
constexpr uint32_t PcInBreakpoint = 31942;  // breakpoint start
constexpr uint32_t ForeignVerified = 32333; // bytes, rate
constexpr uint32_t ForeignLoaded = 32334;   // bytes, rate
constexpr uint32_t VerifiedOnly = 32335;    // bytes, rate
constexpr uint32_t NotDownloaded = 32336;   // bytes
constexpr uint32_t DownloadedVerified = 32337;
constexpr uint32_t Downloaded = 32338;
constexpr uint32_t LabelAmbiguous = 32587;   // name, first address
constexpr uint32_t EntryOutOfOrder = 31993;  // entry, the entry it needs first
constexpr uint32_t ImageWriteFailed = 31994; // address, bytes
constexpr uint32_t EntryAfterExit = 31995;   // entry
constexpr uint32_t EntryTwice = 31997;       // entry
} // namespace TdSessionText
