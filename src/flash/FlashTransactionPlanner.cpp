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

// The packets of one pass, cut from the records a window of the buffer's size at a time.
class FlashPacketCutter
{
public:
    FlashPacketCutter(const std::vector<FlashBlock>& blocks, uint32_t flashBase, uint32_t pageSize,
                      uint8_t filler, uint32_t bufferSize, FlashPacketList& packets)
        : blocks_(blocks), flashBase_(flashBase), pageSize_(pageSize), filler_(filler),
          bufferSize_(bufferSize), packets_(packets), staging_(bufferSize, filler),
          blockHasPacket_(blocks.size(), false)
    {
    }

    void Take(const FlashRecord& record)
    {
        uint64_t at = record.address;
        uint32_t consumed = 0;
        uint32_t remaining = record.size;
        // A record below the open window starts a window of its own, so that no offset into the
        // window is ever negative.
        if (windowOpen_ && at < windowStart_)
            CloseWindow();
        while (remaining > 0)
        {
            if (!windowOpen_)
                OpenWindow(static_cast<uint32_t>(at));
            const int64_t roomInWindow =
                static_cast<int64_t>(windowStart_) + bufferSize_ - static_cast<int64_t>(at);
            const FlashBlock& block = blocks_[blockIndex_];
            const int64_t roomInBlock =
                static_cast<int64_t>(block.start) + block.size - static_cast<int64_t>(at);
            if (roomInWindow <= 0 || roomInBlock <= 0)
            {
                CloseWindow();
                continue;
            }
            const uint32_t count =
                static_cast<uint32_t>(std::min<int64_t>({roomInWindow, roomInBlock, int64_t{remaining}}));
            std::copy_n(record.bytes + consumed, count,
                        staging_.begin() + static_cast<ptrdiff_t>(at - windowStart_));
            consumed += count;
            remaining -= count;
            at += count;
            // Records that go back inside the window never cut off what an earlier one filled.
            fillLevel_ = std::max<uint64_t>(fillLevel_, at - windowStart_);
        }
    }

    void Finish()
    {
        if (windowOpen_)
            CloseWindow();
    }

private:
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
        const auto end = staging_.begin() + packet.length;
        packet.bytes.assign(staging_.begin(), end);
        std::fill(staging_.begin(), end, filler_);
        packets_.push_back(std::move(packet));
        windowOpen_ = false;
    }

    const std::vector<FlashBlock>& blocks_;
    uint32_t flashBase_;
    uint32_t pageSize_;
    uint8_t filler_;
    uint32_t bufferSize_;
    FlashPacketList& packets_;
    std::vector<uint8_t> staging_;
    std::vector<bool> blockHasPacket_;
    bool windowOpen_ = false;
    uint32_t windowStart_ = 0;
    uint64_t fillLevel_ = 0;
    size_t blockIndex_ = 0;
};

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

void BuildPackets(const std::vector<FlashRecord>& records, const std::vector<FlashBlock>& blocks,
                  uint32_t flashBase, uint32_t pageSize, uint8_t filler, uint32_t bufferSize,
                  FlashPacketList& packets)
{
    if (pageSize == 0 || bufferSize < pageSize)
        throw DkFlash::Error{-1, (ResFormat(DkFlashText::kBufferBelowPage) % bufferSize % pageSize).Str()};
    FlashPacketCutter cutter(blocks, flashBase, pageSize, filler, bufferSize - bufferSize % pageSize,
                             packets);
    for (const FlashRecord& record : records)
        cutter.Take(record);
    cutter.Finish();
}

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
