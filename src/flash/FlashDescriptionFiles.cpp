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
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <queue>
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

// A device's flash as runs of equal blocks in address order, which the passes are compared by: a
// device may have a million blocks, and a board may name it in every pass. Items of equal blocks
// that follow each other make one run. None when the file cannot be read (the pass reports that
// when it runs).
std::vector<FlashBlockRun> DeviceBlockRuns(const std::string& devicePath)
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
    std::vector<FlashBlockRun> runs;
    uint64_t address = layout.flashBase;
    for (const FlashLayoutEntry& entry : layout.layout)
    {
        if (entry.count != 0)
        {
            if (!runs.empty() && runs.back().size == entry.size && runs.back().End() == address)
                runs.back().count += entry.count;
            else
                runs.push_back({address, entry.size, entry.count});
        }
        address += uint64_t{std::max<uint32_t>(entry.count, 1)} * entry.size;
    }
    return runs;
}

// The blocks of its device that a fragment-style pass's range reaches, as runs in address order;
// none when the pass's flash cannot be known from the board (a loader program, an offset that
// moves the records, an empty range, a device file that cannot be read). `devices` keeps each
// device's runs once read.
std::vector<FlashBlockRun> BlocksReached(const FlashPass& pass,
                                         std::map<std::string, std::vector<FlashBlockRun>>& devices)
{
    if (pass.kind != 1 || !pass.hasRange || pass.hasOffset || pass.rangeEnd < pass.rangeStart)
        return {};
    auto device = devices.find(pass.loaderPath);
    if (device == devices.end())
        device = devices.emplace(pass.loaderPath, DeviceBlockRuns(pass.loaderPath)).first;
    const std::vector<FlashBlockRun>& runs = device->second;
    std::vector<FlashBlockRun> reached;
    // The first run that ends past the range's start, found by halves: a device's layout may have
    // many items.
    auto run = std::partition_point(runs.begin(), runs.end(),
                                    [&pass](const FlashBlockRun& candidate)
                                    { return candidate.End() <= pass.rangeStart; });
    for (; run != runs.end() && run->start <= pass.rangeEnd; ++run)
    {
        const uint64_t first = pass.rangeStart > run->start ? (pass.rangeStart - run->start) / run->size : 0;
        const uint64_t last = std::min(run->count - 1, (pass.rangeEnd - run->start) / run->size);
        reached.push_back({run->start + first * run->size, run->size, last - first + 1});
    }
    return reached;
}

// The lowest block of `earlier` that shares flash with a block of `later`, if any: {start, size}.
std::optional<std::pair<uint64_t, uint64_t>> SharedBlock(const std::vector<FlashBlockRun>& earlier,
                                                         const std::vector<FlashBlockRun>& later)
{
    size_t i = 0;
    size_t j = 0;
    while (i < earlier.size() && j < later.size())
    {
        const FlashBlockRun& a = earlier[i];
        const FlashBlockRun& b = later[j];
        // A run's blocks leave no address between them: runs that overlap share the earlier
        // run's block at the first address of the overlap.
        if (a.start < b.End() && b.start < a.End())
        {
            const uint64_t at = std::max(a.start, b.start);
            return std::pair{a.start + (at - a.start) / a.size * a.size, a.size};
        }
        if (a.End() <= b.End())
            ++i;
        else
            ++j;
    }
    return std::nullopt;
}

// A pass that reaches flash: its place in the board, the kind of its range (by number) and the
// range, and the blocks it reaches.
struct PassReach
{
    size_t index = 0;
    size_t kind = 0;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    std::vector<FlashBlockRun> blocks;
};

// Ranges of one kind that overlap are left to the placement check, which names the bytes that lie
// in both; any other two passes must not reach one block.
bool MayShareBlocks(const PassReach& a, const PassReach& b)
{
    return a.kind == b.kind && a.rangeStart <= b.rangeEnd && b.rangeStart <= a.rangeEnd;
}

// One run of blocks of a pass, as the sweep over the address space meets it.
struct ReachedSpan
{
    uint64_t start = 0;
    uint64_t end = 0; // exclusive
    size_t pass = 0;  // into the passes that reach flash
};

