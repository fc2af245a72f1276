// The passes of a board: the protocol with a fragment-style loader, and the standalone pass.
#include "flash/DkFlashError.h"
#include "flash/DkFlashLoaderImpl.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashLogLines.h"
#include "flash/FlashTrace.h"
#include "kernelapi/DkExecution.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkMacros.h"
#include "kernelapi/DkSymbol.h"
#include "kernelapi/DkSymbolLookup.h"
#include "kernelapi/DkValue.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPathWithoutPassedSteps.h"
#include "runtime/GeCpuTimes.h"
#include "runtime/GeFlashLoaderRun.h"
#include "runtime/GeString.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <tuple>

namespace
{

// Bit in init's answer code (the second parameter word): when set, the loader has left a
// comma-separated block layout as text at the start of its buffer, and OnInitDone rebuilds the
// device's blocks from it.
constexpr uint32_t kInitMoreLayout = 0x10000;
// Bit in init's answer code: when set, the fifth parameter word offers a larger buffer size.
// OnInitDone only ever grows the size, keeps it within the buffer symbols and rounds it down to
// whole pages.
constexpr uint32_t kInitBufferSize = 0x20000;
// Bit in init's answer code: when set, the third parameter word is a new page size for the device
// and its layout. OnInitDone refuses 0 and any page larger than the buffer.
constexpr uint32_t kInitPageSize = 0x40000;
// The three whole-value answers below are compared with the entire code before any bit is tested.
// For example, 0x50000 is read as page size plus layout and 2 as a device override.
constexpr uint32_t kInitFailed = 1;
constexpr uint32_t kInitDeviceOverride = 2;
constexpr uint32_t kInitAllDone = 3;
// Cap on what ReadBufferText reads as text. Its vector has one byte more, left zero, so the string
// always ends even when all 256 bytes hold text.
constexpr size_t kBufferTextBytes = 256;
// Flags handed to every kernel download made in this file: the fragment loader in kernel mode, the
// try pass and the standalone program.
constexpr uint8_t kKernelDownloadFlags[4] = {1, 0, 1, 0};

DkFlash::Error PassError(uint32_t text)
{
    // Every pass failure built here carries code -1, and its text comes from the resource table.
    return DkFlash::Error{-1, LoadStr(text)};
}

double Seconds(std::chrono::milliseconds limit)
{
    // Turns a limit into seconds for the message texts; 2500 ms gives 2.5.
    return static_cast<double>(limit.count()) / 1000.0;
}

// A loader call that ran on the target for the call limit without coming back.
DkFlash::Error LoaderNoAnswer()
{
    return DkFlash::Error{-1,
                          (ResFormat(DkFlashText::kLoaderNoAnswer) % Seconds(FlashLoaderCallLimit())).Str()};
}

const char* PhaseName(int phase)
{
    // Index 0 to 4 names the phase in the trace. Any other value, the done phase included when it
    // lies outside that range, reads "unknown".
    static const char* const kNames[] = {"init", "write", "erase", "checksum", "signoff"};
    return phase >= 0 && phase < 5 ? kNames[phase] : "unknown";
}

// The first three bytes of a buffer, as the trace shows them.
std::string FirstBytes(const std::vector<uint8_t>& bytes)
{
    // Hex without leading zeros or a 0x prefix, so {0x0A, 0xFF, 0x00, 0x12} is traced as "a ff 0".
    std::ostringstream text;
    text << std::hex;
    for (size_t i = 0; i < bytes.size() && i < 3; ++i)
        text << (i ? " " : "") << static_cast<unsigned>(bytes[i]);
    return text.str();
}

} // namespace

// Readies the device's loader for one pass: it applies the pass's flash base, loads the macro
// file, opens the interface with Before, and downloads the loader either through the interface
// (external) or through the kernel. Failures before the download throw. A failed download answers
// false with its code in loadStatus. beforeDone and macroLoaded are out-parameters so the caller's
// cleanup knows what to undo if a later step throws.
bool DkFlashLoaderManager::Impl::LoadLoader(const FlashPass& pass, bool& beforeDone, bool& macroLoaded,
                                            int& loadStatus)
{
    FlashTrace() << "Flash loader: " << device.executable << "\n";
    // The pass's base overrides the one read from the device file. It must be set before CallInit
    // writes it into the parameters.
    if (pass.hasFlashBase)
        device.flashBase = pass.flashBase;
    if (!device.macroFile.empty())
    {
        const DkStatus loaded = LoadMacroFile(device.macroFile, !external, nullptr);
        if (loaded != 0)
            throw DkFlash::Error{loaded, (ResFormat(DkFlashText::kMacroNotLoaded) % device.macroFile).Str()};
        macroLoaded = true;
    }
    // beforeDone is set only after Before succeeds, so the caller calls After only for an
    // interface that was really opened.
    if (interface->Before(context) != 0)
    {
        FlashTrace() << "LowLevelInterface::Before() failed.\n";
        throw PassError(DkFlashText::kInterfaceFailure);
    }
    beforeDone = true;
    if (external && macroLoaded)
    {
        // The set-up macro functions come with the device's macro file.
        const DkStatus setup = CallHookMacro("execUserFlashInit");
        // The hook's status 0 and -100 both let the pass go on. Any other status ends it.
        if (setup != 0 && setup != -100)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kSetupMacroFailed) % "execUserFlashInit").Str()};
    }
    if (external)
    {
        // Downloading and activating are two steps. loadStatus keeps the first one that fails, so
        // the caller's message names it.
        loadStatus = CallDownloadOpDC2(device.executable, &loaderHandle);
        if (loadStatus == 0)
            loadStatus = ActivateLoad(loaderHandle);
        if (loadStatus != 0)
            return false;
        // Set before LookUpEntries, so a missing symbol that throws still leaves UnloadLoader
        // something to unload.
        loaderLoaded = true;
        LookUpEntries();
        // Computed here because PlanRamSave needs the buffer's extent before SizeBuffer runs. A
        // buffer end below its start gives 0 instead of a wrapped size.
        bufferExtent = entries[kBufferEnd].address > entries[kBufferStart].address
                           ? entries[kBufferEnd].address - entries[kBufferStart].address
                           : 0;
        std::vector<ImageSegment> segments;
        GetImageSegments(loaderHandle, segments);
        // The user's RAM, buffer included, is read back before any loader byte is written over it,
        // so RestoreRam can return it later.
        loadStatus = interface->PrepareDownload(PlanRamSave());
        for (const ImageSegment& segment : segments)
        {
            // The first failed write stops the remaining segments, and its status is what this
            // call answers.
            if (loadStatus != 0)
                break;
            FlashTrace() << "Download segment: 0x" << std::hex << segment.location.address << "-0x"
                         << segment.location.address + segment.bytes.size() - 1 << " (" << std::dec
                         << segment.bytes.size() << " bytes)\n";
            loadStatus = interface->Write(segment.location, static_cast<uint32_t>(segment.bytes.size()),
                                          segment.bytes.data(), "Download flash exe");
        }
        if (loadStatus == 0)
            loadStatus = interface->FinishDownload();
        return loadStatus == 0;
    }
    // In kernel mode the kernel downloads the loader and the RAM plan is skipped, so savedRam
    // stays empty and RestoreRam writes nothing.
    loadStatus = CallDownloadOpC8(device.executable, kKernelDownloadFlags, &loaderHandle);
    if (loadStatus != 0)
        return false;
    loaderLoaded = true;
    LookUpEntries();
    return true;
}

void DkFlashLoaderManager::Impl::UnloadLoader(bool& macroLoaded, uint8_t macroFlag)
{
    // Both flags are cleared whatever their value, so a second call, as the error paths make, does
    // nothing.
    if (macroLoaded)
        UnloadMacroFile(device.macroFile, macroFlag);
    macroLoaded = false;
    if (loaderLoaded)
        CallDownloadOpCC(loaderHandle);
    loaderLoaded = false;
}

