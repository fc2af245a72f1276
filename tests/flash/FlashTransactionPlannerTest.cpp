// Packets and transactions of a pass.
#include "../common/ZelOwnProcess.h"
#include "FlashTestSupport.h"

#include "flash/DkFlashError.h"
#include "flash/DkFlashTexts.h"
#include "flash/FlashSelfTest.h"
#include "flash/FlashTrace.h"
#include "flash/FlashTransactionPlanner.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Records with their own bytes: record i's bytes are i + 1, i + 2, ...
class PlannerRecords
{
public:
    // For {{0x1010, 4}, {0x1020, 2}} this gives 1 2 3 4 and 2 3, which the filler test reads back;
    // on long records the bytes wrap modulo 256.
    PlannerRecords(std::initializer_list<std::pair<uint32_t, uint32_t>> spans)
    {
        for (const auto& [address, size] : spans)
        {
            std::vector<uint8_t> bytes(size);
            for (uint32_t i = 0; i < size; ++i)
                bytes[i] = static_cast<uint8_t>(storage_.size() + 1 + i);
            storage_.push_back(std::move(bytes));
            records_.push_back({1, 0, address, size, nullptr, 0});
        }
        // The bytes pointers are filled in only after every record's storage exists, and each one
        // points into the matching storage_ entry.
        for (size_t i = 0; i < records_.size(); ++i)
            records_[i].bytes = storage_[i].data();
    }
    const std::vector<FlashRecord>& Records() const { return records_; }

private:
    std::vector<std::vector<uint8_t>> storage_;
    std::vector<FlashRecord> records_;
};

// Blocks are laid end to end from start; the leading false marks a usable block, since the block
// flagged true that is added below makes planning report kGapAt.
std::vector<FlashBlock> UniformBlocks(uint32_t start, uint32_t count, uint32_t size)
{
    std::vector<FlashBlock> blocks;
    for (uint32_t k = 0; k < count; ++k)
        blocks.push_back({false, start + k * size, size});
    return blocks;
}

// These are the fields of a packet that the tests compare; in the expected lists, blockSize is
// nonzero only on a block's first packet.
struct PacketShape
{
    uint32_t blockAddress;
    uint32_t offset;
    uint32_t length;
    uint8_t firstInBlock;
    uint32_t blockSize;
};

std::vector<PacketShape> Shapes(const FlashPacketList& packets)
{
    std::vector<PacketShape> shapes;
    for (const FlashPacket& packet : packets)
        shapes.push_back(
            {packet.blockAddress, packet.offset, packet.length, packet.firstInBlock, packet.blockSize});
    return shapes;
}

// The count is asserted first so the loop never indexes past either list; each packet's bytes must
// also be exactly length long.
void ExpectShapes(const FlashPacketList& packets, const std::vector<PacketShape>& expected)
{
    const std::vector<PacketShape> shapes = Shapes(packets);
    ASSERT_EQ(shapes.size(), expected.size());
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(shapes[i].blockAddress, expected[i].blockAddress);
        EXPECT_EQ(shapes[i].offset, expected[i].offset);
        EXPECT_EQ(shapes[i].length, expected[i].length);
        EXPECT_EQ(shapes[i].firstInBlock, expected[i].firstInBlock);
        EXPECT_EQ(shapes[i].blockSize, expected[i].blockSize);
        EXPECT_EQ(std::next(packets.begin(), static_cast<ptrdiff_t>(i))->bytes.size(), expected[i].length);
    }
}

