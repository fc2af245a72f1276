#pragma once
// Board files (root "flash_board": the passes), device files (root "flash_device", ".flash":
// one flash device) and the block texts of their layouts. Every failure is a DkFlash::Error
// with code -1. Paths named in a file have their argument variables expanded and backslashes
// taken as separators; a relative one is taken from the folder of the file that names it. They
// are data: nothing here runs or opens them but as the description files they are.
#include "flash/FlashDevice.h"

#include <cstdint>
#include <string>
#include <vector>

// Appends the board's passes, one empty layout per pass and its ignore ranges; a failure leaves
// the passes read before it appended.
void ReadBoardFile(const std::string& path, std::vector<FlashPass>& passes,
                   std::vector<IgnoreRange>& ignoreRanges, std::vector<FlashPassLayout>& layouts);

// Fills the device and the layout's flash base, page size and entries.
void ReadDeviceFile(const std::string& path, FlashDevice& device, FlashPassLayout& layout);

// More flash blocks (erase units) than any flash has, in one device: one for every 4 KiB of the
// 32-bit address space. The blocks are kept one by one, so a count a layout gives must be refused
// before they are made.
constexpr uint64_t kMostFlashBlocks = uint64_t{1} << 20;

// What a block text gave, or why it gave nothing.
enum class FlashBlockText
{
    Taken,
    // Not the two numbers, or a size of 0.
    Unreadable,
    // The blocks would run past the end of the 32-bit address space.
    PastAddressSpace,
    // The device's blocks would be more than kMostFlashBlocks.
    TooManyBlocks,
};

// A block text "COUNT SIZE" (count decimal, size hexadecimal with or without "0x") from
// `address`: count blocks of size bytes, or a gap of size bytes for count 0, appended to the
// blocks and one entry to the layout, and the address after them in `next`. Nothing is appended
// when the text is refused. The addresses are wider than the address space: a layout that ends
// at its very end leaves 2^32 there, where any further item is refused rather than laid at 0.
FlashBlockText ParseBlockText(uint64_t address, const std::string& text, std::vector<FlashBlock>& blocks,
                              std::vector<FlashLayoutEntry>& layout, uint64_t& next);

// Why a block text (or a gap) was refused, as the messages say it after the item: empty for an
// unreadable text, whose item alone says what is wrong.
std::string FlashBlockTextCause(FlashBlockText verdict, uint64_t address);

// The passes of one board file. Loading replaces what an earlier load read, and only when the
// whole file was read: a failed load leaves the board as it was.
class FlashBoard
{
public:
    void Load(const std::string& path);

    const std::vector<FlashPass>& Passes() const { return passes_; }
    const std::vector<FlashPassLayout>& Layouts() const { return layouts_; }
    const std::vector<IgnoreRange>& IgnoreRanges() const { return ignoreRanges_; }

private:
    std::vector<FlashPass> passes_;
    std::vector<FlashPassLayout> layouts_;
    std::vector<IgnoreRange> ignoreRanges_;
};

// A path as a description file names it: argument variables expanded (false when one does not
// expand), backslashes made separators, relative ones taken from `folder`.
bool ResolveFlashFilePath(std::string& path, const std::string& folder);

// The text's pieces between line feeds, trimmed of blanks and tabs, empty ones dropped.
std::vector<std::string> SplitFlashArguments(const std::string& text);