void DkFlashLoaderManager::Impl::LookUpEntries()
{
    // Indexed by the Entry constants (kInitEntry, kChecksumEntry, kParams and so on), so its order
    // must follow theirs. The loop stops before kParams because theFlashParams is looked up as a C
    // variable below.
    static const char* const kNames[kEntryCount] = {
        "FlashInitEntry",   "FlashWriteEntry",    "FlashEraseWriteEntry",
        "FlashBreak",       "FlashChecksumEntry", "FlashSignoffEntry",
        "FlashBufferStart", "FlashBufferEnd",     "theFlashParams"};
    const DkContext scope;
    for (int i = 0; i < kParams; ++i)
    {
        DkLocation at;
        // A name is looked for as a function first, then as an assembler label.
        bool found = LookupFunction(kNames[i], scope).GetLocation(at);
        if (!found)
            found = LookupAsmLabel(kNames[i], scope).GetLocation(at);
        if (found)
            FlashTrace() << kNames[i] << " is at 0x" << std::hex << at.address << "\n";
        else
            FlashTrace() << kNames[i] << " not found\n";
        // Checksum and signoff are optional and only set hasChecksum and hasSignoff. Every other
        // entry, including the buffer bounds and the break, must exist.
        if (i == kChecksumEntry)
            hasChecksum = found;
        else if (i == kSignoffEntry)
            hasSignoff = found;
        else if (!found)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kSymbolMissing) % kNames[i]).Str()};
        // A missing optional entry still stores its default location. It is never entered, because
        // its has-flag stays false.
        entries[i] = at;
    }
    const DkCVariableSymbol params = LookupCVariable("theFlashParams", scope);
    DkLocation paramsAt;
    const DkStructType type = params.GetHandle() != 0 ? params.GetType().AsStructType() : DkStructType();
    // The parameter block must be a struct with at least five fields. The first five are the
    // parameter words that WriteParams and ReadParams move.
    if (params.GetHandle() == 0 || !params.GetAddress(&paramsAt) || !type.IsValid() ||
        type.GetFieldCount() < 5)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kSymbolMissing) % "theFlashParams").Str()};
    entries[kParams] = paramsAt;
    paramBlockSize = type.GetSize();
    for (uint32_t i = 0; i < 5; ++i)
    {
        paramOffsets[i] = type.GetFieldOffset(i);
        // A field is treated as at most 4 bytes. An 8-byte field takes only the low word, and a
        // 2-byte field only the low 16 bits of each value.
        paramSizes[i] = std::min<uint32_t>(4, type.GetFieldType(i).AsDataType().GetSize());
        // A field of size 0, or one reaching past the struct's end, would make the block copies
        // below read or write outside the block, so it is refused.
        if (paramSizes[i] == 0 || paramOffsets[i] + paramSizes[i] > paramBlockSize)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kSymbolMissing) % "theFlashParams").Str()};
    }
    DkExpression argc;
    DkValue argcValue;
    // Arguments are handed over only when __argc both parses and evaluates in the loader.
    // HandArguments relies on this flag.
    hasArguments = argc.Parse("__argc", false, nullptr) == 0 &&
                   argc.Evaluate(argcValue, false, nullptr, false, false) == 0;
}

void DkFlashLoaderManager::Impl::SizeBuffer()
{
    const uint32_t pageSize = device.pageSize;
    // Unsigned subtraction wraps when the end lies below the start. The next line turns that case
    // into 0.
    bufferExtent = entries[kBufferEnd].address - entries[kBufferStart].address;
    if (entries[kBufferEnd].address < entries[kBufferStart].address)
        bufferExtent = 0;
    // A page of 0 would leave nothing to divide by.
    if (pageSize == 0)
        throw PassError(DkFlashText::kPageSizeZero);
    // The buffer must hold at least one page. For example, with a 0x1800-byte extent and a 0x400
    // page, the size stays 0x1800, while 0x1900 rounds down to 0x1800 and the trace shows the
    // extent before rounding.
    if (bufferExtent < pageSize)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBufferBelowPage) % bufferExtent % pageSize).Str()};
    bufferSize = bufferExtent / pageSize * pageSize;
    FlashTrace() << std::dec << "page size is " << pageSize << " (0x" << std::hex << pageSize << ")\n"
                 << "filler is 0x" << static_cast<unsigned>(device.filler) << "\n"
                 << std::dec << "buffer size is " << bufferSize << " (0x" << std::hex << bufferSize << ")";
    if (bufferSize != bufferExtent)
        FlashTrace() << " (0x" << bufferExtent << " before rounding)";
    FlashTrace() << "\n";
}

void DkFlashLoaderManager::Impl::WriteParams(const Params& params, const std::string& operation)
{
    // Bytes that no field covers are sent as zero. The whole block is written in one call, so the
    // loader never sees a mix of old and new words.
    std::vector<uint8_t> block(paramBlockSize, 0);
    for (size_t i = 0; i < 5; ++i)
        for (uint32_t byte = 0; byte < paramSizes[i]; ++byte)
            block[paramOffsets[i] + byte] = static_cast<uint8_t>(params[i] >> (8 * byte));
    if (interface->Write(entries[kParams], paramBlockSize, block.data(), "Writing theParams") != 0)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kParamsNotWritten) % operation).Str()};
}

DkFlashLoaderManager::Impl::Params DkFlashLoaderManager::Impl::ReadParams()
{
    std::vector<uint8_t> block(paramBlockSize, 0);
    // A failed read throws, so no caller ever sees a partly filled set of parameters.
    if (interface->Read(entries[kParams], paramBlockSize, block.data(), "Reading theParams") != 0)
        throw PassError(DkFlashText::kParamsNotRead);
    Params params{};
    for (size_t i = 0; i < 5; ++i)
        for (uint32_t byte = 0; byte < paramSizes[i]; ++byte)
            params[i] |= uint32_t{block[paramOffsets[i] + byte]} << (8 * byte);
    return params;
}

