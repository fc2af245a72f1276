// The manager's public operations and the preparation of the application's images.
#include "flash/DkFlashLoaderManager.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashLoaderImpl.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashLogLines.h"
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "kernelapi/DkKernelWrappers.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkZone.h"
#include "norfra/UxPathWithoutPassedSteps.h"
#include "norfra/UxTimestamps.h"
#include "runtime/GeCpuTimes.h"
#include "runtime/GeString.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdlib.h>

namespace
{

// A pass's trace file, only while tracing is on: a file written unasked would sit in the user's
// folder, and the first pass's one would switch tracing on for every later run.
void OpenPassTrace(int index)
{
    if (FlashTraceOn())
        OpenFlashTrace(index);
}

std::array<uint16_t, 256> Crc16Table()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
    {
        uint32_t crc = byte << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        table[byte] = static_cast<uint16_t>(crc);
    }
    return table;
}

} // namespace

uint16_t DkFlashLoaderManager::Crc16(const uint8_t* bytes, size_t size)
{
    static const std::array<uint16_t, 256> kTable = Crc16Table();
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ bytes[i]) & 0xFF]);
    return crc;
}

DkFlashLoaderManager::Impl::Impl(Callback callback, DkFlash::LowLevelInterface* given, uint32_t context,
                                 bool quiet)
    : callback(std::move(callback)), context(context), external(given != nullptr), quiet(quiet)
{
    if (given)
        interface = given;
    else
    {
        standardInterface = std::make_unique<StdLowLevelInterface>();
        interface = standardInterface.get();
    }
    application = std::make_unique<SimpleCodeImage>();
}

DkFlashLoaderManager::Impl::~Impl()
{
    if (!privateFolder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all(privateFolder, ignored);
    }
}

bool DkFlashLoaderManager::Impl::Expand(std::string& text)
{
    // The paths are data for the loader's macros: given as plain, normalised paths, never run.
    const auto plain = [](const std::string& path) { return UxPathWithoutPassedSteps(path); };
    if (text == "$FLASH_FILEPATH$")
    {
        if (temporaryImagePath.empty())
            return false;
        text = plain(temporaryImagePath);
        return true;
    }
    if (text == "$FLASH_LOADER_PATH$")
    {
        text = loaderPath.empty() ? std::string() : plain(loaderPath);
        return true;
    }
    return false;
}

std::string DkFlashLoaderManager::Impl::SimpleCodePath(const std::string& file)
{
    // The files go to a folder only this manager uses, never beside the user's files.
    if (privateFolder.empty())
    {
        std::error_code failure;
        std::string pattern = (std::filesystem::temp_directory_path(failure) / "zel-flash-XXXXXX").string();
        if (failure || mkdtemp(pattern.data()) == nullptr)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kNoTemporaryFolder) %
                                      (failure ? failure.message() : std::string(std::strerror(errno))))
                                         .Str()};
        privateFolder = pattern;
    }
    // Files of one name from two folders must not meet: the index keeps them apart.
    const std::string stem = std::filesystem::path(file).stem().string();
    return (std::filesystem::path(privateFolder) / (std::to_string(++simpleCodeFiles) + "-" + stem + ".sim"))
        .string();
}

int16_t DkFlashLoaderManager::Impl::PassFailure(int code, const std::string& text, bool reportAbort)
{
    if (FlashTraceOn())
        CloseFlashTrace();
    if (code != -4 || reportAbort)
        callback(text);
    return static_cast<int16_t>(code);
}

// ---------------------------------------------------------------------------------------------
// Image preparation

int16_t DkFlashLoaderManager::Impl::Convert(const std::vector<std::string>& files)
{
    if (files.empty())
        return -1;
    applicationName = files.front();
    // A new application is programmed from scratch: no block of it is programmed yet.
    programmedBlocks.clear();
    std::string stamp = "Converting " + applicationName;
    if (files.size() > 1)
        stamp += " and " + std::to_string(files.size() - 1) + " additional file(s)";
    UxAddTimestamp("F", stamp);
    try
    {
        auto merged = std::make_unique<SimpleCodeImage>();
        LoadImages(files, *merged);
        application = std::move(merged);
        return SplitImage(*application);
    }
    catch (const DkFlash::Error& error)
    {
        return PassFailure(error.code, error.text, true);
    }
    catch (const DkSimpleCode::Error& error)
    {
        return PassFailure(error.code, error.text, true);
    }
}

