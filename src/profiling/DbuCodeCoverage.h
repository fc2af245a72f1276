#pragma once
// The executed code addresses as ranges, merged as they arrive (no two ranges overlap or
// touch), and the code-coverage session file that keeps them: one line per range in ascending
// order, "<first> <last>" in lower-case hexadecimal without prefix, then the end line "0 0".
//
// No lock of its own: its owner, the trace provider that carries coverage, never lets two
// operations overlap.
#include "trace/DbuProfilingLink.h"

#include <cstdint>
#include <map>
#include <string>

class DbuCodeCoverage : public DbuCodeCoverageApi
{
public:
    static constexpr const char* kDefaultFileName = "CodeCoverageSession.dat";

    explicit DbuCodeCoverage(bool enabled);

    void Enable() override { enabled_ = true; }
    void Disable() override { enabled_ = false; }
    bool IsEnabled() const override { return enabled_; }
    // Addresses past the top of the address space are not added.
    int16_t AddRange(uint64_t start, uint64_t count) override;
    bool IsCovered(uint64_t address) const override;
    int16_t Clear() override;
    // Ask for the file in the file dialogs, then write or read it.
    int16_t Save() override;
    int16_t Load() override;

    // The file without the dialog: 0, or -1 with a warning naming the path. A file that cannot
    // be read whole (a malformed number, a range that ends before it starts, no end line "0 0")
    // changes nothing; the ranges it holds are merged where they overlap or touch.
    int16_t SaveTo(const std::string& path) const;
    int16_t LoadFrom(const std::string& path);

    // First address to last address (inclusive), by first address.
    const std::map<uint64_t, uint64_t>& Ranges() const { return ranges_; }

private:
    bool enabled_;
    std::map<uint64_t, uint64_t> ranges_;
};