std::string DkFlashLoaderManager::Impl::ReadBufferText()
{
    std::vector<uint8_t> bytes(kBufferTextBytes + 1, 0);
    // Never reads more than the buffer holds. A 0x80-byte buffer gives at most 128 characters, and
    // the zeros after them end the string.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(kBufferTextBytes, bufferExtent));
    // What a failed read left in the bytes is no text the loader wrote.
    if (interface->Read(entries[kBufferStart], count, bytes.data(), "Read buffer as string") != 0)
        throw PassError(DkFlashText::kBufferTextUnread);
    // The text stops at the first zero byte the loader left.
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

void DkFlashLoaderManager::Impl::WriteBuffer(const std::vector<uint8_t>& bytes, const std::string& what)
{
    const int32_t written =
        interface->Write(entries[kBufferStart], static_cast<uint32_t>(bytes.size()), bytes.data(), what);
    // The interface's own code is kept, so the caller sees why the write failed.
    if (written != 0)
        throw DkFlash::Error{written, LoadStr(DkFlashText::kBufferNotWritten)};
}

void DkFlashLoaderManager::Impl::EnterEntry(Entry entry)
{
    // Sets where the core starts on the next run. A failure carries the interface's code and the
    // entry's address in hex.
    const int32_t set = interface->SetEntry(entries[entry]);
    if (set != 0)
        throw DkFlash::Error{
            set,
            (ResFormat(DkFlashText::kParamsNotWritten) % ("0x" + FlashHex(entries[entry].address))).Str()};
}

void DkFlashLoaderManager::Impl::CallInit(const std::vector<std::string>& arguments, const std::string& name,
                                          uint32_t imageSize, uint32_t imageStart)
{
    // Arguments go into the loader's memory before the parameters and entry are set, so everything
    // is in place when RunLoader starts the core.
    HandArguments(arguments, name);
    FlashTrace() << "->init       : base @ 0x" << std::hex << device.flashBase << ", image size 0x"
                 << imageSize << "\n";
    // Init's parameter words are: flash base, 1 for an erase-only pass, first image address,
    // buffer address, image span.
    WriteParams({device.flashBase, eraseOnly ? 1u : 0u, imageStart,
                 static_cast<uint32_t>(entries[kBufferStart].address), imageSize},
                "FlashInit");
    EnterEntry(kInitEntry);
}

void DkFlashLoaderManager::Impl::HandArguments(const std::vector<std::string>& arguments,
                                               const std::string& name)
{
    if (!hasArguments)
    {
        // A loader without __argc can only run with no arguments. Asking it to take any is an
        // error, and none is no work.
        if (!arguments.empty())
            throw PassError(DkFlashText::kLoaderTakesNoArguments);
        return;
    }
    WriteArguments(arguments, name, *interface);
    FlashTrace() << "      Args: (argc = " << std::dec << arguments.size() << ")\n";
    for (const std::string& argument : arguments)
        FlashTrace() << "          " << argument << "\n";
}

// Lays the argument strings end to end in __argvbuf, each with its zero, and points __argv[i] at
// them through kernel expressions. For example, {"-a", "bc"} fills the buffer with "-a\0bc\0"
// (total 6), sets __argv[0] = __argvbuf + 0 and __argv[1] = __argvbuf + 3, then sets __argc to 2.
// Every failure throws code -3 naming the loader. With no arguments only __argc is set, to 0.
void DkFlashLoaderManager::Impl::WriteArguments(const std::vector<std::string>& arguments,
                                                const std::string& loaderName,
                                                DkFlash::LowLevelInterface& target)
{
    const auto failure = [&loaderName](const std::string& specific) {
        return DkFlash::Error{-3, (ResFormat(DkFlashText::kArgumentError) % loaderName % specific).Str()};
    };
    DkExpression argc;
    if (argc.Parse("__argc", false, nullptr) != 0)
        throw failure(LoadStr(DkFlashText::kArgcNotParsed));
    DkValue argcValue;
    if (argc.Evaluate(argcValue, false, nullptr, false, false) != 0)
        throw failure(LoadStr(DkFlashText::kArgcNotEvaluated));
    if (!arguments.empty())
    {
        DkExpression argv;
        DkExpression argvBuffer;
        if (argv.Parse("__argv", false, nullptr) != 0 || argvBuffer.Parse("__argvbuf", false, nullptr) != 0)
            throw failure(LoadStr(DkFlashText::kArgvMissing));
        DkValue argvValue;
        DkValue bufferValue;
        if (argv.Evaluate(argvValue, false, nullptr, false, false) != 0 ||
            argvBuffer.Evaluate(bufferValue, false, nullptr, false, false) != 0)
            throw failure(LoadStr(DkFlashText::kArgvNotArrays));
        const DkArrayType argvType = argvValue.GetType().AsArrayType();
        const DkArrayType bufferType = bufferValue.GetType().AsArrayType();
        if (!argvType.IsValid() || !bufferType.IsValid())
            throw failure(LoadStr(DkFlashText::kArgvNotArrays));
        // __argv needs one slot for each argument.
        if (argvType.GetLength() < arguments.size())
            throw failure((ResFormat(DkFlashText::kArgvTooShort) % arguments.size()).Str());
        uint64_t total = 0;
        for (const std::string& argument : arguments)
            total += argument.size() + 1;
        // The total counts each argument's terminating zero, as the writes below do.
        if (bufferType.GetLength() < total)
            throw failure((ResFormat(DkFlashText::kArgvBufTooShort) % total).Str());
        DkLocation buffer{};
        if (!bufferValue.GetLocation(buffer))
            throw failure(LoadStr(DkFlashText::kArgvBufNowhere));
        uint64_t offset = 0;
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            const std::string& argument = arguments[i];
            DkLocation at = buffer;
            at.address += offset;
            // The terminating zero goes with the text.
            if (target.Write(at, static_cast<uint32_t>(argument.size() + 1),
                             reinterpret_cast<const uint8_t*>(argument.c_str()), "Stuffing argv") != 0)
                throw failure(LoadStr(DkFlashText::kArgvNotStuffed));
            DkExpression element;
            DkValue ignored;
            // The pointer is set by the kernel's own expression evaluation, so the target's
            // pointer size and byte order need no handling here.
            if (element.Parse("__argv[" + std::to_string(i) + "] = __argvbuf + " + std::to_string(offset),
                              false, nullptr) != 0 ||
                element.Evaluate(ignored, false, nullptr, false, false) != 0)
                throw failure(LoadStr(DkFlashText::kArgvNotSet));
            offset += argument.size() + 1;
        }
    }
    // __argc is assigned last, after every string and pointer is in place.
    if (argcValue.AssignText(std::to_string(arguments.size())) != 0)
        throw failure(LoadStr(DkFlashText::kArgcNotSet));
}

std::vector<DkFlash::RamRange> DkFlashLoaderManager::Impl::PlanRamSave()
{
    // Indexed by the section group's extra value. Values of 13 and above trace as "unknown".
    static const char* const kKindNames[] = {"kUndefined", "kCode",      "kConst",   "kData",     "kNearCode",
                                             "kNearConst", "kNearData",  "kFarCode", "kFarConst", "kFarData",
                                             "kHugeCode",  "kHugeConst", "kHugeData"};
    // Both lists start empty, so nothing saved for an earlier loader is written back by this one's
    // RestoreRam.
    ramToSave.clear();
    savedRam.clear();
    std::vector<ImageSectionInfo> groups;
    GetImageSections(groups);
    for (const ImageSectionInfo& group : groups)
        for (const auto& [start, end] : group.ranges)
        {
            const uint64_t size = end.address > start.address ? end.address - start.address : 0;
            // An rfind at position 0 tests the prefix. Groups named "Absolute sections ..." and
            // empty ranges are traced but not saved.
            const bool save = group.name.rfind("Absolute sections ", 0) != 0 && size > 0;
            FlashTrace() << (save ? "Save RAM [seg]: " : "Skipped Save RAM [seg]: ") << group.name << "("
                         << (group.extra < 13 ? kKindNames[group.extra] : "unknown") << "):   0x" << std::hex
                         << start.address << "-0x" << end.address << " (" << std::dec << size << " bytes)\n";
            if (save)
                ramToSave.push_back({start, static_cast<uint32_t>(size), group.name});
        }
    const DkLocation& bufferStart = entries[kBufferStart];
    FlashTrace() << "Save RAM [buf]: 0x" << std::hex << bufferStart.address << "-0x"
                 << entries[kBufferEnd].address << " (" << std::dec << bufferExtent << " bytes)\n";
    // The loader's buffer is always saved as well, since the host writes data and parameters into
    // it.
    ramToSave.push_back({bufferStart, static_cast<uint32_t>(bufferExtent), "<Buffer>"});
    // Sorting by zone, then address, puts ranges that touch next to each other. Being stable, it
    // keeps equal starts in their listed order.
    std::stable_sort(
        ramToSave.begin(), ramToSave.end(),
        [](const RamSegment& a, const RamSegment& b)
        { return std::tie(a.start.zone, a.start.address) < std::tie(b.start.zone, b.start.address); });
    std::vector<RamSegment> joined;
    for (const RamSegment& segment : ramToSave)
    {
        // Only a range that starts exactly where the previous one ends in the same zone is joined.
        // For example, 0x1000+0x100 and 0x1100+0x200 become 0x1000+0x300, named "a,b".
        if (!joined.empty() && joined.back().start.zone == segment.start.zone &&
            joined.back().start.address + joined.back().size == segment.start.address)
        {
            joined.back().size += segment.size;
            joined.back().names += "," + segment.names;
        }
        else
            joined.push_back(segment);
    }
    ramToSave = joined;
    std::vector<DkFlash::RamRange> ranges;
    for (const RamSegment& segment : ramToSave)
    {
        SavedRam& saved = savedRam.emplace_back();
        saved.start = segment.start;
        saved.bytes.resize(segment.size);
        if (interface->Read(segment.start, segment.size, saved.bytes.data(),
                            "Saving RAM segment: " + segment.names) != 0)
        {
            FlashTrace() << "LowLevelInterface::Read() failed when trying to save RAM from 0x" << std::hex
                         << segment.start.address << "\n";
            // The entry whose read failed is dropped, so RestoreRam in the caller's cleanup writes
            // back only RAM that was really read.
            savedRam.pop_back();
            throw PassError(DkFlashText::kRamNotSaved);
        }
        DkLocation end = segment.start;
        end.address += segment.size;
        ranges.push_back({segment.start, end});
    }
    return ranges;
}

