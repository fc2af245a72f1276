/*
 * Checks the flash transaction planner without a target. RunSelfTest first sweeps fixed device
 * shapes, then random ones from RandomSetup, fills a SimpleCodeImage through GenerateRecords for
 * each, and hands every plan to CheckPlanOnModels. That function replays the records on one
 * FlashMemoryModel and the plan's erases and packet writes on another, then compares the two.
 * FlashModelsAgree gives a quick answer, and CompareFlashModels walks the models again only when
 * it fails, to trace the first disagreement. The two models are reused from plan to plan, so each
 * check clears them before it replays anything.
 */
#include "flash/FlashSelfTest.h"

#include "flash/FlashLowLevel.h"
#include "flash/FlashTrace.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

namespace
{

// The largest loader buffer the test plans for; a page never exceeds it.
constexpr uint32_t kSelfTestBufferLimit = 16384;

// Describes a failed plan in full: the pass range, the device geometry, the records, the packets
// and the transactions. Ends are summed in 64 bits, so a range reaching the top of the 32-bit
// space prints past 0xFFFFFFFF instead of wrapping to a small number.
void DumpSelfTestSetup(std::ostream& trace, const FlashPass& pass, const FlashDevice& device,
                       const std::vector<FlashRecord>& records, const FlashPacketList& packets,
                       const std::vector<FlashTransaction>& transactions)
{
    trace << "==== Generated pass =========\n";
    trace << "  range    = 0x" << std::hex << pass.rangeStart << " - 0x" << pass.rangeEnd << "\n";
    trace << "==== Generated device =======\n";
    trace << "  pagesize = " << std::dec << device.pageSize << "(0x" << std::hex << device.pageSize << ")\n";
    for (size_t i = 0; i < device.blocks.size(); ++i)
    {
        const FlashBlock& block = device.blocks[i];
        trace << "    block " << std::dec << i << ": @ 0x" << std::hex << block.start << " - 0x"
              << uint64_t{block.start} + block.size << ", 0x" << block.size << " (" << std::dec << block.size
              << ") bytes\n";
    }
    // Cast so that the filler byte prints as a hex number, not as a character.
    trace << "  filler   = 0x" << std::hex << static_cast<unsigned>(device.filler) << "\n";
    trace << "  combine  = " << device.aggregate << "\n";
    trace << "---- Generated records ---------\n";
    for (size_t i = 0; i < records.size(); ++i)
        trace << "    record " << std::dec << i << ": @ 0x" << std::hex << records[i].address << " - 0x"
              << uint64_t{records[i].address} + records[i].size << ", 0x" << records[i].size << "("
              << std::dec << records[i].size << ") bytes\n";
    trace << "---- Packets ---------\n";
    size_t index = 0;
    for (const FlashPacket& packet : packets)
    {
        // A packet's address is its block's address plus its offset in that block.
        const uint64_t start = uint64_t{packet.blockAddress} + packet.offset;
        trace << "    packet " << std::dec << index++ << ": @ 0x" << std::hex << start << " - 0x"
              << start + packet.length << ", 0x" << packet.length << " (" << std::dec << packet.length
              << ") bytes. Block @ 0x" << std::hex << packet.blockAddress << ", 0x" << packet.blockSize
              << " bytes\n";
    }
    // Writes to FlashTrace() rather than to `trace`; CheckPlanOnModels passes FlashTrace() here,
    // so both go to the same file.
    TraceTransactionList(transactions);
}

// `recorded` is the record model's byte and `written` is the plan model's; both callers pass them
// in that order, whichever model the walk is over.
void TraceSelfTestMismatch(std::ostream& trace, uint8_t recorded, uint8_t written, uint32_t address)
{
    trace << "*ERR* Src (" << std::hex << static_cast<unsigned>(recorded) << ") became ("
          << static_cast<unsigned>(written) << ") at 0x" << address << "\n";
}

// Calls `agrees` (address, cell, the other model's cell) for every byte of `model` written once,
// in ascending address, until it answers false.
template <typename Agrees>
bool EachWrittenOnceAgrees(const FlashMemoryModel& model, const FlashMemoryModel& other, Agrees agrees)
{
    // Stands in for a page the other model never made: its cells have a writes count of 0, so the
    // callback sees an unwritten byte.
    static const FlashMemoryModel::Page kUntouched{};
    for (const auto& [start, page] : model.Pages())
    {
        // Since the last Clear(), an untouched page holds only default cells, so none of its bytes
        // was written once.
        if (!page->touched)
            continue;
        const FlashMemoryModel::Page* otherPage = other.FindPage(start);
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize; ++i)
            if (page->cells[i].writes == 1 &&
                !agrees(start + i, page->cells[i], (otherPage ? otherPage : &kUntouched)->cells[i]))
                return false;
    }
    return true;
}

