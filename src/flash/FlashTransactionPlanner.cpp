/*
 * Turns a pass's flash records into the plan the loader runs. BuildPackets first has
 * OrderFlashRecords make the records ascending and disjoint, then feeds them to FlashPacketCutter,
 * which gathers bytes into page-aligned windows of the buffer's size inside one block and appends
 * one filler-padded packet per window to a std::list. AggregateTransactions, SingleTransactions
 * and EraseTransactions then group packets, or bare blocks, into FlashTransaction objects that
 * hold pointers into that list, so the list must outlive the transactions. With tracing on,
 * CheckTransactions compares the finished transactions with the records byte by byte.
 */
#include "flash/FlashTransactionPlanner.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashTrace.h"
#include "runtime/ResString.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace
{

// The packets of one pass, cut from its records (ascending, none overlapping) a window of the
// buffer's size at a time.
class FlashPacketCutter
{
public:
    // Keeps references to the blocks and the output list, so both must outlive the cutter;
    // blockHasPacket_ starts with one false flag per block.
    FlashPacketCutter(const std::vector<FlashBlock>& blocks, uint32_t flashBase, uint32_t pageSize,
                      uint8_t filler, uint32_t bufferSize, FlashPacketList& packets)
        : blocks_(blocks), flashBase_(flashBase), pageSize_(pageSize), filler_(filler),
          bufferSize_(bufferSize), packets_(packets), blockHasPacket_(blocks.size(), false)
    {
    }

    // Cuts a record into pieces that each end where the open window or its block ends, whichever
    // comes first; a window left open by an earlier record keeps filling when this record starts
    // inside it. Example with 0x100 pages, a 0x400 buffer and one block 0x1000..0x10FFF: a record
    // at 0x1010 of 0x500 bytes fills a window at 0x1000 with 0x3F0 bytes, then one at 0x1400 with
    // 0x110 bytes, which Finish closes as 0x200.
    void Take(const FlashRecord& record)
    {
        uint64_t at = record.address;
        uint32_t consumed = 0;
        uint32_t remaining = record.size;
        while (remaining > 0)
        {
            if (!windowOpen_)
                OpenWindow(static_cast<uint32_t>(at));
            const int64_t roomInWindow =
                static_cast<int64_t>(windowStart_) + bufferSize_ - static_cast<int64_t>(at);
            const FlashBlock& block = blocks_[blockIndex_];
            const int64_t roomInBlock =
                static_cast<int64_t>(block.start) + block.size - static_cast<int64_t>(at);
            // The next turn of the loop opens a fresh window at `at`, which also looks up the
            // block `at` lies in.
            if (roomInWindow <= 0 || roomInBlock <= 0)
            {
                CloseWindow();
                continue;
            }
            const uint32_t count =
                static_cast<uint32_t>(std::min<int64_t>({roomInWindow, roomInBlock, int64_t{remaining}}));
            // The bytes are copied once, into the packet, when the window closes.
            pieces_.push_back({static_cast<uint32_t>(at - windowStart_), record.bytes + consumed, count});
            consumed += count;
            remaining -= count;
            at += count;
            // The level is measured from the window start, so bytes skipped between records count
            // too and come out as filler.
            fillLevel_ = at - windowStart_;
        }
    }

    // Without this call after the last Take, the last window's bytes never become a packet.
    void Finish()
    {
        if (windowOpen_)
            CloseWindow();
    }

private:
    // Aligns down to a page counted from flashBase_; the double modulo keeps the offset in
    // 0..pageSize_-1 when fromBase is negative. Example: base 0x08000000, page 0x100, address
    // 0x08001234 gives intoPage 0x34 and a window at 0x08001200.
    void OpenWindow(uint32_t address)
    {
        const int64_t fromBase = static_cast<int64_t>(address) - flashBase_;
        const int64_t intoPage = ((fromBase % pageSize_) + pageSize_) % pageSize_;
        windowStart_ = static_cast<uint32_t>(address - intoPage);
        const auto found = std::find_if(blocks_.begin(), blocks_.end(),
                                        [address](const FlashBlock& block) {
                                            return block.start <= address &&
                                                   uint64_t{address} < uint64_t{block.start} + block.size;
                                        });
        if (found == blocks_.end())
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kNoBlockAt) % FlashHex(address)).Str()};
        if (found->gap)
            throw DkFlash::Error{-1, (ResFormat(DkFlashText::kGapAt) % FlashHex(address)).Str()};
        blockIndex_ = static_cast<size_t>(found - blocks_.begin());
        fillLevel_ = 0;
        windowOpen_ = true;
    }

    // Rounds the level up to whole pages, fills the packet with filler_ and copies each piece in
    // at its offset, so holes between records and the end of the last page carry the filler.
    void CloseWindow()
    {
        const FlashBlock& block = blocks_[blockIndex_];
        FlashPacket packet;
        packet.length = static_cast<uint32_t>((fillLevel_ + pageSize_ - 1) / pageSize_ * pageSize_);
        packet.blockAddress = block.start;
        packet.offset = windowStart_ - block.start;
        // The first packet of a block in the plan is the one that has the block erased; a block
        // is never erased twice, whatever order the records come in.
        if (!blockHasPacket_[blockIndex_])
        {
            packet.firstInBlock = 1;
            packet.blockSize = block.size;
            blockHasPacket_[blockIndex_] = true;
        }
        packet.bytes.assign(packet.length, filler_);
        for (const Piece& piece : pieces_)
            std::copy_n(piece.bytes, piece.count, packet.bytes.begin() + piece.offset);
        pieces_.clear();
        // A std::list never moves earlier elements, so pointers the transactions take to packets
        // stay valid as it grows.
        packets_.push_back(std::move(packet));
        windowOpen_ = false;
    }

    const std::vector<FlashBlock>& blocks_;
    uint32_t flashBase_;
    uint32_t pageSize_;
    uint8_t filler_;
    uint32_t bufferSize_;
    FlashPacketList& packets_;
    // What the open window holds of the records: where in the window, and the bytes.
    struct Piece
    {
        uint32_t offset;
        const uint8_t* bytes;
        uint32_t count;
    };
    // Point into the records' bytes, which must stay alive until the window closes.
    std::vector<Piece> pieces_;
    std::vector<bool> blockHasPacket_;
    bool windowOpen_ = false;
    uint32_t windowStart_ = 0;
    uint64_t fillLevel_ = 0;
    size_t blockIndex_ = 0;
};

