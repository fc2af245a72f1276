#pragma once
// A profile as the profiling window and the profile file see it, whatever made it: rows of one
// abstract type, each giving its name, its cells as texts and, optionally, child rows; and one
// abstract comparator per row type, key column and direction, for sorting.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class DbuSymbiontData;

// One column of a profile: its title and width, and how its cells look.
struct DbuProfilingColumn
{
    enum class Style
    {
        Name,
        Count,
        Percent,
    };
    std::wstring title;
    int32_t width = 0;
    Style style = Style::Count;
};

class DbuProfilerData
{
public:
    DbuProfilerData();
    virtual ~DbuProfilerData();
    DbuProfilerData(const DbuProfilerData&) = delete;
    DbuProfilerData& operator=(const DbuProfilerData&) = delete;

    virtual void GetName(std::string& out) const = 0;
    // Appends one text per column, in column order; with `bars` the percent cells carry the
    // fraction the window draws as a bar.
    virtual void GetCells(std::vector<std::string>& out, bool bars) const = 0;
    virtual size_t GetChildCount() const { return 0; }
    virtual void GetChildCells(size_t /*index*/, std::vector<std::string>& /*out*/) const {}

    // An excluded row counts nothing. The window switches it while a consumer may be counting.
    bool IsExcluded() const { return excluded_.load(std::memory_order_relaxed); }
    void SetExcluded(bool excluded) { excluded_.store(excluded, std::memory_order_relaxed); }
    // The sampling symbiont's accumulator of this row, owned by the row; null when none.
    DbuSymbiontData* GetSymbiontData() const { return symbiontData_.get(); }
    void SetSymbiontData(std::unique_ptr<DbuSymbiontData> data);

private:
    std::atomic<bool> excluded_{false};
    std::unique_ptr<DbuSymbiontData> symbiontData_;
};

class DbuProfilerDataLess
{
public:
    virtual ~DbuProfilerDataLess() = default;
    // Whether `a` sorts before `b`; both rows are of the comparator's row type.
    virtual bool Less(const DbuProfilerData& a, const DbuProfilerData& b) const = 0;
};

// The comparator of a row type by one key, in one direction; a key given by reference (a name)
// is compared where it lies, not copied.
template <typename Key, typename Row, Key (Row::*KeyOf)() const>
class profiler_less_t : public DbuProfilerDataLess
{
public:
    explicit constexpr profiler_less_t(bool ascending) : ascending_(ascending) {}
    bool Less(const DbuProfilerData& a, const DbuProfilerData& b) const override
    {
        const Key keyA = (static_cast<const Row&>(a).*KeyOf)();
        const Key keyB = (static_cast<const Row&>(b).*KeyOf)();
        return ascending_ ? keyA < keyB : keyB < keyA;
    }

    // The two instances, made on first use.
    static const DbuProfilerDataLess* Get(bool ascending)
    {
        static const profiler_less_t up(true);
        static const profiler_less_t down(false);
        return ascending ? &up : &down;
    }

private:
    bool ascending_;
};

// A percent cell: FormatPercent, after "{{" + value / total + "}}" when the window wants bars.
std::string FormatBarCell(bool bars, uint64_t value, uint64_t total);

// The profile file ("profiler.log"): the column titles separated by tabs and an empty line, then
// every row's cells (without bars) separated by tabs, each row followed by its children's lines.
// With a comparator the rows are sorted by it first; rows that compare equal keep the
// profiler's order, so the same profile always gives the same file.
void WriteProfileText(std::ostream& stream, const std::vector<DbuProfilingColumn>& columns,
                      std::vector<DbuProfilerData*> rows, const DbuProfilerDataLess* less);