// Whether the plan model holds what the record model does, in one walk over each: every byte of
// either is checked as the ordered checks below check it, without saying what differs.
bool FlashModelsAgree(const FlashMemoryModel& source, const FlashMemoryModel& destination, uint8_t filler)
{
    static const FlashMemoryModel::Page kUntouched{};
    for (const auto& [start, page] : destination.Pages())
    {
        if (!page->touched)
            continue;
        const FlashMemoryModel::Page* recorded = source.FindPage(start);
        const FlashMemoryModel::Cell* sourceCells = (recorded ? recorded : &kUntouched)->cells;
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize; ++i)
        {
            const FlashMemoryModel::Cell& cell = page->cells[i];
            // Unwritten plan bytes are skipped here; record bytes that the plan never wrote are
            // caught by the second walk.
            if (cell.writes == 0)
                continue;
            // A plan byte passes only if it was erased once and written once, its record byte was
            // written at most once, and it holds the record's value or, where no record wrote it,
            // the filler. With filler 0xBB, no record at a byte, and the plan erasing and writing
            // 0xBB there once, the byte passes; if the plan had written 0x00, it fails.
            if (cell.writes != 1 || cell.erases != 1 || sourceCells[i].writes > 1 ||
                cell.value != (sourceCells[i].writes == 1 ? sourceCells[i].value : filler))
                return false;
        }
    }
    // Second walk: every byte the records wrote must also be written exactly once in the plan
    // model, and a missing plan page means that byte was never written.
    for (const auto& [start, page] : source.Pages())
    {
        if (!page->touched)
            continue;
        const FlashMemoryModel::Page* written = destination.FindPage(start);
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize; ++i)
            if (page->cells[i].writes != 0 &&
                (page->cells[i].writes != 1 || !written || written->cells[i].writes != 1))
                return false;
    }
    return true;
}

// The first disagreement between the record model and the plan model, written to the trace;
// false when there is one.
bool CompareFlashModels(std::ostream& trace, const FlashMemoryModel& source,
                        const FlashMemoryModel& destination, uint8_t filler)
{
    // Check 1: a record byte written twice means the generated records overlap, and this is
    // reported before anything about the plan.
    for (const auto& [start, page] : source.Pages())
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize && page->touched; ++i)
            if (page->cells[i].writes >= 2)
            {
                trace << "*ERR* Multiple (" << std::dec << page->cells[i].writes << ") writes at 0x"
                      << std::hex << start + i << "\n";
                return false;
            }
    // Check 2: every byte the plan wrote must have been erased once and written once. For a single
    // byte, erase faults are reported ahead of repeated writes.
    for (const auto& [start, page] : destination.Pages())
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize && page->touched; ++i)
        {
            const FlashMemoryModel::Cell& cell = page->cells[i];
            if (cell.writes == 0)
                continue;
            if (cell.erases == 0)
                trace << "*ERR* Written but not erased at 0x" << std::hex << start + i << "\n";
            else if (cell.erases >= 2)
                trace << "*ERR* Multiple (" << std::dec << cell.erases << ") erases at 0x" << std::hex
                      << start + i << "\n";
            else if (cell.writes >= 2)
                trace << "*ERR* Multiple (" << std::dec << cell.writes << ") writes at 0x" << std::hex
                      << start + i << "\n";
            else
                continue;
            return false;
        }
    // Checks 3 and 4: each byte written once in one model against the same byte of the other.
    const auto sourceAgrees =
        [&](uint32_t address, const FlashMemoryModel::Cell& cell, const FlashMemoryModel::Cell& written)
    {
        // A record byte passes only when the plan wrote the same value there after exactly one
        // erase.
        if (written.writes == 1 && written.erases == 1 && written.value == cell.value)
            return true;
        TraceSelfTestMismatch(trace, cell.value, written.value, address);
        return false;
    };
    const auto destinationAgrees =
        [&](uint32_t address, const FlashMemoryModel::Cell& cell, const FlashMemoryModel::Cell& recorded)
    {
        // A plan byte over a record byte must match it; a plan byte with no record under it must
        // hold the device's filler.
        if (recorded.writes == 1 && recorded.value != cell.value)
        {
            TraceSelfTestMismatch(trace, recorded.value, cell.value, address);
            return false;
        }
        if (recorded.writes == 0 && cell.value != filler)
        {
            trace << "*ERR* Dest (" << std::hex << static_cast<unsigned>(cell.value) << ") not filler ("
                  << static_cast<unsigned>(filler) << ") at 0x" << address << "\n";
            return false;
        }
        return true;
    };
    // The second walk runs only when every record byte matched, so at most one mismatch is traced.
    return EachWrittenOnceAgrees(source, destination, sourceAgrees) &&
           EachWrittenOnceAgrees(destination, source, destinationAgrees);
}

} // namespace