// Appends the packet only if the transaction is empty, taking the packet's block and offset as its
// start, or if the packet starts exactly at the transaction's end; otherwise returns false and
// changes nothing. A packet that erases its block adds that block to the erase list.
bool JoinPacket(FlashTransaction& transaction, const FlashPacket& packet)
{
    if (!transaction.packets.empty())
    {
        if (uint64_t{packet.blockAddress} + packet.offset !=
            uint64_t{transaction.Address()} + transaction.length)
            return false;
    }
    else
    {
        transaction.blockAddress = packet.blockAddress;
        transaction.offset = packet.offset;
    }
    transaction.packets.push_back(&packet);
    if (packet.firstInBlock)
        transaction.eraseList.push_back({packet.blockAddress, packet.blockSize});
    transaction.length += packet.length;
    return true;
}

// Linear scan; the first record in list order wins where several cover the address.
const FlashRecord* RecordCovering(const std::vector<FlashRecord>& records, uint32_t address)
{
    for (const FlashRecord& record : records)
        if (record.address <= address && uint64_t{address} < uint64_t{record.address} + record.size)
            return &record;
    return nullptr;
}

void TraceByte(std::ostream& trace, uint8_t byte)
{
    trace << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(byte)
          << std::setfill(' ');
}

} // namespace

std::vector<uint8_t> FlashTransaction::Bytes() const
{
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (const FlashPacket* packet : packets)
        bytes.insert(bytes.end(), packet->bytes.begin(), packet->bytes.end());
    return bytes;
}

// Example: a block at 0x08004000 of 0x4000 bytes becomes 00 40 00 08 00 40 00 00.
std::vector<uint8_t> FlashTransaction::EraseListBytes() const
{
    std::vector<uint8_t> bytes;
    for (const FlashEraseBlock& block : eraseList)
        for (const uint32_t word : {block.address, block.size})
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<uint8_t>(word >> shift));
    return bytes;
}