void DkFlashLoaderManager::Impl::LoadImages(const std::vector<std::string>& files, SimpleCodeImage& merged)
{
    std::vector<SimpleCodeImage> images;
    for (const std::string& file : files)
    {
        const std::string simPath = SimpleCodePath(file);
        if (CallDownloadOpC4(file, simPath) != 0)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kNotConverted) % file).Str()};
        images.push_back(SimpleCodeReader(simPath));
    }
    // The images' records are moved, not copied: an application's bytes are copied often enough
    // on their way to the loader.
    SimpleCodeImage result;
    for (SimpleCodeImage& image : images)
        result.TakeRecords(image);
    std::string text;
    if (!result.CheckOverlap(text))
        throw DkSimpleCode::Error{-1, text};
    merged = std::move(result);
}

int16_t DkFlashLoaderManager::Impl::SplitImage(SimpleCodeImage& image)
{
    try
    {
        for (SimpleCodeImage::Record& record : image.Records())
        {
            record.placedCount = 0;
            record.placedRanges.clear();
        }
        passImages.clear();
        for (size_t i = 0; i < passes.size(); ++i)
            passImages.push_back(std::make_unique<SimpleCodeImage>());
        for (size_t i = 0; i < passes.size(); ++i)
        {
            const FlashPass& pass = passes[i];
            if (pass.hasRange)
                SelectRange(image, pass.rangeName, pass.rangeStart, pass.rangeEnd, *passImages[i]);
            else if (passes.size() > 1)
            {
                callback(LoadStr(DkFlashText::kPassWithoutRange));
                return -1;
            }
            else
            {
                RefuseKindsOverlapping(image);
                *passImages[i] = image;
                for (SimpleCodeImage::Record& record : image.Records())
                {
                    record.placedCount += record.size;
                    if (record.size != 0)
                        record.placedRanges.push_back(
                            {record.address,
                             static_cast<uint32_t>(uint64_t{record.address} + record.size - 1)});
                }
            }
        }
        for (const IgnoreRange& range : ignoreRanges)
        {
            SimpleCodeImage scratch;
            SelectRange(image, range.name, range.start, range.end, scratch);
        }
        // Programming only part of an application leaves a program that cannot run: nothing
        // is programmed unless every byte has its pass.
        if (!CheckPlacement(image))
            return -1;
        return 0;
    }
    catch (const DkFlash::Error& error)
    {
        return PassFailure(error.code, error.text, true);
    }
    catch (const DkSimpleCode::Error& error)
    {
        return PassFailure(error.code, error.text, false);
    }
}

void DkFlashLoaderManager::Impl::SelectRange(SimpleCodeImage& source, const std::string& name, uint32_t start,
                                             uint32_t end, SimpleCodeImage& destination)
{
    uint8_t kind = 0;
    if (!SegmentKindByName(name, kind) || kind == 0)
        throw DkSimpleCode::Error{
            -1, (ResFormat(DkFlashText::kUnknownSegmentKind) % name % FlashHex(start) % FlashHex(end)).Str()};
    destination.Records().clear();
    for (SimpleCodeImage::Record& record : source.Records())
    {
        if (record.segmentKind != kind || record.size == 0)
            continue;
        const uint64_t first = record.address;
        const uint64_t last = first + record.size - 1;
        if (last < start || end < first)
            continue;
        const uint64_t from = std::max<uint64_t>(first, start);
        const uint64_t to = std::min<uint64_t>(end, last);
        const uint32_t size = static_cast<uint32_t>(to - from + 1);
        destination.AddRecord(record.segmentKind, record.attributes, static_cast<uint32_t>(from), size,
                              record.bytes.data() + (from - first));
        record.placedCount += size;
        record.placedRanges.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to)});
    }
}