void DkFlashLoaderManager::Impl::RestoreRam()
{
    // Written back in the saved order. The first failed write throws, and the ranges after it stay
    // as the loader left them.
    for (const SavedRam& saved : savedRam)
    {
        FlashTrace() << "Restore RAM: 0x" << std::hex << saved.start.address << "-0x"
                     << saved.start.address + saved.bytes.size() << " (" << std::dec << saved.bytes.size()
                     << " bytes)\n";
        if (interface->Write(saved.start, static_cast<uint32_t>(saved.bytes.size()), saved.bytes.data(),
                             "Restore saved RAM") != 0)
        {
            FlashTrace() << "Restoring RAM at 0x" << std::hex << saved.start.address << " failed.\n";
            throw PassError(DkFlashText::kRamNotRestored);
        }
    }
}

void DkFlashLoaderManager::Impl::CallWrite(uint32_t block, uint32_t offset, const std::vector<uint8_t>& bytes)
{
    FlashTrace() << "->write      : @ 0x" << std::hex << block + offset << " (0x" << bytes.size()
                 << " bytes, offset 0x" << offset << " into block @ 0x" << block << ") [" << FirstBytes(bytes)
                 << "]\n";
    WriteBuffer(bytes, "Setup FlashWrite buffer");
    // Write's parameter words are: block address, byte count, offset in the block, buffer address,
    // 0. The trace's address is block plus offset.
    WriteParams({block, static_cast<uint32_t>(bytes.size()), offset,
                 static_cast<uint32_t>(entries[kBufferStart].address), 0},
                "FlashWrite");
    EnterEntry(kWriteEntry);
}

void DkFlashLoaderManager::Impl::CallEraseWrite(uint32_t block, uint32_t blockSize, uint32_t offset,
                                                const std::vector<uint8_t>& bytes)
{
    FlashTrace() << "->erase_write: @ 0x" << std::hex << block + offset << " (0x" << bytes.size()
                 << " bytes, offset 0x" << offset << " into block @ 0x" << block << ", size 0x" << blockSize
                 << ") [" << FirstBytes(bytes) << "]\n";
    WriteBuffer(bytes, "Setup FlashEraseWrite buffer");
    // Like CallWrite, except that the fifth word carries the block's size and the erase-write
    // entry is entered.
    WriteParams({block, static_cast<uint32_t>(bytes.size()), offset,
                 static_cast<uint32_t>(entries[kBufferStart].address), blockSize},
                "FlashErase & FlashWrite");
    EnterEntry(kEraseWriteEntry);
}

void DkFlashLoaderManager::Impl::CallMultiErase(const FlashTransaction& transaction)
{
    // The buffer holds the transaction's erase list. The second word counts the blocks, not the
    // bytes, and the erase-write entry is entered with block address 0.
    const std::vector<uint8_t> list = transaction.EraseListBytes();
    FlashTrace() << "->multi_erase: " << std::dec << transaction.eraseList.size() << " blocks (0x" << std::hex
                 << list.size() << " bytes in buffer) [" << FirstBytes(list) << "]\n";
    WriteBuffer(list, "Setup FlashMultiErase buffer");
    WriteParams({0, static_cast<uint32_t>(transaction.eraseList.size()), 0,
                 static_cast<uint32_t>(entries[kBufferStart].address), 0},
                "FlashErase & FlashWrite");
    EnterEntry(kEraseWriteEntry);
}

void DkFlashLoaderManager::Impl::CallChecksum(uint32_t start, uint32_t count)
{
    FlashTrace() << "->checksum   : @ 0x" << std::hex << start << " (0x" << count << " bytes)\n";
    // Only the address and length are passed. OnChecksumDone reads the loader's answer from the
    // second word.
    WriteParams({start, count, 0, 0, 0}, "FlashChecksum");
    EnterEntry(kChecksumEntry);
}

void DkFlashLoaderManager::Impl::CallSignoff()
{
    FlashTrace() << "->signoff\n";
    // No parameters are written. The block still holds the previous call's words.
    EnterEntry(kSignoffEntry);
}

void DkFlashLoaderManager::Impl::Relocate(const FlashPass& pass, std::vector<FlashRecord>& passRecords,
                                          uint32_t imageStart)
{
    if (!pass.hasOffset)
        return;
    // A relative offset moves every record by itself. An absolute one moves the image so that its
    // first record address lands on the offset. For example, offset 0x08000000 with image start
    // 0x1000 gives a delta of 0x07FFF000, so a record at 0x1200 goes to 0x08000200.
    const int64_t delta = pass.offsetIsRelative ? static_cast<int64_t>(pass.offset)
                                                : static_cast<int64_t>(pass.offset) - int64_t{imageStart};
    for (FlashRecord& record : passRecords)
    {
        // A record moved past either end of the address space would wrap round to the other.
        const int64_t moved = int64_t{record.address} + delta;
        // Checked in 64 bits. For example, a 0x200-byte record at 0xFFFFFF00 moved by 0x100 would
        // end at 0x100000100, past 2^32, so it is refused.
        if (moved < 0 || moved + int64_t{record.size} > (int64_t{1} << 32))
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kRelocationWraps) % FlashHex(record.address) %
                                      FlashHex(record.size) % FlashHex(static_cast<uint64_t>(delta)))
                                         .Str()};
        record.address = static_cast<uint32_t>(moved);
    }
}

namespace
{

// One name for a device file however a board or dictionary spells its path.
std::string DeviceIdentity(const std::string& path)
{
    std::error_code failure;
    // weakly_canonical resolves the parts that exist and normalises the rest. When it fails,
    // UxPathWithoutPassedSteps gives the name instead.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, failure);
    return failure ? UxPathWithoutPassedSteps(path) : canonical.string();
}

} // namespace

void DkFlashLoaderManager::Impl::MeetFirstDevice(const std::string& path)
{
    // Starts the chain with the board's own device. It has no key, because no override led to it.
    devicesMet.clear();
    devicesMet.push_back({DeviceIdentity(path), path, std::string()});
}

void DkFlashLoaderManager::Impl::MeetOverrideDevice()
{
    const std::string identity = DeviceIdentity(overridePath);
    const bool metBefore =
        std::any_of(devicesMet.begin(), devicesMet.end(),
                    [&identity](const DeviceMet& met) { return met.identity == identity; });
    // The device is added before the check, so the cycle text ends on the repeated device. For
    // example: "a.flash -> key K -> b.flash -> key L -> a.flash".
    devicesMet.push_back({identity, overridePath, overrideKey});
    if (!metBefore)
        return;
    std::string cycle;
    for (const DeviceMet& met : devicesMet)
        cycle += (met.key.empty() ? "" : " -> key " + met.key + " -> ") + met.path;
    FlashTrace() << "Device override leads back to a device of this pass: " << cycle << "\n";
    throw DkFlash::Error{-1, (ResFormat(DkFlashText::kOverrideCycle) % cycle).Str()};
}

