#include "flash/FlashDescriptionFiles.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxPathWithoutPassedSteps.h"
#include "runtime/GeString.h"
#include "runtime/ResString.h"
#include "ximra/PxXmlFileLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

namespace
{

template <typename... Args> [[noreturn]] void ThrowFlashText(uint32_t id, const Args&... args)
{
    ResFormat format(id);
    (format % ... % args);
    throw DkFlash::Error{-1, format.Str()};
}

std::vector<std::string> FlashWords(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// A whole word of hexadecimal digits, with or without "0x", that fits `limit`.
bool ParseFlashHex(const std::string& word, uint64_t limit, uint64_t& value)
{
    size_t at = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') ? 2 : 0;
    if (at == word.size())
        return false;
    value = 0;
    for (; at < word.size(); ++at)
    {
        const char ch = word[at];
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            return false;
        const uint64_t digit = std::isdigit(static_cast<unsigned char>(ch))
                                   ? static_cast<uint64_t>(ch - '0')
                                   : static_cast<uint64_t>(std::tolower(ch) - 'a' + 10);
        if (value > (limit - digit) / 16)
            return false;
        value = value * 16 + digit;
    }
    return true;
}

bool ParseFlashDecimal(const std::string& word, uint64_t limit, uint64_t& value)
{
    if (word.empty())
        return false;
    value = 0;
    for (const char ch : word)
    {
        if (!std::isdigit(static_cast<unsigned char>(ch)))
            return false;
        const uint64_t digit = static_cast<uint64_t>(ch - '0');
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

// A number as a user writes one: decimal, or hexadecimal with "0x".
bool ParseFlashNumber(const std::string& text, uint64_t limit, uint64_t& value)
{
    std::string word = text;
    GeString::Trim(word);
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
        return ParseFlashHex(word, limit, value);
    return ParseFlashDecimal(word, limit, value);
}

// An optional sign, then "0x" hexadecimal, "0%" binary, a leading 0 octal, else decimal; stops
// at the first character that does not fit and never fails.
int64_t ParseFlashInt64(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    int base = 10;
    if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X'))
        base = 16, at += 2;
    else if (at + 1 < text.size() && text[at] == '0' && text[at + 1] == '%')
        base = 2, at += 2;
    else if (at + 1 < text.size() && text[at] == '0' && text[at + 1] >= '0' && text[at + 1] <= '7')
        base = 8;
    uint64_t value = 0;
    for (; at < text.size(); ++at)
    {
        const char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'z')
            digit = ch - 'a' + 10;
        if (digit < 0 || digit >= base)
            break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::string FolderOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string ExtensionOf(const std::string& path)
{
    const std::string leaf = std::filesystem::path(path).filename().string();
    const size_t dot = leaf.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(dot);
}

// The file's root element, which must carry `rootName`.
PxXmlNode LoadFlashXml(PxXmlFileLoader& loader, const std::string& path, const char* rootName)
{
    if (!loader.Load(path))
        ThrowFlashText(DkFlashText::kXmlNotLoaded, path);
    const PxXmlNode root = loader.RootElement();
    if (!root || root.Name() != rootName)
        ThrowFlashText(DkFlashText::kWrongRoot, path);
    return root;
}

std::string ExpandedFilePath(const std::string& given)
{
    std::string path = given;
    std::string error;
    if (!UxExpandSingleArgVars(path, false, error))
        ThrowFlashText(DkFlashText::kArgVarsNotExpanded, given);
    GeString::ReplaceAll(std::string("\\"), std::string("/"), path);
    return path;
}

// "NAME START END": a segment-kind name and an inclusive range in hexadecimal.
bool ParseFlashRange(const std::string& text, std::string& name, uint32_t& start, uint32_t& end)
{
    const std::vector<std::string> words = FlashWords(text);
    uint64_t first = 0;
    uint64_t last = 0;
    if (words.size() != 3 || !ParseFlashHex(words[1], 0xFFFFFFFFu, first) ||
        !ParseFlashHex(words[2], 0xFFFFFFFFu, last))
        return false;
    name = words[0];
    start = static_cast<uint32_t>(first);
    end = static_cast<uint32_t>(last);
    return true;
}

FlashPass ReadFlashPass(const PxXmlNode& element, const std::string& path)
{
    FlashPass pass;
    std::string loader;
    if (!element.GetValue("loader", loader))
        ThrowFlashText(DkFlashText::kItemMissing, "loader", path);
    std::string resolved = loader;
    if (!ResolveFlashFilePath(resolved, FolderOf(path)))
        ThrowFlashText(DkFlashText::kArgVarsNotExpanded, loader);
    const std::string extension = ExtensionOf(resolved);
    if (extension == ".xml")
        ThrowFlashText(DkFlashText::kXmlLoader, resolved);
    pass.kind = extension == ".flash" ? 1 : 0;
    pass.loaderPath = resolved;

    std::string text;
    if (element.GetValue("range", text))
    {
        if (!ParseFlashRange(text, pass.rangeName, pass.rangeStart, pass.rangeEnd))
            ThrowFlashText(DkFlashText::kBadValue, text, "range", path);
        pass.hasRange = true;
    }
    if (element.GetValue("rel_offset", text))
    {
        pass.hasOffset = true;
        pass.offset = static_cast<uint64_t>(ParseFlashInt64(text));
        pass.offsetIsRelative = true;
    }
    // The absolute offset wins over a relative one.
    if (element.GetValue("abs_offset", text))
    {
        pass.hasOffset = true;
        pass.offset = static_cast<uint64_t>(ParseFlashInt64(text));
        pass.offsetIsRelative = false;
    }
    if (element.GetValue("args", text))
        pass.loaderArguments = SplitFlashArguments(text);
    if (element.GetValue("flash_base", text))
    {
        uint64_t base = 0;
        if (!ParseFlashNumber(text, 0xFFFFFFFFu, base))
            ThrowFlashText(DkFlashText::kBadValue, text, "flash_base", path);
        pass.hasFlashBase = true;
        pass.flashBase = static_cast<uint32_t>(base);
    }
    return pass;
}

bool ParseFlashBool(const std::string& text, bool& value)
{
    std::string word = GeString::ToLower(text);
    GeString::Trim(word);
    if (word == "1" || word == "true" || word == "yes")
        value = true;
    else if (word == "0" || word == "false" || word == "no")
        value = false;
    else
        return false;
    return true;
}

} // namespace

std::vector<std::string> SplitFlashArguments(const std::string& text)
{
    std::vector<std::string> pieces;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line, '\n');)
    {
        GeString::Trim(line);
        if (!line.empty())
            pieces.push_back(line);
    }
    return pieces;
}

bool ResolveFlashFilePath(std::string& path, const std::string& folder)
{
    std::string error;
    if (!UxExpandSingleArgVars(path, false, error))
        return false;
    GeString::ReplaceAll(std::string("\\"), std::string("/"), path);
    // A ".." after a folder that is a link stays: the system climbs out of the folder the link
    // leads to, which the text does not tell.
    const std::filesystem::path named(path);
    if (named.is_relative() && !folder.empty())
        path = UxPathWithoutPassedSteps((std::filesystem::path(folder) / named).string());
    return true;
}

FlashBlockText ParseBlockText(uint64_t address, const std::string& text, std::vector<FlashBlock>& blocks,
                              std::vector<FlashLayoutEntry>& layout, uint64_t& next)
{
    const std::vector<std::string> words = FlashWords(text);
    uint64_t count = 0;
    uint64_t size = 0;
    if (words.size() != 2 || !ParseFlashDecimal(words[0], 0xFFFFFFFFu, count) ||
        !ParseFlashHex(words[1], 0xFFFFFFFFu, size) || size == 0)
        return FlashBlockText::Unreadable;
    const uint64_t end = address + std::max<uint64_t>(count, 1) * size;
    if (end > uint64_t{1} << 32)
        return FlashBlockText::PastAddressSpace;
    if (blocks.size() + std::max<uint64_t>(count, 1) > kMostFlashBlocks)
        return FlashBlockText::TooManyBlocks;
    if (count == 0)
        blocks.push_back({true, static_cast<uint32_t>(address), static_cast<uint32_t>(size)});
    for (uint64_t k = 0; k < count; ++k)
        blocks.push_back({false, static_cast<uint32_t>(address + k * size), static_cast<uint32_t>(size)});
    layout.push_back({static_cast<uint32_t>(count), static_cast<uint32_t>(size)});
    next = end;
    return FlashBlockText::Taken;
}

std::string FlashBlockTextCause(FlashBlockText verdict, uint64_t address)
{
    switch (verdict)
    {
    case FlashBlockText::PastAddressSpace:
        return (ResFormat(DkFlashText::kPastAddressSpace) % FlashHex(address, 8)).Str();
    case FlashBlockText::TooManyBlocks:
        return (ResFormat(DkFlashText::kTooManyBlocks) % kMostFlashBlocks).Str();
    default:
        return {};
    }
}

void ReadBoardFile(const std::string& given, std::vector<FlashPass>& passes,
                   std::vector<IgnoreRange>& ignoreRanges, std::vector<FlashPassLayout>& layouts)
{
    const std::string path = ExpandedFilePath(given);
    PxXmlFileLoader loader;
    const PxXmlNode root = LoadFlashXml(loader, path, "flash_board");
    for (PxXmlNode element = root.FirstChild("pass"); element; element = element.NextSibling("pass"))
    {
        passes.push_back(ReadFlashPass(element, path));
        layouts.push_back(FlashPassLayout{});
    }
    for (PxXmlNode element = root.FirstChild("ignore"); element; element = element.NextSibling("ignore"))
    {
        const std::string text(element.Text());
        IgnoreRange range;
        if (!ParseFlashRange(text, range.name, range.start, range.end))
            ThrowFlashText(DkFlashText::kBadValue, text, "ignore", path);
        ignoreRanges.push_back(range);
    }
}

void ReadDeviceFile(const std::string& given, FlashDevice& out, FlashPassLayout& layout)
{
    const std::string path = ExpandedFilePath(given);
    PxXmlFileLoader loader;
    const PxXmlNode root = LoadFlashXml(loader, path, "flash_device");
    FlashDevice device;

    std::string text;
    if (!root.GetValue("exe", text))
        ThrowFlashText(DkFlashText::kItemMissing, "exe", path);
    device.executable = text;
    if (!ResolveFlashFilePath(device.executable, FolderOf(path)))
        ThrowFlashText(DkFlashText::kArgVarsNotExpanded, text);

    uint64_t number = 0;
    if (!root.GetValue("flash_base", text))
        ThrowFlashText(DkFlashText::kItemMissing, "flash_base", path);
    std::string word = text;
    GeString::Trim(word);
    if (!ParseFlashHex(word, 0xFFFFFFFFu, number))
        ThrowFlashText(DkFlashText::kBadValue, text, "flash_base", path);
    device.flashBase = static_cast<uint32_t>(number);

    if (!root.GetValue("page", text))
        ThrowFlashText(DkFlashText::kItemMissing, "page", path);
    if (!ParseFlashNumber(text, 0xFFFFFFFFu, number) || number == 0)
        ThrowFlashText(DkFlashText::kBadValue, text, "page", path);
    device.pageSize = static_cast<uint32_t>(number);

    layout.layout.clear();
    uint64_t address = device.flashBase;
    for (PxXmlNode element = root.FirstChild(); element; element = element.NextSibling())
    {
        const std::string body(element.Text());
        FlashBlockText verdict = FlashBlockText::Taken;
        if (element.Name() == "block")
            verdict = ParseBlockText(address, body, device.blocks, layout.layout, address);
        else if (element.Name() == "gap")
        {
            // A gap is a block text of count 0.
            std::string size = body;
            GeString::Trim(size);
            verdict = ParseFlashHex(size, 0xFFFFFFFFu, number)
                          ? ParseBlockText(address, "0 " + size, device.blocks, layout.layout, address)
                          : FlashBlockText::Unreadable;
        }
        const std::string item(element.Name());
        if (verdict == FlashBlockText::Unreadable)
            ThrowFlashText(DkFlashText::kBadValue, body, item, path);
        if (verdict != FlashBlockText::Taken)
            ThrowFlashText(DkFlashText::kBadValueBecause, body, item, path,
                           FlashBlockTextCause(verdict, address));
    }
    layout.flashBase = device.flashBase;
    layout.pageSize = device.pageSize;

    if (root.GetValue("args", text))
        device.arguments = SplitFlashArguments(text);
    if (root.GetValue("macro", text))
    {
        device.macroFile = text;
        if (!ResolveFlashFilePath(device.macroFile, FolderOf(path)))
            ThrowFlashText(DkFlashText::kArgVarsNotExpanded, text);
    }
    if (root.GetValue("flashwriter", text))
        device.flashWriter = text;
    if (root.GetValue("filler", text))
    {
        if (!ParseFlashNumber(text, 0xFF, number))
            ThrowFlashText(DkFlashText::kBadValue, text, "filler", path);
        device.filler = static_cast<uint8_t>(number);
    }
    if (root.GetValue("checks", text) && !ParseFlashBool(text, device.checks))
        ThrowFlashText(DkFlashText::kBadValue, text, "checks", path);
    if (root.GetValue("aggregate", text) && !ParseFlashBool(text, device.aggregate))
        ThrowFlashText(DkFlashText::kBadValue, text, "aggregate", path);
    if (root.GetValue("online", text))
    {
        std::string value = text;
        GeString::Trim(value);
        if (value == "1")
            device.online = 1;
        else if (value == "0")
            device.online = 2;
        else
            ThrowFlashText(DkFlashText::kBadValue, text, "online", path);
    }
    out = std::move(device);
}

namespace
{

// Equal flash blocks (erase units) laid end to end: `count` blocks of `size` bytes from `start`.
struct FlashBlockRun
{
    uint64_t start = 0;
    uint64_t size = 0;
    uint64_t count = 0;

    uint64_t End() const { return start + count * size; }
};

// The addresses from `start` up to `end`, which is not among them.
struct FlashSpan
{
    uint64_t start = 0;
    uint64_t end = 0;
};

// A device's flash, in address order: its runs of equal blocks (items of equal blocks that follow
// each other make one run), which find the block an address lies in, and its pieces of flash
// without a gap, which the passes are compared by. A device may have a million blocks, and a
// board may name it in every pass: it is read once, and a pass keeps only where its range begins
// and ends on it.
struct DeviceFlash
{
    std::vector<FlashBlockRun> runs;
    std::vector<FlashSpan> pieces;
};

// Empty when the file cannot be read (the pass reports that when it runs).
DeviceFlash ReadDeviceFlash(const std::string& devicePath)
{
    FlashDevice device;
    FlashPassLayout layout;
    try
    {
        ReadDeviceFile(devicePath, device, layout);
    }
    catch (const DkFlash::Error&)
    {
        return {};
    }
    DeviceFlash flash;
    uint64_t address = layout.flashBase;
    for (const FlashLayoutEntry& entry : layout.layout)
    {
        if (entry.count != 0)
        {
            std::vector<FlashBlockRun>& runs = flash.runs;
            if (!runs.empty() && runs.back().size == entry.size && runs.back().End() == address)
                runs.back().count += entry.count;
            else
                runs.push_back({address, entry.size, entry.count});
            if (!flash.pieces.empty() && flash.pieces.back().end == address)
                flash.pieces.back().end = runs.back().End();
            else
                flash.pieces.push_back({address, runs.back().End()});
        }
        address += uint64_t{std::max<uint32_t>(entry.count, 1)} * entry.size;
    }
    return flash;
}

// From the first block of its device that a pass's range reaches to the end of the last; none when
// the range reaches no block (a device file that cannot be read has none).
std::optional<FlashSpan> BlocksReached(const FlashPass& pass, const DeviceFlash& device)
{
    // The first run that ends past the range's start and the first that begins past its end,
    // found by halves: a device's layout may have many items.
    const std::vector<FlashBlockRun>& runs = device.runs;
    const auto first = std::partition_point(
        runs.begin(), runs.end(), [&pass](const FlashBlockRun& run) { return run.End() <= pass.rangeStart; });
    const auto past = std::partition_point(
        first, runs.end(), [&pass](const FlashBlockRun& run) { return run.start <= pass.rangeEnd; });
    if (first == past)
        return std::nullopt;
    const FlashBlockRun& last = *(past - 1);
    const uint64_t skipped =
        pass.rangeStart > first->start ? (pass.rangeStart - first->start) / first->size : 0;
    const uint64_t lastBlock = std::min(last.count - 1, (pass.rangeEnd - last.start) / last.size);
    return FlashSpan{first->start + skipped * first->size, last.start + (lastBlock + 1) * last.size};
}

// The lowest address from `from` on, below `to`, where the device has flash; `to` when none.
uint64_t FlashFrom(const DeviceFlash& device, uint64_t from, uint64_t to)
{
    const auto piece =
        std::partition_point(device.pieces.begin(), device.pieces.end(),
                             [from](const FlashSpan& candidate) { return candidate.end <= from; });
    return piece == device.pieces.end() ? to : std::min(std::max(piece->start, from), to);
}

// A pass that reaches flash: its place in the board, the kind of its range (by number) and the
// range, its device (by number too) and the flash it reaches there.
struct PassReach
{
    size_t index = 0;
    size_t kind = 0;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    const DeviceFlash* device = nullptr;
    size_t deviceNumber = 0;
    FlashSpan blocks;
};

// Ranges of one kind that overlap are left to the placement check, which names the bytes that lie
// in both; any other two passes must not reach one block.
bool MayShareBlocks(const PassReach& a, const PassReach& b)
{
    return a.kind == b.kind && a.rangeStart <= b.rangeEnd && b.rangeStart <= a.rangeEnd;
}

// The lowest address where both passes reach flash, if any: each step goes to where one device has
// flash from there, and then to where the other has; where both have, they share it.
std::optional<uint64_t> SharedAddress(const PassReach& a, const PassReach& b)
{
    const uint64_t end = std::min(a.blocks.end, b.blocks.end);
    for (uint64_t at = std::max(a.blocks.start, b.blocks.start); at < end;)
    {
        const uint64_t inA = FlashFrom(*a.device, at, end);
        if (inA == end)
            break;
        const uint64_t inB = FlashFrom(*b.device, inA, end);
        if (inB == inA)
            return inA;
        at = inB;
    }
    return std::nullopt;
}

// The device's block at an address it has flash at: {start, size}.
std::pair<uint64_t, uint64_t> BlockAt(const DeviceFlash& device, uint64_t address)
{
    const FlashBlockRun& run = *std::partition_point(device.runs.begin(), device.runs.end(),
                                                     [address](const FlashBlockRun& candidate)
                                                     { return candidate.End() <= address; });
    return {run.start + (address - run.start) / run.size * run.size, run.size};
}

// Passes of one kind whose ranges overlap pairwise, as much of them as says whether another pass
// may share blocks with them: the kind, the greatest start and the least end of their ranges
// (ranges overlap pairwise when the greatest start lies at or below the least end).
struct RangesInCommon
{
    size_t kind = 0;
    uint32_t greatestStart = 0;
    uint32_t leastEnd = 0;
};

// The passes open at an address of the sweep: those whose blocks reach past it on a device that
// has flash there. Until a pair that may not share a block is met, the passes open on a device,
// and all of them together, have their ranges in common.
struct OpenOnDevice
{
    bool inFlash = false;
    size_t kind = 0;
    std::multiset<uint32_t> rangeStarts;
    std::multiset<uint32_t> rangeEnds;
    // What of them the sweep counts among the passes open everywhere.
    std::optional<RangesInCommon> counted;

    std::optional<RangesInCommon> InCommon() const
    {
        if (rangeStarts.empty())
            return std::nullopt;
        return RangesInCommon{kind, *rangeStarts.rbegin(), *rangeEnds.begin()};
    }
};

class OpenEverywhere
{
public:
    // Whether any pass of `passes` may not share a block with any pass open.
    bool Refuses(const RangesInCommon& passes) const
    {
        return !kinds_.empty() &&
               (kinds_.size() > 1 || kinds_.begin()->first != passes.kind ||
                passes.greatestStart > *leastEnds_.begin() || *greatestStarts_.rbegin() > passes.leastEnd);
    }
    // A device's open passes counted anew, once they changed or the device's flash began or ended.
    void Recount(OpenOnDevice& device)
    {
        if (device.counted)
        {
            if (--kinds_[device.counted->kind] == 0)
                kinds_.erase(device.counted->kind);
            greatestStarts_.erase(greatestStarts_.find(device.counted->greatestStart));
            leastEnds_.erase(leastEnds_.find(device.counted->leastEnd));
        }
        device.counted = device.inFlash ? device.InCommon() : std::nullopt;
        if (device.counted)
        {
            ++kinds_[device.counted->kind];
            greatestStarts_.insert(device.counted->greatestStart);
            leastEnds_.insert(device.counted->leastEnd);
        }
    }

private:
    std::map<size_t, size_t> kinds_; // the kind of the passes open on a device, and how many devices
    std::multiset<uint32_t> greatestStarts_;
    std::multiset<uint32_t> leastEnds_;
};

// Where the sweep looks, in address order; at one address in this order, so that what ends there
// is closed first and a pass's blocks open where its device's flash is already open.
struct SweepPoint
{
    enum Kind
    {
        PassEnds,
        FlashEnds,
        FlashBegins,
        PassBegins,
    };
    uint64_t address = 0;
    Kind kind = PassEnds;
    size_t item = 0; // the pass (into the passes that reach flash), or the device

    bool operator<(const SweepPoint& other) const
    {
        return std::tie(address, kind) < std::tie(other.address, other.kind);
    }
};

// The sweep's points: where each pass's blocks begin and end and, where the passes reach more than
// one device, where each such device's pieces of flash begin and end (with one device, its flash
// is all there is, and a pass's blocks begin where it has flash).
std::vector<SweepPoint> SweepPoints(const std::vector<PassReach>& passes,
                                    const std::deque<DeviceFlash>& devices)
{
    std::vector<SweepPoint> points;
    std::vector<bool> reached(devices.size());
    for (size_t i = 0; i < passes.size(); ++i)
    {
        points.push_back({passes[i].blocks.start, SweepPoint::PassBegins, i});
        points.push_back({passes[i].blocks.end, SweepPoint::PassEnds, i});
        reached[passes[i].deviceNumber] = true;
    }
    if (std::count(reached.begin(), reached.end(), true) > 1)
        for (size_t d = 0; d < devices.size(); ++d)
        {
            if (!reached[d])
                continue;
            for (const FlashSpan& piece : devices[d].pieces)
            {
                points.push_back({piece.start, SweepPoint::FlashBegins, d});
                points.push_back({piece.end, SweepPoint::FlashEnds, d});
            }
        }
    std::sort(points.begin(), points.end());
    return points;
}

// Whether two of the first `count` passes reach one block though their ranges may not share one,
// by one sweep over the address space: each pass's blocks, and each device's flash, as they begin
// are held against the passes open there. The memory is that of the passes and the devices'
// pieces of flash, however many blocks each pass reaches, and the time grows with them as a sort
// does.
bool AnyPassesShareABlock(const std::vector<PassReach>& passes, const std::vector<SweepPoint>& points,
                          size_t devices, size_t count)
{
    // Without points of the devices' flash, a device's flash is open wherever a pass's blocks are.
    const bool flashSwept =
        std::any_of(points.begin(), points.end(),
                    [](const SweepPoint& point) { return point.kind == SweepPoint::FlashBegins; });
    std::vector<OpenOnDevice> open(devices);
    for (OpenOnDevice& device : open)
        device.inFlash = !flashSwept;
    OpenEverywhere everywhere;
    for (const SweepPoint& point : points)
    {
        const bool ofAPass = point.kind == SweepPoint::PassBegins || point.kind == SweepPoint::PassEnds;
        if (ofAPass && point.item >= count)
            continue;
        const PassReach* pass = ofAPass ? &passes[point.item] : nullptr;
        OpenOnDevice& device = open[ofAPass ? pass->deviceNumber : point.item];
        switch (point.kind)
        {
        case SweepPoint::PassEnds:
            device.rangeStarts.erase(device.rangeStarts.find(pass->rangeStart));
            device.rangeEnds.erase(device.rangeEnds.find(pass->rangeEnd));
            break;
        case SweepPoint::FlashEnds:
            device.inFlash = false;
            break;
        case SweepPoint::FlashBegins:
            device.inFlash = true;
            if (const auto opening = device.InCommon(); opening && everywhere.Refuses(*opening))
                return true;
            break;
        case SweepPoint::PassBegins:
            if (everywhere.Refuses({pass->kind, pass->rangeStart, pass->rangeEnd}))
                return true;
            device.kind = pass->kind;
            device.rangeStarts.insert(pass->rangeStart);
            device.rangeEnds.insert(pass->rangeEnd);
            break;
        }
        everywhere.Recount(device);
    }
    return false;
}

// Two passes whose ranges reach one flash block each erase it before they program it: the later
// pass wipes what the earlier one wrote there, and neither pass's checks can see it. The first
// such pair is named: the earliest pass that shares a block with one before it, with the first of
// those.
void RefusePassesSharingABlock(const std::vector<FlashPass>& passes, const std::string& path)
{
    // The passes that reach flash. A pass that repeats an earlier one (the same device and range)
    // shares a block with another pass only where the earlier one does, and the earlier one is named
    // first: only the first of them is compared.
    std::map<std::string, size_t> deviceNumbers;
    std::deque<DeviceFlash> devices; // which the passes point into
    std::set<std::tuple<std::string, std::string, uint32_t, uint32_t>> met;
    std::map<std::string, size_t> kinds;
    std::vector<PassReach> reaching;
    for (size_t index = 0; index < passes.size(); ++index)
    {
        const FlashPass& pass = passes[index];
        // Only a fragment-style pass's flash is known from the board, and only when no offset
        // moves its records.
        if (pass.kind != 1 || !pass.hasRange || pass.hasOffset || pass.rangeEnd < pass.rangeStart ||
            !met.emplace(pass.loaderPath, pass.rangeName, pass.rangeStart, pass.rangeEnd).second)
            continue;
        auto device = deviceNumbers.find(pass.loaderPath);
        if (device == deviceNumbers.end())
        {
            device = deviceNumbers.emplace(pass.loaderPath, devices.size()).first;
            devices.push_back(ReadDeviceFlash(pass.loaderPath));
        }
        const DeviceFlash& flash = devices[device->second];
        const std::optional<FlashSpan> blocks = BlocksReached(pass, flash);
        if (!blocks)
            continue;
        const size_t kind = kinds.emplace(pass.rangeName, kinds.size()).first->second;
        reaching.push_back({index, kind, pass.rangeStart, pass.rangeEnd, &flash, device->second, *blocks});
    }
    const std::vector<SweepPoint> points = SweepPoints(reaching, devices);
    if (!AnyPassesShareABlock(reaching, points, devices.size(), reaching.size()))
        return;
    // The fewest first passes that hold a pair, by halves: the last of them shares a block with
    // one before it.
    size_t without = 1;
    size_t with = reaching.size();
    while (with - without > 1)
    {
        const size_t middle = without + (with - without) / 2;
        (AnyPassesShareABlock(reaching, points, devices.size(), middle) ? with : without) = middle;
    }
    const PassReach& later = reaching[with - 1];
    for (size_t i = 0; i + 1 < with; ++i)
    {
        const PassReach& earlier = reaching[i];
        if (MayShareBlocks(earlier, later))
            continue;
        if (const std::optional<uint64_t> shared = SharedAddress(earlier, later))
        {
            const auto [start, size] = BlockAt(*earlier.device, *shared);
            ThrowFlashText(DkFlashText::kPassesShareBlock, earlier.index + 1, later.index + 1, path,
                           FlashHex(start, 8), FlashHex(start + size - 1, 8));
        }
    }
}

} // namespace

void FlashBoard::Load(const std::string& path)
{
    std::vector<FlashPass> passes;
    std::vector<FlashPassLayout> layouts;
    std::vector<IgnoreRange> ignoreRanges;
    ReadBoardFile(path, passes, ignoreRanges, layouts);
    RefusePassesSharingABlock(passes, path);
    passes_.swap(passes);
    layouts_.swap(layouts);
    ignoreRanges_.swap(ignoreRanges);
}