TEST(FlashPackets, RecordsAreCutIntoPageAlignedPacketsInsideTheirBlocks)
{
    struct Case
    {
        const char* name;
        PlannerRecords records;
        uint32_t bufferSize;
        std::vector<PacketShape> packets;
    };
    // Four blocks of 0x1000 from 0x1000, pages of 0x100, filler 0xEE: each packet is made of whole
    // pages inside one block, so one byte at 0x1100 becomes the page 0x1100-0x11FF at offset 0x100
    // in block 0x1000.
    const std::vector<FlashBlock> blocks = UniformBlocks(0x1000, 4, 0x1000);
    const Case cases[] = {
        {"one byte at a page boundary", {{0x1100, 1}}, 0x400, {{0x1000, 0x100, 0x100, 1, 0x1000}}},
        {"two records in one page with a hole",
         {{0x1010, 4}, {0x1020, 4}},
         0x400,
         {{0x1000, 0, 0x100, 1, 0x1000}}},
        {"a record across a block border",
         {{0x1FF0, 0x20}},
         0x400,
         {{0x1000, 0xF00, 0x100, 1, 0x1000}, {0x2000, 0, 0x100, 1, 0x1000}}},
        {"a record longer than the buffer",
         {{0x1000, 0x900}},
         0x400,
         {{0x1000, 0, 0x400, 1, 0x1000}, {0x1000, 0x400, 0x400, 0, 0}, {0x1000, 0x800, 0x100, 0, 0}}},
        {"a buffer that is no whole number of pages",
         {{0x1000, 0x180}},
         0x1FF,
         {{0x1000, 0, 0x100, 1, 0x1000}, {0x1000, 0x100, 0x100, 0, 0}}},
        {"records far apart in one block",
         {{0x1000, 1}, {0x1800, 1}},
         0x400,
         {{0x1000, 0, 0x100, 1, 0x1000}, {0x1000, 0x800, 0x100, 0, 0}}},
        // Records that go back are planned in ascending address: they share windows as records
        // in order do, and a block is erased once.
        {"records going backwards",
         {{0x2100, 1}, {0x1200, 1}, {0x1100, 1}},
         0x400,
         {{0x1000, 0x100, 0x200, 1, 0x1000}, {0x2000, 0x100, 0x100, 1, 0x1000}}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        FlashPacketList packets;
        // The third argument is the first block's start, as ReplayedPlanFinding passes it, and the
        // fourth is the page size. A 0x900-byte record with a 0x400 buffer is cut into 0x400,
        // 0x400 and 0x100, the tail rounded up to a page; a 0x1FF buffer holds only one whole
        // page.
        BuildPackets(test.records.Records(), blocks, 0x1000, 0x100, 0xEE, test.bufferSize, packets);
        ExpectShapes(packets, test.packets);
    }
}

TEST(FlashPackets, PacketsHoldTheRecordsBytesAndTheFillerElsewhere)
{
    const PlannerRecords records{{0x1010, 4}, {0x1020, 2}};
    FlashPacketList packets;
    // One page holds both records: 0x10-0x13 get 1 2 3 4 and 0x20-0x21 get record 1's 2 3. Every
    // other byte of the 0x100, the hole at 0x18 included, is the filler 0xEE.
    BuildPackets(records.Records(), UniformBlocks(0x1000, 1, 0x1000), 0x1000, 0x100, 0xEE, 0x400, packets);
    ASSERT_EQ(packets.size(), 1u);
    const std::vector<uint8_t>& bytes = packets.front().bytes;
    EXPECT_EQ(bytes[0x0F], 0xEE);
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 0x10, bytes.begin() + 0x14)),
              (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(bytes[0x18], 0xEE);
    EXPECT_EQ(bytes[0x20], 2);
    EXPECT_EQ(bytes[0x21], 3);
    EXPECT_EQ(bytes[0xFF], 0xEE);
}

TEST(FlashPackets, ARecordOutsideTheFlashIsRefusedAndNothingIsPlanned)
{
    std::vector<FlashBlock> withGap = UniformBlocks(0x1000, 1, 0x1000);
    // The block flagged true at 0x2000 is a gap: an address inside it is refused with kGapAt, and
    // one outside every block with kNoBlockAt.
    withGap.push_back({true, 0x2000, 0x1000});
    struct Case
    {
        const char* name;
        std::vector<FlashBlock> blocks;
        uint32_t address;
        uint32_t id;
    };
    const Case cases[] = {
        {"in a gap", withGap, 0x2004, DkFlashText::kGapAt},
        {"beyond every block", withGap, 0x3000, DkFlashText::kNoBlockAt},
        {"below every block", withGap, 0x0FFF, DkFlashText::kNoBlockAt},
        {"a device without blocks", {}, 0x1000, DkFlashText::kNoBlockAt},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        const PlannerRecords records{{test.address, 4}};
        FlashPacketList packets;
        try
        {
            BuildPackets(records.Records(), test.blocks, 0x1000, 0x100, 0xFF, 0x400, packets);
            ADD_FAILURE() << "planned";
        }
        catch (const DkFlash::Error& error)
        {
            EXPECT_EQ(error.code, -1);
            // The text is the message of the case's id with the address in uppercase hex and no
            // prefix, for example 2004 or FFF.
            EXPECT_EQ(error.text, (ResFormat(test.id) % (boost::format("%X") % test.address).str()).Str());
        }
        // A refused record leaves the packet list empty.
        EXPECT_TRUE(packets.empty());
    }
    FlashPacketList packets;
    // A record inside the first block is still refused when the 0x80 buffer cannot hold one 0x100
    // page.
    EXPECT_THROW(
        BuildPackets(PlannerRecords{{0x1000, 4}}.Records(), withGap, 0x1000, 0x100, 0xFF, 0x80, packets),
        DkFlash::Error);
}