DkFlash::Error DkFlashLoaderManager::Impl::LoaderProgramNotLoaded(int loadStatus) const
{
    // Names the device file whose loader was being loaded: the latest one met, or empty before
    // any.
    const std::string& named = devicesMet.empty() ? std::string() : devicesMet.back().path;
    std::error_code failure;
    const bool exists = std::filesystem::exists(device.executable, failure);
    // The "missing" text is chosen only when the executable surely does not exist. If the
    // existence check itself fails, the "not loaded" text is used.
    return DkFlash::Error{loadStatus, (ResFormat(exists || failure ? DkFlashText::kLoaderProgramNotLoaded
                                                                   : DkFlashText::kLoaderProgramMissing) %
                                       device.executable % named)
                                          .Str()};
}

void DkFlashLoaderManager::Impl::RefuseBlocksOfOtherPasses()
{
    std::vector<ProgrammedBlock> planned;
    // Only a block's first packet is counted, so each block is recorded once. Its end is computed
    // in 64 bits, so a block at the top of the address space does not wrap to 0.
    for (const FlashPacket& packet : packets)
        if (packet.firstInBlock)
            planned.push_back(
                {currentLayout, packet.blockAddress, uint64_t{packet.blockAddress} + packet.blockSize});
    for (const ProgrammedBlock& block : planned)
        for (const ProgrammedBlock& earlier : programmedBlocks)
            if (earlier.pass != currentLayout && block.start < earlier.end && earlier.start < block.end)
                throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBlockProgrammedBefore) %
                                          (currentLayout + 1) % FlashHex(block.start, 8) %
                                          FlashHex(block.end - 1, 8) % (earlier.pass + 1))
                                             .Str()};
    // A pass run again replaces its own plan.
    programmedBlocks.erase(std::remove_if(programmedBlocks.begin(), programmedBlocks.end(),
                                          [this](const ProgrammedBlock& block)
                                          { return block.pass == currentLayout; }),
                           programmedBlocks.end());
    // Recorded only after every check passed, so a refused pass leaves the list of other passes'
    // blocks unchanged.
    programmedBlocks.insert(programmedBlocks.end(), planned.begin(), planned.end());
}

void DkFlashLoaderManager::Impl::RunFragmentPass(const FlashPass& pass, const SimpleCodeImage& image,
                                                 bool passErasesOnly)
{
    FlashTrace() << "Starting fragment-style flashloader pass.\n"
                 << "Device: " << pass.loaderPath << "\n";
    // Read by CallInit, OnInitDone, OnWriteDone and RefuseBlocksOfOtherPasses during the run.
    eraseOnly = passErasesOnly;
    records.clear();
    if (!eraseOnly)
    {
        image.FlashRecords(records);
        // An image with no records for this pass returns before any device file is read or
        // anything is downloaded.
        if (records.empty())
        {
            FlashTrace() << "No records at all for this pass. Done.\n";
            return;
        }
    }
    ReadDeviceFile(pass.loaderPath, device, Layout());
    MeetFirstDevice(pass.loaderPath);
    // Taken once, so the traced duration covers every override round of the pass.
    const GeCpuTimes started;
    bool beforeDone = false;
    bool macroLoaded = false;
    try
    {
        // Each round loads one device's loader and runs it. A loader that answers init with a
        // device override (status 200) is unloaded, and the round repeats with the override's
        // device file, until a loader finishes or fails.
        for (;;)
        {
            int loadStatus = 0;
            if (!LoadLoader(pass, beforeDone, macroLoaded, loadStatus))
                throw LoaderProgramNotLoaded(loadStatus);
            SizeBuffer();
            if (pass.hasOffset)
                FlashTrace() << (pass.offsetIsRelative ? "Relative offset is "
                                                       : "Absolute relocation address is ")
                             << std::dec << pass.offset << " (0x" << std::hex << pass.offset << ")\n";
            uint32_t imageStart = 0;
            uint32_t imageSize = 0;
            if (!eraseOnly)
            {
                // Reloaded in each round because Relocate and OrderFlashRecords change the list,
                // and a new device may bring a new flash base.
                records.clear();
                image.FlashRecords(records);
                imageStart = image.FirstRecordAddress();
                imageSize = image.Span();
                Relocate(pass, records, imageStart);
                // Planned and checked as the planner takes them: ascending, none overlapping.
                records = OrderFlashRecords(records, orderedBytes);
                FlashTrace() << "SimpleCode records (after offset):\n";
                for (size_t i = 0; i < records.size(); ++i)
                    FlashTrace() << "  Record " << std::dec << i << ": @ 0x" << std::hex << records[i].address
                                 << " [" << std::dec << records[i].size << " (0x" << std::hex
                                 << records[i].size << ") bytes] 0x" << records[i].address << " - 0x"
                                 << records[i].address + records[i].size - 1 << "\n";
                FlashTrace() << "Base of flash at 0x" << std::hex << device.flashBase << "\n";
            }
            // The device file's arguments come first, then the pass's own.
            std::vector<std::string> arguments = device.arguments;
            arguments.insert(arguments.end(), pass.loaderArguments.begin(), pass.loaderArguments.end());
            CallInit(arguments, applicationName, imageSize, imageStart);
            // Must follow CallInit and come before RunLoader: the run starts in the init phase,
            // with progress and timings at zero.
            ResetRun();
            // ran is the interface's run status. status and phase are what the loader's stops left
            // through OnBreak.
            const int32_t ran = RunLoader();
            if (status != 200)
            {
                // The exit hook runs only for a run that succeeded.
                if (status == 0 && macroLoaded)
                    CallHookMacro("execUserFlashExit");
                RestoreRam();
                savedRam.clear();
                // Cleared before After, so if After fails and throws, the catch below does not
                // call After a second time.
                beforeDone = false;
                if (interface->After() != 0)
                {
                    FlashTrace() << "LowLevelInterface::After() failed.\n";
                    throw PassError(DkFlashText::kInterfaceFailure);
                }
                // Unloaded before the errors below are thrown, so a failed run leaves nothing
                // loaded. The loader's own error outranks a run that never came back, which
                // outranks a run that ended early.
                UnloadLoader(macroLoaded, !external);
                if (status != 0)
                    throw DkFlash::Error{status, statusText};
                if (ran != 0)
                    throw LoaderNoAnswer();
                if (phase != kPhaseDone)
                {
                    FlashTrace() << "Flash loader execution terminated without reaching breakpoint.\n";
                    throw PassError(DkFlashText::kInterfaceFailure);
                }
                char line[96];
                std::snprintf(line, sizeof line, "  of which on target: %6.4f (CPU) %6.4f (elapsed)\n",
                              onTarget.processCpu, onTarget.elapsed);
                TraceDuration(started);
                FlashTrace() << line;
                // Target time is summed over every pass of the download.
                downloadOnTarget += onTarget.elapsed;
                return;
            }
            // The next loader's RAM plan must find the RAM as the user left it.
            RestoreRam();
            savedRam.clear();
            beforeDone = false;
            // Here After's status is not checked.
            interface->After();
            if (macroLoaded)
                UnloadMacroFile(device.macroFile, !external);
            macroLoaded = false;
            // Checked before the override's device file is read, so a chain that loops is refused,
            // not followed.
            MeetOverrideDevice();
            ReadDeviceFile(overridePath, device, Layout());
            if (loaderLoaded)
                CallDownloadOpCC(loaderHandle);
            loaderLoaded = false;
        }
    }
    catch (...)
    {
        // The target may still run a loader that never came back.
        if (IsCoreRunning(-1))
            StopCurrentCore();
        // A failed pass gives the user's RAM back too; the pass's own error is the one reported.
        try
        {
            RestoreRam();
        }
        catch (const DkFlash::Error&)
        {
        }
        savedRam.clear();
        // After is owed only when Before succeeded and no later step undid it. A failing After is
        // reported in place of the pass's own error.
        if (beforeDone && interface->After() != 0)
        {
            FlashTrace() << "LowLevelInterface::After() failed.\n";
            UnloadLoader(macroLoaded, !external);
            throw PassError(DkFlashText::kInterfaceFailure);
        }
        UnloadLoader(macroLoaded, !external);
        throw;
    }
}

