#include "profiling/DbuCodeCoverage.h"

#include "norfra/UxFileDialog.h"
#include "profiling/DbuProfilingTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeFileReplacer.h"
#include "runtime/ResString.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{

constexpr uint64_t kCoverageTop = ~uint64_t{0};
// Overwrite prompt, hide the read-only box, the path must exist, no read-only answer.
constexpr uint32_t kCoverageDialogFlags = 0x8806;

// Adds [first, last] to the ranges, joining every range it overlaps or touches.
void MergeCoveredRange(std::map<uint64_t, uint64_t>& ranges, uint64_t first, uint64_t last)
{
    auto next = ranges.upper_bound(first);
    if (next != ranges.begin())
    {
        const auto before = std::prev(next);
        if (first == 0 || before->second >= first - 1)
        {
            first = before->first;
            last = std::max(last, before->second);
            ranges.erase(before);
        }
    }
    while (next != ranges.end() && (last == kCoverageTop || next->first <= last + 1))
    {
        last = std::max(last, next->second);
        next = ranges.erase(next);
    }
    ranges.emplace_hint(next, first, last);
}

// One number of the session file: 1 to 16 hexadecimal digits.
bool ReadCoverageNumber(std::istream& stream, uint64_t& value)
{
    std::string word;
    if (!(stream >> word) || word.empty() || word.size() > 16)
        return false;
    value = 0;
    for (const char digit : word)
    {
        uint64_t nibble = 0;
        if (digit >= '0' && digit <= '9')
            nibble = static_cast<uint64_t>(digit - '0');
        else if (digit >= 'a' && digit <= 'f')
            nibble = static_cast<uint64_t>(digit - 'a' + 10);
        else if (digit >= 'A' && digit <= 'F')
            nibble = static_cast<uint64_t>(digit - 'A' + 10);
        else
            return false;
        value = value << 4 | nibble;
    }
    return true;
}

int16_t ReportCoverageFileFailure(uint32_t textId, const std::string& path)
{
    ReportWarning((ResFormat(textId) % path).Str());
    return -1;
}

UxFileDialogRequest CoverageDialog(bool save)
{
    UxFileDialogRequest request;
    request.save = save;
    request.title = LoadStr(save ? ProfilingText::kCoverageSaveTitle : ProfilingText::kCoverageLoadTitle);
    request.defaultExtension = "dat";
    request.defaultName = DbuCodeCoverage::kDefaultFileName;
    request.flags = kCoverageDialogFlags;
    request.filter = LoadStr(ProfilingText::kCoverageFileFilter);
    return request;
}

} // namespace

DbuCodeCoverage::DbuCodeCoverage(bool enabled) : enabled_(enabled) {}

int16_t DbuCodeCoverage::AddRange(uint64_t start, uint64_t count)
{
    if (!enabled_ || count == 0)
        return 0;
    const uint64_t last = count - 1 > kCoverageTop - start ? kCoverageTop : start + (count - 1);
    MergeCoveredRange(ranges_, start, last);
    return 0;
}

bool DbuCodeCoverage::IsCovered(uint64_t address) const
{
    if (!enabled_)
        return false;
    const auto next = ranges_.upper_bound(address);
    return next != ranges_.begin() && address <= std::prev(next)->second;
}

int16_t DbuCodeCoverage::Clear()
{
    if (enabled_)
        ranges_.clear();
    return 0;
}

int16_t DbuCodeCoverage::Save()
{
    std::string path;
    if (!UxFileDialog(CoverageDialog(true), path))
        return 0;
    return SaveTo(path);
}

int16_t DbuCodeCoverage::Load()
{
    std::string path;
    if (!UxFileDialog(CoverageDialog(false), path))
        return 0;
    return LoadFrom(path);
}

int16_t DbuCodeCoverage::SaveTo(const std::string& path) const
{
    // Written whole under a temporary name: a failed save leaves an earlier session file as it was.
    GeFileReplacer replacer(path);
    if (!replacer.Create())
        return ReportCoverageFileFailure(ProfilingText::kCoverageCannotWrite, path);
    {
        std::ofstream file(replacer.TempName(), std::ios_base::out | std::ios_base::trunc);
        char line[48];
        for (const auto& [first, last] : ranges_)
        {
            std::snprintf(line, sizeof line, "%" PRIx64 " %" PRIx64 "\n", first, last);
            file << line;
        }
        file << "0 0\n";
        file.close();
        if (!file)
        {
            replacer.Discard();
            return ReportCoverageFileFailure(ProfilingText::kCoverageCannotWrite, path);
        }
    }
    if (!replacer.Commit())
        return ReportCoverageFileFailure(ProfilingText::kCoverageCannotWrite, path);
    return 0;
}

int16_t DbuCodeCoverage::LoadFrom(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return ReportCoverageFileFailure(ProfilingText::kCoverageCannotRead, path);
    std::map<uint64_t, uint64_t> loaded;
    while (true)
    {
        uint64_t first = 0;
        uint64_t last = 0;
        const bool read = ReadCoverageNumber(file, first) && ReadCoverageNumber(file, last);
        if (read && first == 0 && last == 0)
        {
            ranges_ = std::move(loaded);
            return 0;
        }
        if (!read || first > last)
            return ReportCoverageFileFailure(ProfilingText::kCoverageCannotRead, path);
        MergeCoveredRange(loaded, first, last);
    }
}