TEST(FlashTransactions, ContiguousPacketsJoinWhileTheyFitTheBuffer)
{
    const std::vector<FlashBlock> blocks = UniformBlocks(0x1000, 4, 0x400);
    // 0x1000-0x17FF across a block border, a hole, then 0x1A00.
    const PlannerRecords records{{0x1000, 0x800}, {0x1A00, 0x10}};
    // With blocks of 0x400 and a 0x400 buffer, the packets start at 0x1000 and 0x1400, one per
    // block, and at 0x1A00 in block 0x1800.
    FlashPacketList packets;
    BuildPackets(records.Records(), blocks, 0x1000, 0x100, 0xFF, 0x400, packets);
    ASSERT_EQ(packets.size(), 3u);

    std::vector<FlashTransaction> joined;
    // With room for 0x800, the first two packets join because they are contiguous and 0x800
    // together; 0x1A00 starts a new transaction because 0x1800-0x19FF lies in between.
    AggregateTransactions(packets, 0x800, joined);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].Address(), 0x1000u);
    EXPECT_EQ(joined[0].length, 0x800u);
    EXPECT_EQ(joined[0].packets.size(), 2u);
    ASSERT_EQ(joined[0].eraseList.size(), 2u);
    EXPECT_EQ(joined[0].eraseList[1].address, 0x1400u);
    EXPECT_EQ(joined[1].Address(), 0x1A00u);
    ASSERT_EQ(joined[1].eraseList.size(), 1u);
    EXPECT_EQ(joined[1].eraseList[0].address, 0x1800u);
    EXPECT_FALSE(joined[1].IsEraseOnly());
    EXPECT_EQ(joined[0].Bytes().size(), 0x800u);
    // ByteAt gives the byte at an address inside the transaction, here record byte 0x401 at
    // 0x1401, and the given default for an address outside it.
    EXPECT_EQ(joined[0].ByteAt(0x1401, 0), records.Records()[0].bytes[0x401]);
    EXPECT_EQ(joined[0].ByteAt(0x1A00, 0x5A), 0x5A);

    std::vector<FlashTransaction> bounded;
    // A buffer of 0x400 fits only one packet, so nothing joins.
    AggregateTransactions(packets, 0x400, bounded);
    EXPECT_EQ(bounded.size(), 3u);

    std::vector<FlashTransaction> single;
    // There is one transaction per packet, and each erases only the block its packet starts.
    SingleTransactions(packets, single);
    ASSERT_EQ(single.size(), 3u);
    EXPECT_EQ(single[1].eraseList.size(), 1u);
    EXPECT_EQ(single[2].Address(), 0x1A00u);
}

TEST(FlashTransactions, EraseOnlyTransactionsListAsManyBlocksAsFitTheBuffer)
{
    // Five blocks of 0x100 with a gap entry inserted at index 2; the gap is never listed, so the
    // five real blocks are spread over the transactions.
    std::vector<FlashBlock> blocks = UniformBlocks(0x0, 5, 0x100);
    blocks.insert(blocks.begin() + 2, FlashBlock{true, 0x200, 0x100});
    struct Case
    {
        uint32_t bufferSize;
        std::vector<size_t> counts;
    };
    // Each listed block takes 8 bytes of buffer: 16 bytes give 2, 2, 1; 8 give one each; 24 give 3
    // then 2; 1024 take all five.
    const Case cases[] = {{16, {2, 2, 1}}, {8, {1, 1, 1, 1, 1}}, {24, {3, 2}}, {1024, {5}}};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.bufferSize);
        std::vector<FlashTransaction> transactions;
        EraseTransactions(blocks, 0, test.bufferSize, transactions);
        std::vector<size_t> counts;
        for (const FlashTransaction& transaction : transactions)
        {
            EXPECT_TRUE(transaction.IsEraseOnly());
            counts.push_back(transaction.eraseList.size());
        }
        EXPECT_EQ(counts, test.counts);
    }
    std::vector<FlashTransaction> transactions;
    EraseTransactions(blocks, 0, 16, transactions);
    // Each entry is the address and then the size as little-endian 32-bit words: blocks 0 and
    // 0x100, both 0x100 long.
    EXPECT_EQ(transactions[0].EraseListBytes(),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}));
}