namespace
{

// A range of a record's kind as the placement messages show it: "CODE:[0x08000000,0x080002AF]".
std::string PlacementRange(uint8_t segmentKind, uint64_t first, uint64_t last)
{
    char range[96];
    std::snprintf(range, sizeof range, "%s:[0x%08X,0x%08X]", SegmentKindName(segmentKind).c_str(),
                  static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    return range;
}

std::string PlacementRange(const SimpleCodeImage::Record& record)
{
    return PlacementRange(record.segmentKind, record.address, uint64_t{record.address} + record.size - 1);
}

// The parts of a record (first and last address each) that no selection took, and those that
// more than one took, each run of neighbouring bytes as one part.
struct PlacementFaults
{
    std::vector<std::pair<uint64_t, uint64_t>> inNone;
    std::vector<std::pair<uint64_t, uint64_t>> inSeveral;
    uint64_t bytesInNone = 0;
};

PlacementFaults FindPlacementFaults(const SimpleCodeImage::Record& record)
{
    // Where the number of selections covering a byte changes: +1 at a selection's first byte,
    // -1 after its last.
    std::vector<std::pair<uint64_t, int>> edges;
    for (const auto& [first, last] : record.placedRanges)
    {
        edges.push_back({first, 1});
        edges.push_back({uint64_t{last} + 1, -1});
    }
    std::sort(edges.begin(), edges.end());
    PlacementFaults faults;
    const auto add = [](std::vector<std::pair<uint64_t, uint64_t>>& parts, uint64_t first, uint64_t last)
    {
        if (!parts.empty() && parts.back().second + 1 == first)
            parts.back().second = last;
        else
            parts.push_back({first, last});
    };
    const uint64_t end = uint64_t{record.address} + record.size;
    uint64_t at = record.address;
    int covering = 0;
    size_t next = 0;
    while (at < end)
    {
        while (next < edges.size() && edges[next].first <= at)
            covering += edges[next++].second;
        const uint64_t until = next < edges.size() ? std::min(edges[next].first, end) : end;
        if (covering == 0)
        {
            add(faults.inNone, at, until - 1);
            faults.bytesInNone += until - at;
        }
        else if (covering > 1)
            add(faults.inSeveral, at, until - 1);
        at = until;
    }
    return faults;
}

} // namespace

void DkFlashLoaderManager::Impl::RefuseKindsOverlapping(const SimpleCodeImage& image)
{
    // A pass without a range writes the records of every kind into one flash: where two of
    // different kinds overlap, neither could be programmed as it stands.
    std::vector<const SimpleCodeImage::Record*> byAddress;
    for (const SimpleCodeImage::Record& record : image.Records())
        if (record.size != 0)
            byAddress.push_back(&record);
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [](const SimpleCodeImage::Record* a, const SimpleCodeImage::Record* b)
                     { return a->address < b->address; });
    const SimpleCodeImage::Record* reaching = nullptr;
    for (const SimpleCodeImage::Record* record : byAddress)
    {
        const auto end = [](const SimpleCodeImage::Record* r) { return uint64_t{r->address} + r->size; };
        if (reaching && record->address < end(reaching))
            throw DkSimpleCode::Error{-1, (ResFormat(DkFlashText::kKindsOverlap) % PlacementRange(*reaching) %
                                           PlacementRange(*record))
                                              .Str()};
        if (!reaching || end(record) > end(reaching))
            reaching = record;
    }
}

bool DkFlashLoaderManager::Impl::CheckPlacement(const SimpleCodeImage& image)
{
    static const std::string kPrefix = LoadStr(DkFlashText::kPlacementPrefix);
    uint64_t placed = 0;
    for (const SimpleCodeImage::Record& record : image.Records())
        placed += record.placedCount;
    if (image.Records().empty() || placed == 0)
    {
        LogInfo("None of the application was placed in flash memory.");
        // The user learns where the application lies and how many passes could have taken it.
        std::string ranges;
        constexpr size_t kShown = 3;
        for (size_t i = 0; i < image.Records().size() && i < kShown; ++i)
            ranges += (i ? ", " : "") + PlacementRange(image.Records()[i]);
        if (image.Records().size() > kShown)
            ranges += (ResFormat(DkFlashText::kMoreRecords) % (image.Records().size() - kShown)).Str();
        callback(image.Records().empty()
                     ? LoadStr(DkFlashText::kEmptyApplication)
                     : (ResFormat(DkFlashText::kNothingPlaced) % ranges % passes.size()).Str());
        return false;
    }
    // Each byte must lie in exactly one pass or ignore range: a byte taken twice and one taken
    // by none are each a fault of their own, whatever the counts of the record add up to.
    bool notPlaced = false;
    std::vector<std::string> placedTwice;
    for (const SimpleCodeImage::Record& record : image.Records())
    {
        const PlacementFaults faults = FindPlacementFaults(record);
        for (const auto& [first, last] : faults.inSeveral)
        {
            const std::string twice =
                (ResFormat(DkFlashText::kPlacedTwice) % PlacementRange(record.segmentKind, first, last))
                    .Str();
            FlashLogWarning(kPrefix + twice);
            placedTwice.push_back(twice);
        }
        if (faults.inNone.empty())
            continue;
        notPlaced = true;
        const std::string range = PlacementRange(record);
        if (faults.bytesInNone == record.size)
        {
            FlashLogWarning(
                kPrefix +
                (ResFormat(DkFlashText::kNotPlaced) % faults.bytesInNone % record.size % range).Str());
            continue;
        }
        std::string parts;
        for (const auto& [first, last] : faults.inNone)
            parts += (parts.empty() ? "" : ", ") + PlacementRange(record.segmentKind, first, last);
        FlashLogWarning(kPrefix + (ResFormat(DkFlashText::kNotPlacedParts) % faults.bytesInNone %
                                   record.size % range % parts)
                                      .Str());
    }
    // Bytes placed twice are refused for what they are, not as bytes left out.
    for (const std::string& twice : placedTwice)
        callback(twice);
    if (notPlaced)
        callback(LoadStr(DkFlashText::kPlacementFailed));
    return !notPlaced && placedTwice.empty();
}

