#include "disasm/DbuInstrInfo.h"

#include "disasm/DbuInstrInfoServices.h"

#include <algorithm>
#include <atomic>
#include <mutex>

struct DbuInstrInfo::TextCache
{
    struct Entry
    {
        uint32_t sourceLines = 0;
        std::vector<std::string> lines;
    };
    // Read by the block fill under the blocks' lock and by the texts under theirs.
    std::atomic<int32_t> zone{-1};
    // The trace stores build their lines on their workers while windows read rows: the cache
    // and its shortcut are shared. An entry never changes once built, and whoever it is handed
    // to holds it, so its lines stay readable after the lock is gone.
    std::mutex mutex;
    std::map<uint32_t, std::shared_ptr<const Entry>> entries;
    uint32_t lastAddress = 0;
    std::shared_ptr<const Entry> last;
    uint16_t options[4] = {4, 0, 1, 0};
};

namespace
{

constexpr uint64_t kBlockSize = 1024;
constexpr uint64_t kAddressSpaceEnd = uint64_t{1} << 32;

void AppendSplit(const std::string& text, std::vector<std::string>& lines)
{
    size_t start = 0;
    while (true)
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

class DbuInstrInfoGen final : public DbuInstrInfo
{
public:
    void GetBlock(uint32_t address, InstrClassCache& view) override
    {
        std::lock_guard lock(mutex_);
        EnsureZone();
        auto found = blocks_.upper_bound(address);
        if (found == blocks_.end() || found->second->start > address)
            found = Build(address, found);
        last_ = found->second.get();
        // The view keeps its block: a Clear meanwhile leaves what the view reads alive.
        view.pin = found->second;
        view.slots = last_->slots.data();
        view.targets = last_->targets.data();
        view.start = static_cast<uint32_t>(last_->start);
        view.end = static_cast<uint32_t>(last_->end);
    }

    uint32_t GetInfo(uint32_t address, uint32_t) override
    {
        std::lock_guard lock(mutex_);
        const auto found = blocks_.upper_bound(address);
        if (found == blocks_.end() || found->second->start > address)
            return DbuInstrWord::OutsideEveryBlock;
        Block& block = *found->second;
        const size_t offset = address - block.start;
        DbuKernelInstruction instruction;
        if (Ask(address, instruction) == 0)
            Store(block, offset, address, instruction);
        return block.slots[offset];
    }

    void Clear() override
    {
        std::lock_guard lock(mutex_);
        blocks_.clear();
        last_ = nullptr;
    }

private:
    struct Block
    {
        uint64_t start = 0;
        uint64_t end = 0;
        // Both sized when the block is built and never resized: views point into them.
        std::vector<uint32_t> slots;
        std::vector<uint32_t> targets; // two words per address
    };
    using Blocks = std::map<uint64_t, std::shared_ptr<Block>>; // by end address

    int16_t Ask(uint64_t address, DbuKernelInstruction& instruction)
    {
        DbuInstrInfoServices* services = InstrInfoServices();
        return services ? services->GetInstructionInfo({GetZone(), 0, address}, instruction) : int16_t{-1};
    }

    // Stores the word for the instruction at `address`; answers its length (at least 1).
    uint64_t Store(Block& block, size_t offset, uint64_t address, const DbuKernelInstruction& instruction)
    {
        DbuInstrInfoServices* services = InstrInfoServices();
        const DkLocation location{GetZone(), 0, address};
        // A kernel answer that does not move forward still advances the fill.
        const uint64_t length = instruction.next.address > address
                                    ? std::min<uint64_t>(instruction.next.address - address, 8)
                                    : 1;
        const uint32_t kind = instruction.kind <= 7 ? instruction.kind : 0;
        uint32_t word = static_cast<uint32_t>(length - 1) |
                        (services->GetInstructionClass(location) & 0xF) << 3 | kind << 7;
        if (services->FunctionStartsAt(address))
            word |= DbuInstrWord::FunctionStart;
        if (services->IsExceptionEntryLocation(location))
            word |= DbuInstrWord::ExceptionEntry;
        if (kind >= 1 && kind <= 4)
        {
            // The address's own pair: a refresh overwrites it, so the list never grows and
            // never moves under a consumer's view.
            const size_t pair = 2 * offset;
            block.slots[offset] = static_cast<uint32_t>(pair);
            block.targets[pair] = word;
            block.targets[pair + 1] = static_cast<uint32_t>(instruction.target.address);
        }
        else
            block.slots[offset] = word | DbuInstrWord::Standalone;
        return length;
    }

    Blocks::iterator Build(uint32_t address, Blocks::iterator next)
    {
        uint64_t start = address & ~(kBlockSize - 1);
        if (next != blocks_.begin())
        {
            const Block& previous = *std::prev(next)->second;
            if (previous.end > start)
                start = previous.end;
        }
        uint64_t end = std::min(start + kBlockSize, kAddressSpaceEnd);
        if (next != blocks_.end())
            end = std::min(end, next->second->start);
        Block block;
        block.start = start;
        block.end = end;
        block.slots.assign(end - start, DbuInstrWord::NoInformation);
        block.targets.assign(2 * (end - start), 0);
        Fill(block);
        return blocks_.emplace(end, std::make_shared<Block>(std::move(block))).first;
    }

    void Fill(Block& block)
    {
        const size_t size = block.slots.size();
        for (size_t offset = 0; offset < size;)
        {
            DbuInstrInfoServices* services = InstrInfoServices();
            DbuKernelInstruction instruction;
            if (!services || Ask(block.start + offset, instruction) != 0)
            {
                // An undecodable address must not read as an index into the target list.
                block.slots[offset] = DbuInstrWord::OutsideEveryBlock;
                ++offset;
                continue;
            }
            offset += Store(block, offset, block.start + offset, instruction);
        }
    }

    Blocks blocks_;
    Block* last_ = nullptr;
    std::mutex mutex_;
};

} // namespace

DbuInstrInfo::DbuInstrInfo() : text_(std::make_unique<TextCache>()) {}

DbuInstrInfo::~DbuInstrInfo() = default;

void DbuInstrInfo::SetZone(DkZoneId zone)
{
    text_->zone = static_cast<int32_t>(zone);
}

DkZoneId DbuInstrInfo::GetZone() const
{
    return static_cast<DkZoneId>(text_->zone);
}

void DbuInstrInfo::SetDisassemblyOptions(const uint16_t (&options)[4])
{
    std::lock_guard lock(text_->mutex);
    std::copy(std::begin(options), std::end(options), text_->options);
}

DkZoneId DbuInstrInfo::EnsureZone()
{
    if (text_->zone == -1)
        if (DbuInstrInfoServices* services = InstrInfoServices())
        {
            int32_t unset = -1;
            text_->zone.compare_exchange_strong(unset,
                                                static_cast<int32_t>(services->ZoneForAddress(true, 0)));
        }
    return GetZone();
}

void DbuInstrInfo::ForgetProgram()
{
    Clear();
    std::lock_guard lock(text_->mutex);
    text_->entries.clear();
    text_->last.reset();
}

void DbuInstrInfo::GetText(uint32_t address, DbuInstrText& out)
{
    std::lock_guard lock(text_->mutex);
    if (!text_->last || text_->lastAddress != address)
    {
        auto found = text_->entries.find(address);
        if (found == text_->entries.end())
        {
            EnsureZone();
            auto entry = std::make_shared<TextCache::Entry>();
            const DkLocation location{GetZone(), 0, address};
            DbuInstrInfoServices* services = InstrInfoServices();
            std::string text;
            if (services && services->StatementTextAt(location, text))
            {
                AppendSplit(text, entry->lines);
                entry->sourceLines = static_cast<uint32_t>(entry->lines.size());
            }
            std::string disassembly;
            if (services && services->Disassemble(location, text_->options, disassembly) == 0)
                AppendSplit(disassembly, entry->lines);
            else
                entry->lines.push_back(services ? services->LocationText(location) : std::string());
            found = text_->entries.emplace(address, std::move(entry)).first;
        }
        text_->last = found->second;
        text_->lastAddress = address;
    }
    out.sourceLines = text_->last->sourceLines;
    out.disassemblyLines = static_cast<uint32_t>(text_->last->lines.size()) - text_->last->sourceLines;
    out.lines = &text_->last->lines;
    out.pin = text_->last;
}

DbuInstrInfo& GetInstrInfo()
{
    static DbuInstrInfoGen info;
    return info;
}

int16_t ClassifyInstructionAt(const DkLocation& location, int& out)
{
    DbuInstrInfoServices* services = InstrInfoServices();
    if (!services)
        return -1;
    DbuKernelInstruction instruction;
    const int16_t status = services->GetInstructionInfo(location, instruction);
    if (status != 0 || instruction.kind > 7)
        return status;
    if (instruction.kind >= 3 && instruction.kind <= 5)
        out = 0;
    else if (instruction.kind == 6)
        out = 1;
    else
        out = 2;
    return status;
}
