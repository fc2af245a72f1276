#pragma once
// Builders of trace-port captures and a recording decoder sink for the ETMv3 tests.
#include "trace/etm3/TdEtm3Decoder.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace etm3test
{

// One source's bytes in formatter frames, stream order: an ID byte first in every frame, the
// auxiliary byte last.
std::vector<uint8_t> Frames(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& sources);
// The capture a probe delivers for a stream: the formatter's full synchronisation first, then
// the stream, all reversed (the capture holds the last byte first).
std::vector<uint8_t> CaptureOf(const std::vector<uint8_t>& stream, bool withSync = true);
std::vector<uint8_t> ReadFile(const std::string& path);
// A file under the shared test data, or empty when the folder is not there.
std::string SharedTestData(const std::string& relative);

// Runs a command and answers its standard output; false when it could not run.
bool RunCommand(const std::string& command, std::string& output);
bool HaveTool(const std::string& name);

// A folder of its own under the temporary folder, removed with what it holds; empty when it could
// not be made.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A trace snapshot for the reference lister (trc_pkt_lister of Debian's libopencsd-bin): one core
// with an ETMv3.5, and a trace port's stream (frame-aligned, in stream order) as its buffer.
struct ListerSnapshot
{
    std::string core = "Cortex-M3";
    uint32_t etmControl = 0;
    uint32_t etmId = 0x4114F250;
    uint32_t traceId = 2;
    // The code a full decode follows the atoms through: its address and bytes.
    uint32_t codeAddress = 0;
    std::vector<uint8_t> code;
};
void WriteListerSnapshot(const std::filesystem::path& dir, const std::vector<uint8_t>& stream,
                         const ListerSnapshot& snapshot = {});
// The lister's output over the snapshot in the folder, with its options.
std::string RunLister(const std::filesystem::path& dir, const std::string& options);

class RecordingSink : public TdEtm3DecoderSink
{
public:
    bool ReadCodeHalfword(uint32_t address, uint16_t& halfword) override
    {
        const auto found = code.find(address);
        if (found == code.end())
            return false;
        halfword = found->second;
        return true;
    }
    void ExceptionEntrySeen(uint32_t address, uint32_t number) override
    {
        entries.emplace_back(address, number);
    }
    void ExceptionReturnSeen(uint32_t address, uint32_t number) override
    {
        returns.emplace_back(address, number);
    }
    bool IsInterruptLogEnabled() override { return interruptLog; }
    void RecordInterrupts(std::vector<TdEtm3InterruptRecord> records) override
    {
        interrupts.insert(interrupts.end(), records.begin(), records.end());
    }
    void AddFragment(std::span<const TdEtm3TraceItem> fragmentItems, bool continues,
                     uint64_t startTime) override
    {
        fragments.push_back({fragmentItems.size(), continues, startTime});
        items.insert(items.end(), fragmentItems.begin(), fragmentItems.end());
    }

    struct Fragment
    {
        size_t count;
        bool continues;
        uint64_t startTime;
    };

    std::map<uint32_t, uint16_t> code;
    bool interruptLog = false;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    std::vector<std::pair<uint32_t, uint32_t>> returns;
    std::vector<TdEtm3InterruptRecord> interrupts;
    std::vector<Fragment> fragments;
    std::vector<TdEtm3TraceItem> items;
};

// "E" and "N" per instruction item, in order.
std::string AtomsOf(const std::vector<TdEtm3TraceItem>& items);

} // namespace etm3test