bool DkFlashLoaderManager::Impl::OnBreak(uint32_t)
{
    // Time since the last stop (or since ResetRun) is added to the target's total and traced under
    // the phase that just ended.
    const GeCpuTimes run = GeCpuTimes::Between(snapshot, GeCpuTimes());
    onTarget = GeCpuTimes(0, onTarget.processCpu + run.processCpu, onTarget.elapsed + run.elapsed);
    char line[96];
    std::snprintf(line, sizeof line, "  timing(%s): %6.4f (CPU) %6.4f (elapsed)\n", PhaseName(phase),
                  run.processCpu, run.elapsed);
    FlashTrace() << line;
    bool goOn = false;
    try
    {
        // The phase tells which loader call has just come back. Each handler either starts the
        // next call and answers true, so the run goes on, or ends the run.
        switch (phase)
        {
        case kPhaseInit:
            goOn = OnInitDone();
            break;
        case kPhaseWrite:
            goOn = OnWriteDone(false);
            break;
        case kPhaseErase:
            goOn = OnWriteDone(true);
            break;
        case kPhaseChecksum:
            goOn = OnChecksumDone();
            break;
        case kPhaseSignoff:
            goOn = OnSignoffDone();
            break;
        default:
            // An unknown phase ends the run with status -1.
            status = -1;
            return false;
        }
    }
    catch (const DkFlash::Error& error)
    {
        // A handler's error ends the run. RunFragmentPass and TryOnePass rethrow its code and text
        // after cleaning up.
        status = error.code;
        statusText = error.text;
        return false;
    }
    // Reset even when the run ends here, so no later stop counts time that passed on the host.
    snapshot = GeCpuTimes();
    return goOn;
}

void DkFlashLoaderManager::Impl::CheckLoaderAnswer()
{
    const Params result = ReadParams();
    // The second word is the loader's result. Any value other than 0 fails the pass.
    if (result[1] != 0)
    {
        FlashTrace() << "  Func returned " << std::dec << result[1] << " (0 means Ok)\n";
        throw PassError(DkFlashText::kLoaderFailed);
    }
}

bool DkFlashLoaderManager::Impl::Finish()
{
    // With a signoff entry, one more call follows and the run ends in OnSignoffDone. Without one,
    // the run ends at once with success.
    if (hasSignoff)
    {
        phase = kPhaseSignoff;
        CallSignoff();
        return true;
    }
    status = 0;
    phase = kPhaseDone;
    return false;
}

bool DkFlashLoaderManager::Impl::OnInitDone()
{
    const Params result = ReadParams();
    const uint32_t code = result[1];
    // The three whole codes are compared before any bit is tested.
    if (code == kInitFailed)
        throw PassError(DkFlashText::kLoaderFailed);
    if (code == kInitDeviceOverride)
    {
        const std::string key = ReadBufferText();
        if (!dictionary.Lookup(key, overridePath))
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kUnknownOverrideKey) % key).Str()};
        // Status 200 ends this run without an error. RunFragmentPass and TryOnePass read it as a
        // request to start over with overridePath's device.
        status = 200;
        overrideKey = key;
        FlashTrace() << "Device override: key = " << key << ", file = " << overridePath << "\n";
        return false;
    }
    if (code == kInitAllDone)
    {
        // "All done" is only accepted from an erase-only pass. A writing pass's loader must not
        // skip its writes.
        if (!eraseOnly)
            throw PassError(DkFlashText::kLoaderFailed);
        return Finish();
    }
    if (code & kInitPageSize)
    {
        // A page of 0 would leave nothing to plan with.
        if (result[2] == 0)
            throw PassError(DkFlashText::kPageSizeZero);
        // A page larger than the buffer could never be sent in one write.
        if (result[2] > bufferExtent)
            throw DkFlash::Error{-1,
                                 (ResFormat(DkFlashText::kBufferBelowPage) % bufferExtent % result[2]).Str()};
        FlashTrace() << "page size override: 0x" << std::hex << result[2] << "\n";
        device.pageSize = result[2];
        Layout().pageSize = result[2];
        // The buffer is rounded again to the new page. For example, an extent of 0x2800 with a
        // page of 0x1000 gives 0x2000.
        bufferSize = bufferExtent / device.pageSize * device.pageSize;
    }
    if (code & kInitMoreLayout)
    {
        const std::string text = ReadBufferText();
        std::vector<FlashBlock> blocks;
        Layout().layout.clear();
        // Items are read in order from the flash base. ParseBlockText advances address past each
        // one, and blank items between commas are skipped.
        uint64_t address = device.flashBase;
        std::vector<std::string> pieces;
        GeString::Split(text, ",", pieces, false);
        for (std::string piece : pieces)
        {
            GeString::Trim(piece);
            if (piece.empty())
                continue;
            const FlashBlockText verdict = ParseBlockText(address, piece, blocks, Layout().layout, address);
            if (verdict == FlashBlockText::Unreadable)
                throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBadLayoutItem) % piece).Str()};
            if (verdict != FlashBlockText::Taken)
                throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBadLayoutItemBecause) % piece %
                                          FlashBlockTextCause(verdict, address))
                                             .Str()};
        }
        // Layout() took the new layout during the loop. The device's blocks are replaced only when
        // every item was read.
        device.blocks = blocks;
        FlashTrace() << "layout override: " << text << "\n";
    }
    // The offer is only ever used to grow the buffer. For example, an offer of 0x3000 with extent
    // 0x2800, page 0x400 and size 0x2000 yields min(0x3000, 0x2800) rounded to pages = 0x2800,
    // which is larger, so it is taken.
    if ((code & kInitBufferSize) && result[4] > bufferSize)
    {
        // The buffer ends where the loader's buffer symbols say: a larger size would have the
        // host write past it, into whatever the loader keeps there.
        const uint64_t size = std::min<uint64_t>(result[4], bufferExtent) / device.pageSize * device.pageSize;
        if (size > bufferSize)
        {
            bufferSize = size;
            FlashTrace() << "buffer size override: 0x" << std::hex << bufferSize << "\n";
        }
    }
    // A handler that declines ends the run as finished, with status 0, before any plan is made or
    // any flash is touched.
    if (postInit && !postInit->OnPostInit(Layout()))
    {
        status = 0;
        phase = kPhaseDone;
        return false;
    }
    transactions.clear();
    packets.clear();
    const uint32_t buffer = static_cast<uint32_t>(bufferSize);
    // An erase-only pass plans the erasing of the device's blocks. A writing pass cuts its records
    // into packets and groups them one per transaction, or aggregated when the device file asks
    // for that.
    if (eraseOnly)
        EraseTransactions(device.blocks, device.flashBase, buffer, transactions);
    else
    {
        BuildPackets(records, device.blocks, device.flashBase, device.pageSize, device.filler, buffer,
                     packets);
        if (device.aggregate)
            AggregateTransactions(packets, buffer, transactions);
        else
            SingleTransactions(packets, transactions);
    }
    if (!eraseOnly)
        RefuseBlocksOfOtherPasses();
    // The plan is cross-checked against the records only while tracing is on.
    if (FlashTraceOn())
    {
        TraceTransactionList(transactions);
        CheckTransactions(records, transactions, device.filler);
    }
    currentTransaction = 0;
    stepsDone = 0;
    // One progress step per transaction, plus one per record when a checksum follows. For example,
    // 5 transactions and 3 records with a checksum entry make 8.
    stepsTotal =
        static_cast<int64_t>(transactions.size()) + (hasChecksum ? static_cast<int64_t>(records.size()) : 0);
    FlashProgressValue() = 0;
    SetFlashProgressLimit(stepsTotal);
    // With nothing planned, the write-done logic runs at once and goes on to the checksum or to
    // Finish.
    if (transactions.empty())
        return OnWriteDone(false);
    StartTransaction(false);
    return true;
}

