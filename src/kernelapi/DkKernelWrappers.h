#pragma once
// Wrappers that each forward one kernel operation (disassembly, instruction information,
// image sections and segments, session and settings) and convert between the driver's values
// and the kernel's records.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"
#include "abi/DkResult.h"
#include "kernelapi/DkContext.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Kind 0..7 of an instruction, where the next instruction lies, and (kinds 1 to 4) its target.
struct InstructionInfo
{
    uint32_t kind = 0;
    DkLocation next{};
    DkLocation target{};
};

struct ImageSectionInfo
{
    std::string name;
    std::vector<std::pair<DkLocation, DkLocation>> ranges; // {start, end} in the kernel's order
    uint32_t extra = 0;                                    // reported with the section's last range
};

struct ImageSegment
{
    DkLocation location{};
    std::vector<uint8_t> bytes;
};

// The class 1..14 as the kernel reports it; anything else 0.
uint32_t GetInstructionClass(const DkLocation& at);
int32_t GetInstructionAlignment(const DkLocation& at);
// out changes only on status 0; the kernel's kinds 6 and 7 trade places, unknown kinds read 7.
DkStatus GetInstructionInfo(const DkLocation& at, InstructionInfo& out, const DkContext& context);
// Text and next location are delivered whatever the status.
DkStatus Disassemble(const DkLocation& at, const DkContext& context, const DkDisasmOptions& options,
                     std::string& text, DkLocation& next);
DkStatus DisassembleBuf(const DkLocation& at, uint32_t value, const DkDisasmOptions& options,
                        std::string& text, DkLocation& next);
DkStatus Assemble(const std::string& text, const DkLocation& at, const DkContext& context,
                  DkLocation& result);
void CallDisasmOp374(const std::vector<uint64_t>& items);
void GetLocationRange(const DkLocation& at, DkLocation& from, DkLocation& to);

// Sections by name (byte order), each with its ranges; answers their number.
uint32_t GetImageSections(std::vector<ImageSectionInfo>& out);
uint32_t GetImageSegments(uint32_t image, std::vector<ImageSegment>& out);

// -1 when the kernel gives no settings file (the text is the kernel's and is not handed back).
DkStatus GetSettingsFileName(std::string& out);
DkStatus CallSessionOp544(uint32_t a, uint32_t b, std::string& out);
// Reads the kernel's zone list into the zone table; done when set-up completes.
DkStatus RefreshZoneTable();
void CallSessionOp178(bool flag);
DkStatus DownloadLoad(uint32_t a, bool notify);
// Downloads a program file. `flags` points to four flag bytes (1, 1, 0, 0 when null); the fifth
// byte the kernel reads is always 0. The load's handle goes to `handle` when one is given.
DkStatus CallDownloadOpC8(const std::string& file, const uint8_t* flags, uint32_t* handle);
// Loads a program file; the flag record's fourth byte is 1 exactly when `flag` is false.
DkStatus CallDownloadOpDC(const std::string& file, uint32_t second, uint32_t third, bool flag,
                          uint32_t* handle);
// The same with the fixed record 0, 0, 1, 1, 1 and the two words 0.
DkStatus CallDownloadOpDC2(const std::string& file, uint32_t* handle);
// The kernel converts an application file into a simple-code file.
DkStatus CallDownloadOpC4(const std::string& source, const std::string& simpleCodeFile);
// Makes a load the current program.
DkStatus ActivateLoad(uint32_t handle);
// Unloads what a download or load made.
DkStatus CallDownloadOpCC(uint32_t handle);
void GetKernelList36(std::vector<uint32_t>& out, uint32_t capacity);

// Marks the session busy for the scope's lifetime.
class BusyScope
{
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};