int16_t DkFlashLoaderManager::Impl::VerifyImage(const std::string& path)
{
    std::string simPath;
    try
    {
        simPath = SimpleCodePath(path);
    }
    catch (const DkFlash::Error& error)
    {
        callback(error.text);
        return static_cast<int16_t>(error.code);
    }
    const DkStatus converted = CallDownloadOpC4(path, simPath);
    if (converted != 0)
    {
        callback((ResFormat(DkFlashText::kNotConverted) % path).Str());
        return converted;
    }
    try
    {
        const SimpleCodeImage image = SimpleCodeReader(simPath);
        for (const SimpleCodeImage::Record& record : image.Records())
        {
            std::vector<uint8_t> target(record.size);
            const DkLocation at{ZoneForAddress(true, record.address).GetId(), 0, record.address};
            if (interface->Read(at, record.size, target.data(), "Verify simplecode record") != 0 ||
                target != record.bytes)
                return -1;
        }
    }
    catch (const DkSimpleCode::Error&)
    {
        return -1;
    }
    return 0;
}

void DkFlashLoaderManager::Impl::RunFlashPass(const FlashPass& pass, const SimpleCodeImage& image,
                                              bool eraseOnly)
{
    UxAddTimestamp("F", "Starting flash pass");
    if (pass.kind == 1)
        RunFragmentPass(pass, image, eraseOnly);
    else if (pass.kind != 0)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kUnknownPassKind) % pass.kind).Str()};
    else if (eraseOnly)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kStandaloneCannotErase) % pass.loaderPath).Str()};
    else
        RunStandalonePass(pass, image);
    UxAddTimestamp("F", "Finishing flash pass");
}

// ---------------------------------------------------------------------------------------------
// The manager

DkFlashLoaderManager::DkFlashLoaderManager(Callback callback, bool quiet)
    : impl_(std::make_unique<Impl>(std::move(callback), nullptr, 0, quiet))
{
    SetFlashTraceOn(TraceSwitchFromProject());
}

DkFlashLoaderManager::DkFlashLoaderManager(Callback callback, DkFlash::LowLevelInterface& interface,
                                           uint32_t context)
    : impl_(std::make_unique<Impl>(std::move(callback), &interface, context, true))
{
    SetFlashTraceOn(TraceSwitchFromProject());
}

DkFlashLoaderManager::~DkFlashLoaderManager() = default;

bool DkFlashLoaderManager::LoadBoardFile(const std::string& path)
{
    try
    {
        FlashBoard board;
        board.Load(path);
        impl_->passes = board.Passes();
        impl_->layouts = board.Layouts();
        impl_->ignoreRanges = board.IgnoreRanges();
        return true;
    }
    catch (const DkFlash::Error& error)
    {
        impl_->callback(error.text);
        return false;
    }
}

int DkFlashLoaderManager::GetPassCount() const
{
    return static_cast<int>(impl_->passes.size());
}

void DkFlashLoaderManager::SetPasses(const std::vector<FlashPass>& passes)
{
    impl_->passes = passes;
    impl_->layouts.resize(impl_->layouts.size() + passes.size());
}