// Page 0 is made up front so that last_ is never null and belongs to lastStart_ 0. Without it,
// PageAt(0) would take the cached path and dereference a null last_.
FlashMemoryModel::FlashMemoryModel()
{
    auto first = std::make_unique<Page>();
    last_ = first.get();
    lastStart_ = 0;
    pages_.emplace(0, std::move(first));
}

// Only touched pages need resetting, since an untouched page still holds default cells. No page is
// freed, so last_ stays valid.
void FlashMemoryModel::Clear()
{
    for (auto& [start, page] : pages_)
        if (page->touched)
            *page = Page();
}

// `start` must be a multiple of kPageSize. The last page used is cached, so a run of bytes on one
// page skips the map lookup. Each page is owned through a unique_ptr, so inserting other pages
// never moves it and last_ stays valid.
FlashMemoryModel::Page& FlashMemoryModel::PageAt(uint32_t start)
{
    if (start != lastStart_)
    {
        // For a new start, operator[] inserts an empty pointer, which the next line fills.
        std::unique_ptr<Page>& page = pages_[start];
        if (!page)
            page = std::make_unique<Page>();
        last_ = page.get();
        lastStart_ = start;
    }
    return *last_;
}

FlashMemoryModel::Cell& FlashMemoryModel::CellAt(uint32_t address)
{
    // Rounds down to the page start: 0x1234 gives page 0x1200 and cell 0x34.
    const uint32_t start = address - address % kPageSize;
    return PageAt(start).cells[address - start];
}

void FlashMemoryModel::Write(uint32_t address, uint8_t value)
{
    Write(address, &value, 1);
}

// Walks one page at a time, so PageAt runs once per page rather than once per byte. For example,
// address 0x3F0 with count 0x20 fills cells 0x1F0 to 0x1FF of page 0x200, then cells 0 to 0xF of
// page 0x400.
void FlashMemoryModel::Write(uint32_t address, const uint8_t* bytes, uint32_t count)
{
    // A page at a time: the self test replays some billions of bytes.
    uint64_t at = address;
    // Computed in 64 bits so that address + count does not wrap in 32-bit arithmetic.
    const uint64_t end = uint64_t{address} + count;
    while (at < end)
    {
        const uint32_t start = static_cast<uint32_t>(at - at % kPageSize);
        Page& page = PageAt(start);
        page.touched = true;
        const uint64_t stop = std::min<uint64_t>(end, uint64_t{start} + kPageSize);
        for (; at < stop; ++at, ++bytes)
        {
            Cell& cell = page.cells[at - start];
            // A repeated write is still applied and counted, because the comparisons read the
            // count; the trace line only helps to find where it happened.
            if (cell.writes > 0 && FlashTraceOn())
                FlashTrace() << "*ERR* multiple writes at 0x" << std::hex << at << "\n";
            ++cell.writes;
            cell.value = *bytes;
        }
    }
}