uint8_t FlashTransaction::ByteAt(uint32_t address, uint8_t otherwise) const
{
    for (const FlashPacket* packet : packets)
    {
        const uint64_t start = uint64_t{packet->blockAddress} + packet->offset;
        if (start <= address && address < start + packet->length)
            return packet->bytes[address - start];
    }
    return otherwise;
}

// Records already non-empty, ascending and disjoint come back as they are and `merged` is left
// untouched. Otherwise empty records are dropped and the rest grouped into runs; a record joins
// the previous run only when it starts below that run's end, so records that merely touch stay
// apart.
std::vector<FlashRecord> OrderFlashRecords(const std::vector<FlashRecord>& records,
                                           std::vector<std::vector<uint8_t>>& merged)
{
    const auto end = [](const FlashRecord& record) { return uint64_t{record.address} + record.size; };
    bool ordered = true;
    for (size_t i = 0; i < records.size() && ordered; ++i)
        ordered = records[i].size != 0 && (i == 0 || records[i].address >= end(records[i - 1]));
    if (ordered)
        return records;

    // Runs of records that overlap, in ascending address; each run becomes one record.
    std::vector<size_t> byAddress;
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].size != 0)
            byAddress.push_back(i);
    std::stable_sort(byAddress.begin(), byAddress.end(),
                     [&records](size_t a, size_t b) { return records[a].address < records[b].address; });
    struct Run
    {
        size_t first; // the run's lowest record
        uint64_t start;
        uint64_t end;
    };
    std::vector<Run> runs;
    // Example: A at 0x100 of 0x10 bytes and B at 0x108 of 0x10 bytes form one run 0x100..0x118.
    for (const size_t i : byAddress)
    {
        if (!runs.empty() && records[i].address < runs.back().end)
            runs.back().end = std::max(runs.back().end, end(records[i]));
        else
            runs.push_back({i, records[i].address, end(records[i])});
    }
    // The returned records point into `merged`, so it must stay alive and unchanged while they are
    // used.
    merged.clear();
    merged.reserve(runs.size());
    for (const Run& run : runs)
        merged.emplace_back(run.end - run.start);
    // Every record in its own order, so that a later one is written over an earlier one.
    for (const FlashRecord& record : records)
    {
        if (record.size == 0)
            continue;
        // upper_bound gives the first run starting above the record, so the run before it is the
        // one the record joined. In the example B is copied after A at offset 8, so B's bytes win
        // for 0x108..0x10F.
        const auto run = std::upper_bound(runs.begin(), runs.end(), uint64_t{record.address},
                                          [](uint64_t address, const Run& r) { return address < r.start; }) -
                         1;
        std::copy_n(record.bytes, record.size,
                    merged[static_cast<size_t>(run - runs.begin())].begin() +
                        static_cast<ptrdiff_t>(record.address - run->start));
    }
    std::vector<FlashRecord> result;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        // The run takes kind and attributes from its lowest record, the earliest in input order
        // among equal addresses since the sort is stable.
        FlashRecord record = records[runs[i].first];
        record.size = static_cast<uint32_t>(merged[i].size());
        record.bytes = merged[i].data();
        result.push_back(record);
    }
    return result;
}

void BuildPackets(const std::vector<FlashRecord>& records, const std::vector<FlashBlock>& blocks,
                  uint32_t flashBase, uint32_t pageSize, uint8_t filler, uint32_t bufferSize,
                  FlashPacketList& packets)
{
    if (pageSize == 0 || bufferSize < pageSize)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBufferBelowPage) % bufferSize % pageSize).Str()};
    // Records that go back or overlap would have pages written twice.
    std::vector<std::vector<uint8_t>> merged;
    const std::vector<FlashRecord> ordered = OrderFlashRecords(records, merged);
    // The buffer is rounded down to whole pages so each window ends on a page boundary: 1000 bytes
    // with 256-byte pages gives 768. `merged` lives until Finish has copied the pieces into
    // packets.
    FlashPacketCutter cutter(blocks, flashBase, pageSize, filler, bufferSize - bufferSize % pageSize,
                             packets);
    for (const FlashRecord& record : ordered)
        cutter.Take(record);
    cutter.Finish();
}

