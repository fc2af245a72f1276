#pragma once
// The plan of a pass: the records cut into packets (page-aligned pieces inside one flash block,
// padded with the filler, no longer than the loader's buffer), and the packets grouped into
// transactions, each of which the loader handles with one call, or two when blocks must be
// erased first.
#include "flash/FlashDevice.h"
#include "flash/FlashRecord.h"

#include <cstdint>
#include <list>
#include <vector>

struct FlashPacket
{
    uint8_t firstInBlock = 0;
    uint32_t blockAddress = 0;
    uint32_t blockSize = 0; // of the block when first in it, else 0
    uint32_t offset = 0;    // packet start minus block address
    uint32_t length = 0;    // a multiple of the page size
    std::vector<uint8_t> bytes;
};

struct FlashEraseBlock
{
    uint32_t address = 0;
    uint32_t size = 0;
};

struct FlashTransaction
{
    std::vector<FlashEraseBlock> eraseList;
    std::vector<const FlashPacket*> packets;
    uint32_t blockAddress = 0;
    uint32_t offset = 0;
    uint32_t length = 0;

    uint32_t Address() const { return blockAddress + offset; }
    bool HasBlocksToErase() const { return !eraseList.empty(); }
    bool IsEraseOnly() const { return !eraseList.empty() && packets.empty(); }
    // The packets' bytes one after another.
    std::vector<uint8_t> Bytes() const;
    // Per block its address and size, each four bytes, least significant first.
    std::vector<uint8_t> EraseListBytes() const;
    // The byte of the packet that covers the address, else `otherwise`.
    uint8_t ByteAt(uint32_t address, uint8_t otherwise) const;
};

using FlashPacketList = std::list<FlashPacket>;

// The records of a pass as the planner takes them: in ascending address, none overlapping, so that
// no page is written twice. Where records overlap, a later record's bytes win, as they do in an
// image of simple code; the merged records' bytes are kept in `merged`. Records already in that
// order come back as they are.
std::vector<FlashRecord> OrderFlashRecords(const std::vector<FlashRecord>& records,
                                           std::vector<std::vector<uint8_t>>& merged);

// Appends the packets of the records, ordered as OrderFlashRecords orders them. A record that starts in no
// block is a DkFlash::Error (21609), one that starts in a gap too (21650).
void BuildPackets(const std::vector<FlashRecord>& records, const std::vector<FlashBlock>& blocks,
                  uint32_t flashBase, uint32_t pageSize, uint8_t filler, uint32_t bufferSize,
                  FlashPacketList& packets);
// Joins address-contiguous packets while their total fits the buffer.
void AggregateTransactions(const FlashPacketList& packets, uint32_t bufferSize,
                           std::vector<FlashTransaction>& transactions);
// One transaction per packet.
void SingleTransactions(const FlashPacketList& packets, std::vector<FlashTransaction>& transactions);
// Erase-only transactions, as many blocks in each as fit the buffer at eight bytes a block.
void EraseTransactions(const std::vector<FlashBlock>& blocks, uint32_t flashBase, uint32_t bufferSize,
                       std::vector<FlashTransaction>& transactions);
// With tracing on: compares each transaction's bytes with the records' and writes the runs that
// differ to the trace.
void CheckTransactions(const std::vector<FlashRecord>& records,
                       const std::vector<FlashTransaction>& transactions, uint8_t filler);