// Uses the same page walk as Write. An erased byte reads 0 in this model, and only its erase count
// tells the comparisons that it was erased.
void FlashMemoryModel::Erase(uint32_t address, uint32_t count)
{
    uint64_t at = address;
    const uint64_t end = uint64_t{address} + count;
    while (at < end)
    {
        const uint32_t start = static_cast<uint32_t>(at - at % kPageSize);
        Page& page = PageAt(start);
        page.touched = true;
        const uint64_t stop = std::min<uint64_t>(end, uint64_t{start} + kPageSize);
        for (; at < stop; ++at)
        {
            Cell& cell = page.cells[at - start];
            if (cell.erases > 0 && FlashTraceOn())
                FlashTrace() << "*ERR* multiple erases at 0x" << std::hex << at << "\n";
            ++cell.erases;
            // Because erasing zeroes the value, CheckPlanOnModels erases before it writes: an
            // erase after a write would wipe out the written value.
            cell.value = 0;
        }
    }
}

// Unlike PageAt, this never makes a page, so a const model can be searched; the cached last page
// is checked first. A page that was made but not touched is still returned, and it holds default
// cells.
const FlashMemoryModel::Page* FlashMemoryModel::FindPage(uint32_t address) const
{
    const uint32_t start = address - address % kPageSize;
    if (start == lastStart_ && last_)
        return last_;
    const auto found = pages_.find(start);
    return found == pages_.end() ? nullptr : found->second.get();
}

FlashMemoryModel::Cell FlashMemoryModel::Lookup(uint32_t address) const
{
    const Page* page = FindPage(address);
    // A page that was never made reads as a default Cell: value, writes and erases are all 0.
    return page ? page->cells[address % kPageSize] : Cell{};
}

// Packets are built first, from the records and the device's blocks, base, page size, filler and
// the buffer size. Transactions are then made from those packets, by AggregateTransactions when
// the device aggregates and by SingleTransactions otherwise.
void PlanFlashTransactions(const std::vector<FlashRecord>& records, const FlashDevice& device,
                           uint32_t bufferSize, FlashPacketList& packets,
                           std::vector<FlashTransaction>& transactions)
{
    BuildPackets(records, device.blocks, device.flashBase, device.pageSize, device.filler, bufferSize,
                 packets);
    if (device.aggregate)
        AggregateTransactions(packets, bufferSize, transactions);
    else
        SingleTransactions(packets, transactions);
}

// Uses fresh models for one plan; RunSelfTest calls CheckPlanOnModels directly so that it can
// reuse its own models.
bool CheckOnePlan(const FlashPass& pass, const FlashDevice& device, const std::vector<FlashRecord>& records,
                  uint32_t bufferSize, const FlashSelfTestPlanner& planner, FlashSelfTestTally& tally)
{
    FlashMemoryModel source;
    FlashMemoryModel destination;
    return CheckPlanOnModels(pass, device, records, bufferSize, planner, tally, source, destination);
}

