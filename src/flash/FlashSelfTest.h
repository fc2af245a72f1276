#pragma once
// The planner's self test, without a target: generated devices, passes and records are planned
// for many buffer sizes, and both the records and the plan are replayed on byte-level models of
// flash, which must agree: every byte erased once and written once, holding the record's value
// or, where no record has one, the filler. The outcome goes to trace file 42.
#include "flash/FlashDevice.h"
#include "flash/FlashRecord.h"
#include "flash/FlashTransactionPlanner.h"
#include "flash/SimpleCodeImage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// A byte-level model of flash: pages of 512 bytes made on first use, each byte with its value
// and how often it was written and erased. A second write or erase of a byte is traced.
class FlashMemoryModel
{
public:
    static constexpr uint32_t kPageSize = 512;
    struct Cell
    {
        uint8_t value = 0;
        uint16_t writes = 0;
        uint16_t erases = 0;
    };
    struct Page
    {
        Cell cells[kPageSize];
        // Some cell was written or erased since the page was made or the model cleared.
        bool touched = false;
    };

    FlashMemoryModel();
    // Every byte back to untouched; the pages stay made, so that a model used for one plan after
    // another does not make them anew each time.
    void Clear();
    void Write(uint32_t address, uint8_t value);
    // Writes `count` bytes from `address` on, as Write does each.
    void Write(uint32_t address, const uint8_t* bytes, uint32_t count);
    void Erase(uint32_t address, uint32_t count);
    // All zero for a byte of a page never touched.
    Cell Lookup(uint32_t address) const;
    // Pages untouched since a Clear() hold only untouched bytes.
    const std::map<uint32_t, std::unique_ptr<Page>>& Pages() const { return pages_; }

    // The page that holds the address, null when it was never touched.
    const Page* FindPage(uint32_t address) const;

private:
    Page& PageAt(uint32_t start);
    Cell& CellAt(uint32_t address);

    std::map<uint32_t, std::unique_ptr<Page>> pages_;
    uint32_t lastStart_ = 0;
    Page* last_ = nullptr;
};

// How a plan is made from the records of a pass on a device with a buffer.
using FlashSelfTestPlanner = std::function<void(
    const std::vector<FlashRecord>& records, const FlashDevice& device, uint32_t bufferSize,
    FlashPacketList& packets, std::vector<FlashTransaction>& transactions)>;
// The planner the loader uses: packets, then transactions by the device's aggregate flag.
void PlanFlashTransactions(const std::vector<FlashRecord>& records, const FlashDevice& device,
                           uint32_t bufferSize, FlashPacketList& packets,
                           std::vector<FlashTransaction>& transactions);

struct FlashSelfTestTally
{
    uint64_t passed = 0;
    uint64_t failed = 0;
    // The user asked for an abort (FlashAbortAsked) before the test was through.
    bool aborted = false;
};

// The whole test with `count` random devices of `count` plans each after the sweep; stops at
// the first failed plan, or before the next plan once the user asks for an abort. Writes trace
// file 42 and answers the tally of this run.
// The sweep plans every setup of its bounds (page and device size, blocks, buffer size, whether
// transactions aggregate) for this many generated record sets. The sanitizer builds check each
// setup with fewer of them: their allocator makes every plan some ten times dearer, and the sweep
// must end in the test's limit on a busy machine.
#ifdef ZEL_FLASH_SHORT_SWEEP
constexpr int kSelfTestSweepRounds = 3;
#else
constexpr int kSelfTestSweepRounds = 15;
#endif
// The plans the sweep checks: 84300 with its full rounds.
constexpr uint32_t kSelfTestSweepPlans = 5620 * kSelfTestSweepRounds;

FlashSelfTestTally RunSelfTest(int count, const FlashSelfTestPlanner& planner = PlanFlashTransactions);

// One plan checked against the models; failures are described in the trace.
bool CheckOnePlan(const FlashPass& pass, const FlashDevice& device, const std::vector<FlashRecord>& records,
                  uint32_t bufferSize, const FlashSelfTestPlanner& planner, FlashSelfTestTally& tally);
// The same on models of the caller's, cleared first.
bool CheckPlanOnModels(const FlashPass& pass, const FlashDevice& device,
                       const std::vector<FlashRecord>& records, uint32_t bufferSize,
                       const FlashSelfTestPlanner& planner, FlashSelfTestTally& tally,
                       FlashMemoryModel& source, FlashMemoryModel& destination);
// At most five ascending records, not overlapping, inside the pass's range, from rand().
void GenerateRecords(const FlashPass& pass, SimpleCodeImage& records);
void RandomSetup(int t, FlashPass& pass, FlashDevice& device);