TEST(FlashTransactions, TheConsistencyCheckTracesRunsOfDifferingBytes)
{
    ZEL_IN_OWN_PROCESS();
    FlashTempFolder folder;
    UxIndexedArgVarExpander::Set("flashtest", "PROJ_DIR", folder.Path().string());
    const PlannerRecords records{{0x1000, 8}};
    FlashPacketList packets;
    BuildPackets(records.Records(), UniformBlocks(0x1000, 1, 0x1000), 0x1000, 0x100, 0xFF, 0x400, packets);
    std::vector<uint8_t>& bytes = packets.front().bytes;
    // Record bytes 2, 3 and 6 (values 3, 4 and 7) and the filler byte at 0xFF are zeroed. The
    // check then reports 0x1002-0x1003 as one run shown by its first byte, and 0x1006 and 0x10ff
    // as single bytes.
    bytes[2] = bytes[3] = bytes[6] = 0;
    bytes[0xFF] = 0;
    std::vector<FlashTransaction> transactions;
    SingleTransactions(packets, transactions);

    // This check runs before the trace is on, so it writes nothing into the file read below.
    CheckTransactions(records.Records(), transactions, 0xFF);
    SetFlashTraceOn(true);
    OpenFlashTrace(5);
    CheckTransactions(records.Records(), transactions, 0xFF);
    CloseFlashTrace();
    const std::string text = FlashFileText((folder.Path() / "flash5.trace").string());
    // PROJ_DIR is removed by hand because this test has no fixture to do it.
    UxIndexedArgVarExpander::Remove("flashtest", "PROJ_DIR");
    const std::string expected =
        "  Internal consistency checks failed:\n"
        "  Transaction[0] @ 0x1002 - 0x1003 mismatch: 0x03... (file) != 0x00... (buf)!\n"
        "  Transaction[0] @ 0x1006 mismatch: 0x07 (file) != 0x00 (buf)!\n"
        "  Transaction[0] @ 0x10ff mismatch: 0xff (file) != 0x00 (buf)!\n"
        "Flash loading pass finished\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
}

// A plan replayed on a byte-level model of flash, against the bytes the records give when a later
// record is written over an earlier one: every byte the plan writes is erased once before and
// written once, holds the records' byte or, where no record has one, the filler; every record
// byte is written. Empty when it all holds, else the first finding.
std::string ReplayedPlanFinding(const std::vector<FlashRecord>& records,
                                const std::vector<FlashBlock>& blocks, uint32_t pageSize, uint8_t filler,
                                uint32_t bufferSize, bool aggregate)
{
    FlashPacketList packets;
    std::vector<FlashTransaction> transactions;
    // The plan is replayed in order: each transaction erases its blocks, then writes its packets
    // back to back, starting at its address.
    BuildPackets(records, blocks, blocks.front().start, pageSize, filler, bufferSize, packets);
    if (aggregate)
        AggregateTransactions(packets, bufferSize, transactions);
    else
        SingleTransactions(packets, transactions);
    FlashMemoryModel flash;
    for (const FlashTransaction& transaction : transactions)
    {
        for (const FlashEraseBlock& block : transaction.eraseList)
            flash.Erase(block.address, block.size);
        uint32_t address = transaction.Address();
        for (const FlashPacket* packet : transaction.packets)
        {
            flash.Write(address, packet->bytes.data(), packet->length);
            address += packet->length;
        }
    }
    // Later records overwrite earlier ones in this map, so it holds the byte that should win at
    // each address.
    std::map<uint32_t, uint8_t> expected;
    for (const FlashRecord& record : records)
        for (uint32_t i = 0; i < record.size; ++i)
            expected[record.address + i] = record.bytes[i];
    const auto hex = [](uint32_t value)
    {
        std::ostringstream text;
        text << "0x" << std::hex << value;
        return text.str();
    };
    for (const auto& [start, page] : flash.Pages())
        for (uint32_t i = 0; i < FlashMemoryModel::kPageSize; ++i)
        {
            const FlashMemoryModel::Cell& cell = page->cells[i];
            // Cells that were erased but never written are not checked.
            if (cell.writes == 0)
                continue;
            const uint32_t address = start + i;
            // Each written cell must have been erased exactly once and written exactly once.
            if (cell.writes != 1 || cell.erases != 1)
                return hex(address) + " written " + std::to_string(cell.writes) + " time(s), erased " +
                       std::to_string(cell.erases);
            const auto byte = expected.find(address);
            const uint8_t want = byte == expected.end() ? filler : byte->second;
            if (cell.value != want)
                return hex(address) + " holds " + hex(cell.value) + ", not " + hex(want);
        }
    // Every record byte must end up written; a byte that no packet covers is found only here.
    for (const auto& [address, byte] : expected)
        if (flash.Lookup(address).writes != 1)
            return hex(address) + " of a record never written";
    return {};
}