int DkFlashLoaderManager::GetPassTable(std::vector<std::vector<std::string>>& rows) const
{
    for (const FlashPass& pass : impl_->passes)
        rows.push_back({pass.loaderPath,
                        pass.hasRange ? "0x" + FlashHex(pass.rangeStart) + " - 0x" + FlashHex(pass.rangeEnd)
                                      : std::string()});
    return static_cast<int>(impl_->passes.size());
}

int DkFlashLoaderManager::GetFlashInfo(std::vector<FlashPassLayout>& layouts, std::vector<FlashPass>& passes,
                                       std::vector<FlashDevice>& devices)
{
    for (size_t i = 0; i < impl_->passes.size(); ++i)
    {
        const FlashPass& pass = impl_->passes[i];
        FlashDevice device;
        FlashPassLayout read;
        ReadDeviceFile(pass.loaderPath, device, read);
        devices.push_back(device);
        if (impl_->layouts.size() <= i)
            impl_->layouts.resize(i + 1);
        FlashPassLayout& stored = impl_->layouts[i];
        if (pass.kind == 1 && stored.layout.empty())
            stored = read;
    }
    layouts = impl_->layouts;
    passes = impl_->passes;
    return static_cast<int>(impl_->layouts.size());
}

bool DkFlashLoaderManager::SetVariableToAddress(const DkValue& variable, uint64_t address)
{
    char text[32];
    if (variable.GetType().AsPointerType().IsValid())
    {
        std::snprintf(text, sizeof text, "(char*)0x%llX", static_cast<unsigned long long>(address));
        return variable.AssignText(text) == 0;
    }
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(address));
    return variable.AssignText(text) == 0;
}

bool DkFlashLoaderManager::GetVariableAddress(const DkValue& variable, uint64_t& address)
{
    DkLocation at{};
    if (variable.GetLocationValue(&at))
    {
        address = at.address;
        return true;
    }
    int64_t number = 0;
    if (!variable.GetInteger(&number))
        return false;
    address = static_cast<uint64_t>(number);
    return true;
}

int16_t StuffArguments(const std::string& text, const std::string& loaderName,
                       const DkFlashLoaderManager::Callback& callback)
{
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    GeString::Split(text, "\n", lines, false);
    for (std::string line : lines)
    {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        arguments.push_back(line.substr(first, line.find_last_not_of(" \t") - first + 1));
    }
    try
    {
        StdLowLevelInterface target;
        DkFlashLoaderManager::Impl::WriteArguments(arguments, loaderName, target);
        return 0;
    }
    catch (const DkFlash::Error& error)
    {
        if (callback)
            callback(error.text);
        return static_cast<int16_t>(error.code);
    }
}

int16_t DkFlashLoaderManager::Convert(const std::vector<std::string>& files)
{
    return impl_->Convert(files);
}

int16_t DkFlashLoaderManager::Download(const std::vector<std::string>& files)
{
    const GeCpuTimes started;
    impl_->downloadOnTarget = 0;
    if (const int16_t converted = Convert(files); converted != 0)
        return converted;
    for (int i = 0; i < GetPassCount(); ++i)
        if (const int16_t ran = RunPass(i, nullptr); ran != 0)
            return ran;
    if (!impl_->external)
    {
        LogInfo((ResFormat(DkFlashText::kDownloaded) % impl_->applicationName).Str());
        // Where the time went: the loaders' runs on the target, or the host's work around them.
        char took[32];
        char onTarget[32];
        std::snprintf(took, sizeof took, "%.3f", GeCpuTimes::Between(started, GeCpuTimes()).elapsed);
        std::snprintf(onTarget, sizeof onTarget, "%.3f", impl_->downloadOnTarget);
        LogInfo((ResFormat(DkFlashText::kDownloadTimes) % took % onTarget).Str());
    }
    return 0;
}

int16_t DkFlashLoaderManager::RunPass(int index, PostInitHandler* handler)
{
    if (index < 0 || index >= GetPassCount() || static_cast<size_t>(index) >= impl_->passImages.size())
        return -1;
    impl_->postInit = handler;
    impl_->currentLayout = static_cast<size_t>(index);
    OpenPassTrace(index);
    FlashTrace() << "Pass " << std::dec << index + 1 << " of " << GetPassCount() << "\n";
    try
    {
        impl_->RunFlashPass(impl_->passes[index], *impl_->passImages[index], false);
    }
    catch (const DkFlash::Error& error)
    {
        return impl_->PassFailure(error.code, error.text, false);
    }
    catch (const DkSimpleCode::Error& error)
    {
        return impl_->PassFailure(error.code, error.text, true);
    }
    CloseFlashTrace();
    return 0;
}