// A packet starts a new transaction when the running total with it would pass bufferSize or it
// does not start at the open transaction's end. Example with bufferSize 0x400: contiguous packets
// of 0x400 and 0x200 bytes make two transactions.
void AggregateTransactions(const FlashPacketList& packets, uint32_t bufferSize,
                           std::vector<FlashTransaction>& transactions)
{
    FlashTransaction open;
    uint64_t total = 0;
    for (const FlashPacket& packet : packets)
    {
        total += packet.length;
        if (total > bufferSize || !JoinPacket(open, packet))
        {
            transactions.push_back(std::move(open));
            open = FlashTransaction();
            JoinPacket(open, packet);
            total = packet.length;
        }
    }
    transactions.push_back(std::move(open));
}

void SingleTransactions(const FlashPacketList& packets, std::vector<FlashTransaction>& transactions)
{
    for (const FlashPacket& packet : packets)
    {
        FlashTransaction transaction;
        JoinPacket(transaction, packet);
        transactions.push_back(std::move(transaction));
    }
}

// Gap blocks are skipped. Each block is added first, and the transaction closes when no room is
// left for one more eight-byte entry, so each holds bufferSize/8 blocks, rounded down, but at
// least one. Example with bufferSize 24: used goes 0, 8, 16, and the third block sees 16 + 16 > 24
// and closes three blocks, 24 bytes.
void EraseTransactions(const std::vector<FlashBlock>& blocks, uint32_t /*flashBase*/, uint32_t bufferSize,
                       std::vector<FlashTransaction>& transactions)
{
    FlashTransaction open;
    uint64_t used = 0;
    for (const FlashBlock& block : blocks)
    {
        if (block.gap)
            continue;
        open.eraseList.push_back({block.start, block.size});
        // Eight bytes a block in the loader's buffer.
        if (used + 16 > bufferSize)
        {
            transactions.push_back(std::move(open));
            open = FlashTransaction();
            used = 0;
        }
        else
            used += 8;
    }
    if (!open.eraseList.empty())
        transactions.push_back(std::move(open));
}

// Steps one address past each transaction's end, where nothing differs, so a run reaching the end
// is closed and written. A run is reported by its first and last address and only its first pair
// of bytes, marked with "..." when longer than one byte.
void CheckTransactions(const std::vector<FlashRecord>& records,
                       const std::vector<FlashTransaction>& transactions, uint8_t filler)
{
    if (!FlashTraceOn())
        return;
    std::ostream& trace = FlashTrace();
    bool headerWritten = false;
    for (size_t i = 0; i < transactions.size(); ++i)
    {
        const FlashTransaction& transaction = transactions[i];
        bool inRun = false;
        uint64_t runStart = 0;
        uint8_t runFile = 0;
        uint8_t runBuffer = 0;
        const uint64_t end = uint64_t{transaction.Address()} + transaction.length;
        // A run that reaches the transaction's end is reported there.
        for (uint64_t address = transaction.Address(); address <= end; ++address)
        {
            bool differs = false;
            uint8_t fileByte = filler;
            uint8_t bufferByte = filler;
            if (address < end)
            {
                const FlashRecord* record = RecordCovering(records, static_cast<uint32_t>(address));
                fileByte = record ? record->bytes[address - record->address] : filler;
                bufferByte = transaction.ByteAt(static_cast<uint32_t>(address), filler);
                differs = fileByte != bufferByte;
            }
            if (differs && !inRun)
            {
                inRun = true;
                runStart = address;
                runFile = fileByte;
                runBuffer = bufferByte;
            }
            else if (!differs && inRun)
            {
                inRun = false;
                if (!headerWritten)
                    trace << "  Internal consistency checks failed:\n";
                headerWritten = true;
                // The index goes out in decimal and the addresses in hex; TraceByte leaves the
                // stream in hex.
                trace << "  Transaction[" << std::dec << i << "] @ 0x" << std::hex << runStart;
                if (address - runStart > 1)
                    trace << " - 0x" << address - 1;
                trace << " mismatch: 0x";
                TraceByte(trace, runFile);
                trace << (address - runStart > 1 ? "... (file) != 0x" : " (file) != 0x");
                TraceByte(trace, runBuffer);
                trace << (address - runStart > 1 ? "... (buf)!\n" : " (buf)!\n");
            }
        }
    }
}