bool CheckPlanOnModels(const FlashPass& pass, const FlashDevice& device,
                       const std::vector<FlashRecord>& records, uint32_t bufferSize,
                       const FlashSelfTestPlanner& planner, FlashSelfTestTally& tally,
                       FlashMemoryModel& source, FlashMemoryModel& destination)
{
    FlashPacketList packets;
    std::vector<FlashTransaction> transactions;
    // An empty plan leaves the destination untouched. That passes only when the records write
    // nothing, because any record byte fails the second walk of FlashModelsAgree.
    planner(records, device, bufferSize, packets, transactions);

    // Both models are cleared here, so the caller's models may still hold the previous plan.
    source.Clear();
    destination.Clear();
    for (const FlashRecord& record : records)
        source.Write(record.address, record.bytes, record.size);
    // Transactions replay in order, and each erases its blocks before writing its packets; the
    // comment in Erase explains why this order matters.
    for (const FlashTransaction& transaction : transactions)
    {
        for (const FlashEraseBlock& block : transaction.eraseList)
            destination.Erase(block.address, block.size);
        for (const FlashPacket* packet : transaction.packets)
            destination.Write(packet->blockAddress + packet->offset, packet->bytes.data(), packet->length);
    }

    std::ostream& trace = FlashTrace();
    // Most plans agree: the ordered checks run to say where one does not.
    if (FlashModelsAgree(source, destination, device.filler) ||
        CompareFlashModels(trace, source, destination, device.filler))
    {
        ++tally.passed;
        return true;
    }
    // The failure lines come after whatever CompareFlashModels traced, followed by a full dump of
    // the setup.
    trace << "****** Failed some tests (as indicated above)\n";
    trace << "       with the following parameters:\n";
    DumpSelfTestSetup(trace, pass, device, records, packets, transactions);
    trace << "****** End of failed test description\n";
    ++tally.failed;
    return false;
}

// Each record starts at a random point in the first half (plus one) of what remains of the range,
// and spans at most about half of what lies beyond its start. For a 0 to 1024 range, the first
// start is drawn from 0 to 512, say 100; its size is then 1 to 463, so it ends by 563, and the
// next record starts at that end or later.
void GenerateRecords(const FlashPass& pass, SimpleCodeImage& records)
{
    // Resets the image so that no record from the previous round carries over.
    records = SimpleCodeImage();
    const int most = std::rand() % 5 + 1;
    uint32_t position = pass.rangeStart;
    uint32_t rest = pass.rangeEnd - position;
    std::vector<uint8_t> bytes;
    // Stops after `most` records (1 to 5), or when fewer than two bytes of the range remain.
    for (int made = 0; rest > 1 && made < most; ++made)
    {
        const uint32_t start = position + static_cast<uint32_t>(std::rand()) % (rest / 2 + 1);
        const uint32_t size = static_cast<uint32_t>(std::rand()) % ((pass.rangeEnd - start) / 2 + 1) + 1;
        bytes.resize(size);
        for (uint8_t& byte : bytes)
            byte = static_cast<uint8_t>(std::rand());
        records.AddRecord(0, 0, start, size, bytes.data());
        position = start + size;
        rest = pass.rangeEnd - position;
    }
}

// Page sizes grow with t: up to 16 bytes for t = 0 and up to 32 for t = 1. The range starts at a
// page-aligned point below 4097 and is covered by one to ten contiguous blocks of one to twenty
// pages each, with the flash base at the range start.
void RandomSetup(int t, FlashPass& pass, FlashDevice& device)
{
    // Capped at the largest buffer, where the buffer size drawn from it would divide by zero.
    device.pageSize =
        std::min<uint32_t>(static_cast<uint32_t>(std::rand() % (16 * (t + 1)) + 1), kSelfTestBufferLimit);
    device.filler = static_cast<uint8_t>(std::rand());
    // RunSelfTest sets aggregate to true after this call, whatever is chosen here.
    device.aggregate = t % 2 == 0;
    pass = FlashPass();
    pass.rangeName = "CODE";
    pass.hasRange = true;
    // Rounded down to a multiple of the page size: a draw of 1000 with a page size of 96 gives
    // 960.
    const uint32_t start = static_cast<uint32_t>(std::rand() % 4097) / device.pageSize * device.pageSize;
    const int blockCount = std::rand() % 10 + 1;
    device.blocks.clear();
    uint32_t address = start;
    for (int i = 0; i < blockCount; ++i)
    {
        const uint32_t size = device.pageSize * static_cast<uint32_t>(std::rand() % 20 + 1);
        device.blocks.push_back({false, address, size});
        address += size;
    }
    device.flashBase = start;
    pass.rangeStart = start;
    pass.rangeEnd = address;
}