void DkFlashLoaderManager::Impl::Advance()
{
    ++currentTransaction;
    // A transaction is counted once its last loader call has been issued.
    FlashProgressValue() = ++stepsDone;
}

void DkFlashLoaderManager::Impl::StartTransaction(bool afterErase)
{
    const FlashTransaction& transaction = transactions[currentTransaction];
    // Without aggregation, each transaction holds a single packet. It is written by erase-write
    // when it is the first packet of its block, so the block is erased once, before its first
    // write.
    if (!device.aggregate && !transaction.IsEraseOnly() && !transaction.packets.empty())
    {
        const FlashPacket& packet = *transaction.packets.front();
        if (packet.firstInBlock)
            CallEraseWrite(packet.blockAddress, packet.blockSize, packet.offset, packet.bytes);
        else
            CallWrite(packet.blockAddress, packet.offset, packet.bytes);
        phase = kPhaseWrite;
        Advance();
        return;
    }
    // An aggregated transaction first erases its block list. If it also writes, the erase phase
    // sends OnBreak to OnWriteDone(true), which calls here again with afterErase to write.
    // currentTransaction is still on the same transaction because Advance waited.
    if (transaction.HasBlocksToErase() && !afterErase)
    {
        CallMultiErase(transaction);
        if (transaction.IsEraseOnly())
        {
            Advance();
            phase = kPhaseWrite;
        }
        else
            phase = kPhaseErase;
        return;
    }
    CallWrite(transaction.blockAddress, transaction.offset, transaction.Bytes());
    Advance();
    phase = kPhaseWrite;
}

bool DkFlashLoaderManager::Impl::OnWriteDone(bool afterErase)
{
    // An empty plan comes here from init, where the parameters hold init's answer.
    if (device.checks && phase != kPhaseInit)
        CheckLoaderAnswer();
    if (afterErase)
    {
        // The write half of a transaction whose erase has just finished.
        StartTransaction(true);
        return true;
    }
    if (currentTransaction < transactions.size())
    {
        StartTransaction(false);
        return true;
    }
    // There is no checksum run without a checksum entry, in an erase-only pass, or with no
    // records.
    if (!hasChecksum || eraseOnly || records.empty())
        return Finish();
    phase = kPhaseChecksum;
    // Records are checksummed in their planned order, one loader call each.
    checksumIndex = 0;
    ChecksumRecord();
    return true;
}

void DkFlashLoaderManager::Impl::ChecksumRecord()
{
    // The post-increment leaves checksumIndex one past the record being checked, so OnChecksumDone
    // reports records[checksumIndex - 1].
    const FlashRecord& record = records[checksumIndex++];
    CallChecksum(record.address, record.size);
    // The host computes the expected CRC from the record's own bytes while the loader computes it
    // from flash.
    expectedChecksum = DkFlashLoaderManager::Crc16(record.bytes, record.size);
}

bool DkFlashLoaderManager::Impl::OnChecksumDone()
{
    const Params result = ReadParams();
    // The loader's answer in the second word must equal the host's CRC. The error names the
    // record's first and last address.
    if (result[1] != expectedChecksum)
    {
        const FlashRecord& record = records[checksumIndex - 1];
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kChecksumMismatch) % FlashHex(record.address) %
                                  FlashHex(uint64_t{record.address} + record.size - 1))
                                     .Str()};
    }
    FlashProgressValue() = ++stepsDone;
    if (checksumIndex >= records.size())
        return Finish();
    ChecksumRecord();
    return true;
}

bool DkFlashLoaderManager::Impl::OnSignoffDone()
{
    // Signoff's answer is checked whatever the device file says about checks.
    CheckLoaderAnswer();
    status = 0;
    phase = kPhaseDone;
    return false;
}

void DkFlashLoaderManager::Impl::ResetRun()
{
    status = 0;
    phase = kPhaseInit;
    stepsDone = stepsTotal = 0;
    FlashProgressValue() = 0;
    snapshot = GeCpuTimes();
    onTarget = GeCpuTimes(0, 0, 0);
}

void DkFlashLoaderManager::Impl::TraceDuration(const GeCpuTimes& started)
{
    if (!FlashTraceOn())
        return;
    FlashTrace() << "Duration: ";
    GeCpuTimes::Print(FlashTrace(), GeCpuTimes::Between(started, GeCpuTimes()));
    FlashTrace() << "\n";
}

void DkFlashLoaderManager::Impl::MaskInterrupts()
{
    // A caller's own interface keeps the core as its caller set it up.
    if (external)
        return;
    // A failure keeps the code MaskCoreInterrupts gave.
    if (const int32_t masked = MaskCoreInterrupts(*interface); masked != 0)
        throw DkFlash::Error{masked, LoadStr(DkFlashText::kInterruptsNotMasked)};
    FlashTrace() << "Core interrupts masked.\n";
}

int32_t DkFlashLoaderManager::Impl::RunLoader()
{
    MaskInterrupts();
    const GeFlashLoaderRunMark loaderRun;
    // The run stops at FlashBreak and reports to this Impl, whose OnBreak answers whether to go
    // on.
    const int32_t ran = interface->Run(entries[kBreak], *this, quiet);
    // -4 and the two run limits become errors here. Any other nonzero status is returned, and
    // callers turn it into a loader that did not answer.
    if (ran == -4)
        throw DkFlash::Error{-4, LoadStr(DkFlashText::kAborted)};
    if (ran == DkFlash::LowLevelInterface::kRunNotStopped)
        throw DkFlash::Error{
            -1, (ResFormat(DkFlashText::kLoaderNotStopped) % Seconds(FlashStopConfirmLimit())).Str()};
    if (ran == DkFlash::LowLevelInterface::kRunHostWorkOverdue)
        throw DkFlash::Error{
            -1, (ResFormat(DkFlashText::kHostWorkOverdue) % Seconds(FlashHostWorkLimit())).Str()};
    return ran;
}

void DkFlashLoaderManager::Impl::TryOnePass(const FlashPass& pass)
{
    // Only pass kind 1 can be tried. Any other kind is rejected before anything is loaded.
    if (pass.kind != 1)
        throw DkFlash::Error{-1, "Illegal call to TryOnePass"};
    FlashTrace() << "Trying fragment-style flashloader pass.\n";
    eraseOnly = false;
    records.clear();
    ReadDeviceFile(pass.loaderPath, device, Layout());
    MeetFirstDevice(pass.loaderPath);
    bool macroLoaded = false;
    try
    {
        // The same override chain as RunFragmentPass, but only init runs. There is no image, no
        // RAM is saved, and the interface is neither opened nor closed.
        for (;;)
        {
            if (pass.hasFlashBase)
                device.flashBase = pass.flashBase;
            if (!device.macroFile.empty())
            {
                const DkStatus loaded = LoadMacroFile(device.macroFile, 1, nullptr);
                if (loaded != 0)
                    throw DkFlash::Error{loaded,
                                         (ResFormat(DkFlashText::kMacroNotLoaded) % device.macroFile).Str()};
                macroLoaded = true;
            }
            // Only the loader's init runs: whatever the manager's mode, the kernel downloads it.
            const DkStatus downloaded =
                CallDownloadOpC8(device.executable, kKernelDownloadFlags, &loaderHandle);
            if (downloaded != 0)
                throw LoaderProgramNotLoaded(downloaded);
            loaderLoaded = true;
            LookUpEntries();
            SizeBuffer();
            std::vector<std::string> arguments = device.arguments;
            arguments.insert(arguments.end(), pass.loaderArguments.begin(), pass.loaderArguments.end());
            // An image size and start of 0 tell init that no records are coming.
            CallInit(arguments, "<dummy>", 0, 0);
            ResetRun();
            const int32_t ran = RunLoader();
            if (status != 200)
            {
                // On success the exit hook runs and the macro file is unloaded. UnloadLoader below
                // then only unloads the loader.
                if (status == 0 && macroLoaded)
                {
                    CallHookMacro("execUserFlashExit");
                    UnloadMacroFile(device.macroFile, 1);
                    macroLoaded = false;
                }
                UnloadLoader(macroLoaded, 1);
                if (status != 0)
                    throw DkFlash::Error{status, statusText};
                if (ran != 0)
                    throw LoaderNoAnswer();
                // The run must have ended finished. Any other phase means the loader stopped
                // without reaching its end.
                if (phase == kPhaseDone)
                    return;
                FlashTrace() << "Flash loader execution terminated without reaching breakpoint.\n";
                throw PassError(DkFlashText::kInterfaceFailure);
            }
            if (macroLoaded)
                UnloadMacroFile(device.macroFile, 1);
            macroLoaded = false;
            MeetOverrideDevice();
            ReadDeviceFile(overridePath, device, Layout());
            // Unloaded last. The next round downloads the override device's loader.
            UnloadLoader(macroLoaded, 1);
        }
    }
    catch (...)
    {
        if (IsCoreRunning(-1))
            StopCurrentCore();
        // Unloads whatever is still loaded, macro file and loader alike, before the error goes on.
        UnloadLoader(macroLoaded, 1);
        throw;
    }
}

