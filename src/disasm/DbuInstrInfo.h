#pragma once
// Per-address instruction information for trace: a text cache (source and disassembly lines
// per instruction, for the trace list windows) and an information cache of one 32-bit word per
// address, built 1024 addresses at a time, for the call-stack and profiling consumers.
//
// Information word: bits 0-2 length minus 1; 3-6 the kernel's code class; 7-9 the instruction
// kind (3 to 5 calls, 6 a return, 1 to 4 with a target); 29 a profiled function starts here;
// 30 an exception entry; 31 the word stands by itself. A slot without bit 31 indexes the
// block's target list, where the word and the target's low 32 bits follow each other.
//
// A view's pointers stay valid, and show the newest words, as long as the view holds its block
// (a Clear only forgets the blocks; a view that still holds one keeps it alive): a
// block's slots and target list are allocated once, when the block is built, with room for
// one pair per address, and the pair of an address always sits at twice its offset. A refresh
// rewrites the slot and that pair in place; nothing moves.
#include "abi/DkLocation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DbuInstrWord
{
constexpr uint32_t NoInformation = 0x10000000; // a slot not filled (yet)
constexpr uint32_t FunctionStart = 0x20000000;
constexpr uint32_t ExceptionEntry = 0x40000000;
constexpr uint32_t Standalone = 0x80000000;
constexpr uint32_t OutsideEveryBlock = 0x80000381; // no target, kind 7, class 0, length 2
} // namespace DbuInstrWord

class DbuInstrInfo;

// A consumer's view of one block: where its slots and its target list are and which
// addresses it covers. A fresh view covers nothing, so that the first lookup asks for a block.
struct InstrClassCache
{
    explicit InstrClassCache(DbuInstrInfo* owner) : owner(owner) {}
    void SetOwner(DbuInstrInfo* newOwner) { owner = newOwner; }

    DbuInstrInfo* owner = nullptr;
    // Keeps the block the view describes alive, also across a Clear.
    std::shared_ptr<const void> pin;
    const uint32_t* slots = nullptr;
    const uint32_t* targets = nullptr;
    uint32_t start = 0xFFFFFFFF;
    uint32_t end = 0;
};

struct DbuInstrText
{
    uint32_t sourceLines = 0;
    uint32_t disassemblyLines = 0;
    const std::vector<std::string>* lines = nullptr; // source lines first
    // Keeps the lines alive, also across a ForgetProgram.
    std::shared_ptr<const void> pin;
};

class DbuInstrInfo
{
public:
    DbuInstrInfo();
    virtual ~DbuInstrInfo();

    // Finds or builds the block holding the address and describes it in the view.
    virtual void GetBlock(uint32_t address, InstrClassCache& view) = 0;
    // Refreshes the slot of an address inside an existing block (and its pair of the target
    // list) and answers it; OutsideEveryBlock when no block holds it.
    virtual uint32_t GetInfo(uint32_t address, uint32_t ignored) = 0;
    // Drops every block (text entries stay).
    virtual void Clear() = 0;
    // Another program is in the target: every block and every text entry goes, to be built
    // anew from it at the next request. What views and texts hold stays readable.
    void ForgetProgram();

    void SetZone(DkZoneId zone);
    DkZoneId GetZone() const;
    void SetDisassemblyOptions(const uint16_t (&options)[4]);
    // The text entry of an instruction address, built on first request and kept until the
    // program is forgotten. Callable from any thread; the lines stay valid while `out` holds
    // them.
    void GetText(uint32_t address, DbuInstrText& out);

protected:
    // A zone id of -1 becomes the kernel's zone for address 0.
    DkZoneId EnsureZone();

private:
    struct TextCache;
    std::unique_ptr<TextCache> text_;
};

// The process-wide information, built on first use.
DbuInstrInfo& GetInstrInfo();

// Call (0), return (1) or other (2) for the instruction at a location; the kernel's status,
// `out` untouched on failure.
int16_t ClassifyInstructionAt(const DkLocation& location, int& out);