// Records that go back or overlap (not from a linker's image, but from any simple-code file) are
// sorted and merged before planning, a later record winning where they overlap: no page is
// written twice (the controller refuses to program a word that was not erased; real flash would
// keep the AND of both writes).
TEST(FlashPackets, RecordsThatGoBackOrOverlapAreMergedSoNoPageIsWrittenTwice)
{
    {
        SCOPED_TRACE("a record inside an earlier one, on pages of 100 bytes");
        // 0xC9 is 201, so the first record covers 201-1724, and the second, 825-864, lies wholly
        // inside it within the page 800-899.
        const PlannerRecords records{{0xC9, 1524}, {0x339, 40}};
        for (const bool aggregate : {false, true})
            EXPECT_EQ(
                ReplayedPlanFinding(records.Records(), UniformBlocks(0, 20, 100), 100, 0xFF, 400, aggregate),
                "");
    }
    {
        SCOPED_TRACE("records backwards, in one page and across blocks");
        const PlannerRecords records{{0x900, 0x20}, {0x100, 0x10}, {0x108, 0x4}, {0x10, 0x300}};
        EXPECT_EQ(
            ReplayedPlanFinding(records.Records(), UniformBlocks(0, 4, 0x400), 0x100, 0xAA, 0x200, true), "");
    }
    // Random records on random devices: whatever their order and overlaps.
    std::mt19937 random(75);
    const auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
    for (int round = 0; round < 300; ++round)
    {
        // Page sizes include 1 and 100, so sizes that are not powers of two are planned too.
        const uint32_t pageSize = std::vector<uint32_t>{1, 4, 16, 64, 100, 256}[below(6)];
        const uint32_t pages = 8 + below(40);
        std::vector<FlashBlock> blocks;
        for (uint32_t page = 0; page < pages;)
        {
            // Blocks are 1 to 8 pages long, and the last one is cut so the blocks cover exactly
            // pages pages from 0x1000.
            const uint32_t count = std::min(pages - page, 1 + below(8));
            blocks.push_back({false, 0x1000 + page * pageSize, count * pageSize});
            page += count;
        }
        const uint32_t size = pages * pageSize;
        std::vector<std::vector<uint8_t>> storage;
        std::vector<FlashRecord> records;
        for (uint32_t n = 1 + below(6); n > 0; --n)
        {
            const uint32_t offset = below(size);
            // A record starts anywhere on the device, ends inside it and is at most three pages
            // and ten bytes long, so records span pages and blocks and overlap at random.
            std::vector<uint8_t> bytes(1 + below(std::min<uint32_t>(size - offset, 3 * pageSize + 10)));
            for (uint8_t& byte : bytes)
                byte = static_cast<uint8_t>(random());
            records.push_back({1, 0, 0x1000 + offset, static_cast<uint32_t>(bytes.size()), nullptr, 0});
            storage.push_back(std::move(bytes));
        }
        // Pointers are set only once all records exist, each into its own storage entry.
        for (size_t i = 0; i < records.size(); ++i)
            records[i].bytes = storage[i].data();
        // The buffer is 1 to 6 whole pages.
        const uint32_t buffer = pageSize * (1 + below(6));
        const bool aggregate = below(2) == 1;
        const std::string finding = ReplayedPlanFinding(records, blocks, pageSize, 0xBB, buffer, aggregate);
        ASSERT_EQ(finding, "") << "round " << round << ": page " << pageSize << ", buffer " << buffer
                               << (aggregate ? ", aggregated" : "");
    }
}

} // namespace