// Runs a loader that is a complete program: the image goes to a temporary file, the program is
// downloaded by the kernel with its arguments, started, and waited for by polling within the call
// limits. Success means its exit code reads exactly "0".
void DkFlashLoaderManager::Impl::RunStandalonePass(const FlashPass& pass, const SimpleCodeImage& image)
{
    FlashTrace() << "Starting standalone-style flashloader pass.\n";
    std::vector<FlashRecord> passRecords;
    image.FlashRecords(passRecords);
    if (passRecords.empty())
    {
        // Unlike a fragment-style pass, an empty standalone pass is also reported to the user as a
        // warning.
        FlashLogWarning((ResFormat(DkFlashText::kNoRecordsStandalone) % FlashHex(pass.rangeStart) %
                         FlashHex(pass.rangeEnd))
                            .Str());
        FlashTrace() << "No records at all for this pass. Done.\n";
        return;
    }
    const GeCpuTimes started;
    // The macro file sits beside the program, with its extension replaced: "loaders/x.out" gives
    // "loaders/x.mac".
    const std::string macroFile = std::filesystem::path(pass.loaderPath).replace_extension(".mac").string();
    bool macroLoaded = false;
    if (std::filesystem::is_regular_file(macroFile))
    {
        const DkStatus loaded = LoadMacroFile(macroFile, 1, nullptr);
        if (loaded != 0)
            throw DkFlash::Error{loaded, (ResFormat(DkFlashText::kMacroNotLoaded) % macroFile).Str()};
        macroLoaded = true;
        FlashTrace() << "Found and loaded " << macroFile << "\n";
    }
    uint32_t handle = 0;
    bool loaderLoadedHere = false;
    try
    {
        temporaryImagePath = SimpleCodePath(applicationName);
        SimpleCodeWriter(temporaryImagePath, image);
        FlashTrace() << "Temporary data file for this pass: " << temporaryImagePath << "\n"
                     << "SimpleCode records:\n";
        for (size_t i = 0; i < passRecords.size(); ++i)
            FlashTrace() << "  Record " << std::dec << i << ": @ 0x" << std::hex << passRecords[i].address
                         << " (0x" << passRecords[i].size << " bytes) " << passRecords[i].address << " - "
                         << uint64_t{passRecords[i].address} + passRecords[i].size << "\n";
        std::vector<std::string> arguments;
        // An offset of 0 adds no flash base argument. Any other offset is given in hex before the
        // pass's own arguments.
        if (pass.offset != 0)
        {
            arguments = {"--flashbase", "0x" + FlashHex(pass.offset)};
            FlashTrace() << "Offset: " << std::dec << pass.offset << " (0x" << std::hex << pass.offset
                         << ")\n";
        }
        arguments.insert(arguments.end(), pass.loaderArguments.begin(), pass.loaderArguments.end());
        const DkStatus loaded = CallDownloadOpC8(pass.loaderPath, kKernelDownloadFlags, &handle);
        if (loaded != 0)
            throw DkFlash::Error{loaded, (ResFormat(DkFlashText::kLoaderNotLoaded) % pass.loaderPath).Str()};
        loaderLoadedHere = true;
        WriteArguments(arguments, pass.loaderPath, *interface);
        loaderPath = pass.loaderPath;
        MaskInterrupts();
        PrefixProgramWaiter waiter(quiet);
        bool timedOut = false;
        bool stuck = false;
        bool overdue = false;
        const GeFlashLoaderRunMark loaderRun;
        // The program's one call: bounded by its run on the target, as a fragment-style call is.
        FlashCallClock call;
        if (Go() != 0)
            waiter.Notify(0);
        while (waiter.Poll())
        {
            // The limit is acted on once: the wait is marked as timed out and aborted, and the
            // loop goes on until the core has really stopped.
            if (!timedOut && call.PastCallLimit())
                timedOut = true, waiter.Abort();
            // A stop asked for here ends the wait even when its notification never comes, and
            // so does one that is never confirmed.
            if (waiter.Aborted() && !IsCoreRunning(-1))
                break;
            if (waiter.StopOverdue())
            {
                stuck = true;
                break;
            }
            if (call.PastHostWorkLimit())
            {
                overdue = true;
                break;
            }
            waiter.Wait(std::chrono::milliseconds(StdLowLevelInterface::kPollMilliseconds));
        }
        // An abort that the time limit caused is not the user's.
        const bool userAborted = waiter.Aborted() && !timedOut;
        // Also after the user's abort: the core still runs the program.
        if (stuck)
            throw DkFlash::Error{
                -1, (ResFormat(DkFlashText::kLoaderNotStopped) % Seconds(FlashStopConfirmLimit())).Str()};
        // A stop never confirmed is always reported. Host work running late is not reported after
        // the user's own abort, which is reported as an abort with code -4.
        if (overdue && !userAborted)
            throw DkFlash::Error{
                -1, (ResFormat(DkFlashText::kHostWorkOverdue) % Seconds(FlashHostWorkLimit())).Str()};
        if (timedOut)
            throw LoaderNoAnswer();
        if (waiter.Aborted())
            throw DkFlash::Error{-4, LoadStr(DkFlashText::kAborted)};
        // The kernel expands this variable to the program's exit code. When it cannot be expanded,
        // the message shows the variable's text.
        std::string exitCode = "$EXIT_CODE$";
        std::string error;
        // A program that did not end with 0 failed: that is an error the user must see, not an
        // abort.
        if (!UxExpandSingleArgVars(exitCode, false, error) || exitCode != "0")
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kStandaloneFailed) % exitCode).Str()};
        if (macroLoaded)
        {
            CallHookMacro("execUserFlashExit");
            UnloadMacroFile(macroFile, 1);
            macroLoaded = false;
        }
        // On success the program is unloaded here, and the flag is cleared so the catch below does
        // not unload it again.
        CallDownloadOpCC(handle);
        loaderLoadedHere = false;
        TraceDuration(started);
    }
    catch (...)
    {
        // The program may still be running after a time-out or an error. It is stopped before its
        // macro file and download are released.
        if (IsCoreRunning(-1))
            StopCurrentCore();
        if (macroLoaded)
            UnloadMacroFile(macroFile, 1);
        if (loaderLoadedHere)
            CallDownloadOpCC(handle);
        throw;
    }
}