// Seeded with 1, so each run generates the same setups and records, and a failure can be
// reproduced.
FlashSelfTestTally RunSelfTest(int count, const FlashSelfTestPlanner& planner)
{
    std::srand(1);
    SetFlashTraceOn(true);
    // Tracing is switched on and file 42 opened, so both the model's repeated-write messages and
    // the failure dumps go to flash42.trace.
    OpenFlashTrace(42);
    std::ostream& trace = FlashTrace();
    trace << "Flash loader self test log -----------------\n";
    FlashSelfTestTally tally;
    SimpleCodeImage image;
    std::vector<FlashRecord> records;
    // The models are cleared from one plan to the next, not made anew: making their pages for
    // each of the sweep's plans was most of its work.
    FlashMemoryModel source;
    FlashMemoryModel destination;
    // False once a plan failed, or the user asked for an abort before it (as a loader's run is
    // aborted: the host's question, a signal in vesk); a whole test can take minutes.
    const auto check = [&](const FlashPass& pass, const FlashDevice& device, uint32_t bufferSize)
    {
        // Checked before each plan, so an abort takes effect between plans and never in the middle
        // of one.
        if (FlashAbortAsked())
        {
            tally.aborted = true;
            return false;
        }
        records.clear();
        // The records are copied out of the image for each plan, and every buffer and aggregate
        // choice sees the same set.
        image.FlashRecords(records);
        return CheckPlanOnModels(pass, device, records, bufferSize, planner, tally, source, destination);
    };

    bool ended = false;
    // Page sizes run from 1 to 512 and device sizes from 1 KiB to 32 KiB, both doubling.
    // blockCount stays below the page count, so each block is at least one page long.
    for (uint32_t page = 1; page <= 512 && !ended; page *= 2)
        for (uint32_t deviceSize = 1024; deviceSize <= 32768 && !ended; deviceSize *= 2)
        {
            const uint32_t pages = deviceSize / page;
            for (uint32_t blockCount = 1; blockCount <= 7 && blockCount < pages && !ended; ++blockCount)
            {
                FlashPass pass;
                pass.hasRange = true;
                pass.rangeStart = 0;
                pass.rangeEnd = deviceSize;
                FlashDevice device;
                device.pageSize = page;
                device.filler = 0xBB;
                device.flashBase = 0;
                // Each block gets the same whole number of pages and the last one also takes the
                // rest: with page 1, device 1024 and three blocks, the sizes are 341, 341 and 342.
                const uint32_t blockSize = pages / blockCount * page;
                for (uint32_t k = 0; k < blockCount; ++k)
                {
                    const uint32_t size =
                        k + 1 == blockCount ? blockSize + pages % blockCount * page : blockSize;
                    device.blocks.push_back({false, k * blockSize, size});
                }
                for (int round = 1; round <= kSelfTestSweepRounds && !ended; ++round)
                {
                    GenerateRecords(pass, image);
                    // Buffers double from the page size, but from no less than 256, up to the
                    // limit; each buffer is tried both without and with aggregation on the same
                    // records.
                    for (uint32_t buffer = std::max<uint32_t>(page, 256);
                         buffer <= kSelfTestBufferLimit && !ended; buffer *= 2)
                        for (const bool aggregate : {false, true})
                        {
                            device.aggregate = aggregate;
                            if (!check(pass, device, buffer))
                            {
                                ended = true;
                                break;
                            }
                        }
                }
            }
        }

    // Random phase: `count` setups with `count` plans each, on fresh records and a fresh buffer
    // size every time.
    for (int t = 0; t < count && !ended; ++t)
    {
        FlashPass pass;
        FlashDevice device;
        RandomSetup(t, pass, device);
        device.aggregate = true;
        for (int n = 0; n < count && !ended; ++n)
        {
            GenerateRecords(pass, image);
            // The buffer is drawn from the page size up to kSelfTestBufferLimit inclusive.
            const uint32_t buffer = device.pageSize + static_cast<uint32_t>(std::rand()) %
                                                          (kSelfTestBufferLimit + 1 - device.pageSize);
            ended = !check(pass, device, buffer);
        }
    }

    if (tally.aborted)
        trace << "Aborted by the user.\n";
    trace << "==========================================================\n";
    trace << "Passed " << std::dec << tally.passed << ", failed " << tally.failed << " tests.\n";
    CloseFlashTrace();
    return tally;
}