int16_t DkFlashLoaderManager::TryPass(int index, FlashPassLayout& layout)
{
    if (index < 0 || index >= GetPassCount())
        return -1;
    struct TryPostInit : PostInitHandler
    {
        bool OnPostInit(const FlashPassLayout&) override { return false; }
    } tryPostInit;
    impl_->postInit = &tryPostInit;
    impl_->currentLayout = static_cast<size_t>(index);
    OpenPassTrace(index);
    FlashTrace() << "Try pass " << std::dec << index + 1 << " of " << GetPassCount() << "\n";
    try
    {
        impl_->TryOnePass(impl_->passes[index]);
    }
    catch (const DkFlash::Error& error)
    {
        impl_->postInit = nullptr;
        return impl_->PassFailure(error.code, error.text, true);
    }
    catch (const DkSimpleCode::Error& error)
    {
        impl_->postInit = nullptr;
        return impl_->PassFailure(error.code, error.text, true);
    }
    impl_->postInit = nullptr;
    CloseFlashTrace();
    layout = impl_->layouts[static_cast<size_t>(index)];
    return 0;
}

int16_t DkFlashLoaderManager::ErasePass(int index)
{
    if (index < 0 || index >= GetPassCount())
        return -1;
    const SimpleCodeImage empty;
    impl_->postInit = nullptr;
    impl_->currentLayout = static_cast<size_t>(index);
    OpenPassTrace(index);
    try
    {
        impl_->RunFlashPass(impl_->passes[index], empty, true);
    }
    catch (const DkFlash::Error& error)
    {
        return impl_->PassFailure(error.code, error.text, true);
    }
    CloseFlashTrace();
    return 0;
}

int16_t DkFlashLoaderManager::ErasePasses(const std::function<bool(int)>& chosen)
{
    for (int i = 0; i < GetPassCount(); ++i)
        if (chosen(i))
            if (const int16_t erased = ErasePass(i); erased != 0)
                return erased;
    LogInfo(LoadStr(DkFlashText::kErased));
    return 0;
}

int16_t DkFlashLoaderManager::EraseSelected(const std::bitset<32>& selected)
{
    return ErasePasses(
        [&selected](int index)
        { return static_cast<size_t>(index) < selected.size() && selected[static_cast<size_t>(index)]; });
}

// Every pass, past the 32 a selection can name too: "every pass" must not stop at the set's
// width while the board has more.
int16_t DkFlashLoaderManager::EraseAll()
{
    return ErasePasses([](int) { return true; });
}

int16_t DkFlashLoaderManager::BlankCheck(int index, uint8_t filler)
{
    if (index < 0 || static_cast<size_t>(index) >= impl_->layouts.size())
        return -1;
    const FlashPassLayout& layout = impl_->layouts[static_cast<size_t>(index)];
    uint64_t address = layout.flashBase;
    for (const FlashLayoutEntry& entry : layout.layout)
    {
        if (entry.count == 0)
        {
            address += entry.size;
            continue;
        }
        // A layout may reach up to the whole address space: it is read a piece at a time.
        constexpr uint64_t kPieceBytes = 0x10000;
        std::vector<uint8_t> bytes;
        const auto zone = ZoneForAddress(true, address).GetId();
        for (const uint64_t end = address + uint64_t{entry.count} * entry.size; address < end;)
        {
            bytes.resize(static_cast<size_t>(std::min(kPieceBytes, end - address)));
            const DkLocation at{zone, 0, address};
            if (impl_->interface->Read(at, static_cast<uint32_t>(bytes.size()), bytes.data(),
                                       "Blank check") != 0)
                return -1;
            for (const uint8_t byte : bytes)
                if (byte != filler)
                    return -1;
            address += bytes.size();
        }
    }
    return 0;
}

int16_t DkFlashLoaderManager::SelfTest(int count)
{
    return RunSelfTest(count).failed == 0 ? 0 : -1;
}

int16_t DkFlashLoaderManager::VerifyImage(const std::string& path)
{
    return impl_->VerifyImage(path);
}