// Whether two of the first `count` passes reach one block though their ranges may not share one,
// by one sweep over their runs of blocks in address order: the runs met so far that end past the
// start of the next one overlap it, and of those only the kinds and the range bounds count. The
// time grows with the number of runs as a sort does, however many of them overlap.
bool AnyPassesShareABlock(const std::vector<PassReach>& passes, const std::vector<ReachedSpan>& spans,
                          size_t kinds, size_t count)
{
    struct Open
    {
        std::multiset<uint32_t> rangeStarts;
        std::multiset<uint32_t> rangeEnds;
    };
    std::vector<Open> open(kinds);
    size_t openCount = 0;
    using Ending = std::pair<uint64_t, size_t>; // the span's end, its pass
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> ending;
    for (const ReachedSpan& span : spans)
    {
        if (span.pass >= count)
            continue;
        while (!ending.empty() && ending.top().first <= span.start)
        {
            const PassReach& closed = passes[ending.top().second];
            Open& of = open[closed.kind];
            of.rangeStarts.erase(of.rangeStarts.find(closed.rangeStart));
            of.rangeEnds.erase(of.rangeEnds.find(closed.rangeEnd));
            --openCount;
            ending.pop();
        }
        const PassReach& pass = passes[span.pass];
        Open& same = open[pass.kind];
        // A run of another kind, or one of this kind whose pass's range lies wholly below or above
        // this pass's range.
        if (openCount > same.rangeStarts.size())
            return true;
        if (!same.rangeEnds.empty() &&
            (*same.rangeEnds.begin() < pass.rangeStart || *same.rangeStarts.rbegin() > pass.rangeEnd))
            return true;
        same.rangeStarts.insert(pass.rangeStart);
        same.rangeEnds.insert(pass.rangeEnd);
        ++openCount;
        ending.emplace(span.end, span.pass);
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
    std::map<std::string, std::vector<FlashBlockRun>> devices;
    std::set<std::tuple<std::string, std::string, uint32_t, uint32_t>> met;
    std::map<std::string, size_t> kinds;
    std::vector<PassReach> reaching;
    for (size_t index = 0; index < passes.size(); ++index)
    {
        const FlashPass& pass = passes[index];
        std::vector<FlashBlockRun> reached = BlocksReached(pass, devices);
        if (reached.empty() ||
            !met.emplace(pass.loaderPath, pass.rangeName, pass.rangeStart, pass.rangeEnd).second)
            continue;
        const size_t kind = kinds.emplace(pass.rangeName, kinds.size()).first->second;
        reaching.push_back({index, kind, pass.rangeStart, pass.rangeEnd, std::move(reached)});
    }
    std::vector<ReachedSpan> spans;
    for (size_t i = 0; i < reaching.size(); ++i)
        for (const FlashBlockRun& run : reaching[i].blocks)
            spans.push_back({run.start, run.End(), i});
    std::sort(spans.begin(), spans.end(),
              [](const ReachedSpan& a, const ReachedSpan& b) { return a.start < b.start; });
    if (!AnyPassesShareABlock(reaching, spans, kinds.size(), reaching.size()))
        return;
    // The fewest first passes that hold a pair, by halves: the last of them shares a block with
    // one before it.
    size_t without = 1;
    size_t with = reaching.size();
    while (with - without > 1)
    {
        const size_t middle = without + (with - without) / 2;
        (AnyPassesShareABlock(reaching, spans, kinds.size(), middle) ? with : without) = middle;
    }
    const PassReach& later = reaching[with - 1];
    for (size_t i = 0; i + 1 < with; ++i)
    {
        const PassReach& earlier = reaching[i];
        if (MayShareBlocks(earlier, later))
            continue;
        if (const auto shared = SharedBlock(earlier.blocks, later.blocks))
            ThrowFlashText(DkFlashText::kPassesShareBlock, earlier.index + 1, later.index + 1, path,
                           FlashHex(shared->first, 8), FlashHex(shared->first + shared->second - 1, 8));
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
