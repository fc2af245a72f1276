/*
 * Models the trace capture buffer of a scripted ETM source. Runs queued through
 * JLinkSim_QueueEtmRun wait until a stop command ends a running capture, and that stop lands the
 * oldest queued run in the buffer. The buffer never holds more than capacity_ samples: the oldest
 * samples are dropped and the region offsets shift down with them. Control answers the numbered
 * commands through the first words of the caller's record, and Read copies samples out by index.
 * The free functions install, feed and inspect the model under the global state's mutex.
 */
#include "jlink/JLinkSimEtm.h"

#include "jlink/JLinkSimState.h"

#include <algorithm>
#include <cstring>

namespace
{
using Lock = std::lock_guard<std::mutex>;

// Put writes and Get reads the first 32-bit word of a caller's record; a null record is skipped on
// write and reads as 0.
void Put(void* record, uint32_t value)
{
    if (record)
        std::memcpy(record, &value, sizeof value);
}

uint32_t Get(const void* record)
{
    uint32_t value = 0;
    if (record)
        std::memcpy(&value, record, sizeof value);
    return value;
}
} // namespace

// The capacity starts at the configured maximum until command 18 sets it.
JLinkSimEtmModel::JLinkSimEtmModel(const JLinkSimEtmCapture& config)
    : config_(config), capacity_(config.maximumCapacity)
{
}

int JLinkSimEtmModel::Control(uint32_t command, void* record)
{
    switch (command)
    {
    case 0:
        capturing_ = true;
        return 0;
    // A queued run lands only when a capture was running, so a second stop in a row lands nothing.
    case 1:
        if (capturing_)
            Land();
        capturing_ = false;
        return 0;
    case 2:
        buffer_.clear();
        regions_.clear();
        return 0;
    case 16:
        Put(record, static_cast<uint32_t>(buffer_.size()));
        return 0;
    // The requested capacity is clamped to the configured range and written back to the caller,
    // and the buffer and regions are emptied.
    case 18:
        capacity_ = std::clamp(Get(record), config_.minimumCapacity, config_.maximumCapacity);
        Put(record, capacity_);
        buffer_.clear();
        regions_.clear();
        return 0;
    case 19:
        Put(record, config_.minimumCapacity);
        return 0;
    case 20:
        Put(record, config_.maximumCapacity);
        return 0;
    case 32:
        format_ = Get(record);
        return 0;
    case 48:
        Put(record, static_cast<uint32_t>(regions_.size()));
        return 0;
    // The record is eight words: word 0 must be 32, its size in bytes, and word 1 picks a region
    // counted from the newest. With regions A, B, C held oldest first, 0 gives C and 2 gives A.
    // Only the newest region's count is raised by the configured overstatement.
    case 50:
    {
        if (!record)
            return -1;
        uint32_t words[8] = {};
        std::memcpy(words, record, sizeof words);
        if (words[0] != 32 || words[1] >= regions_.size())
            return -1;
        const Region& region = regions_[regions_.size() - 1 - words[1]];
        words[2] = region.count + (words[1] == 0 ? config_.newestRegionOverstates : 0);
        words[3] = region.offset;
        words[4] = region.serial;
        words[5] = 0;
        words[6] = 0;
        words[7] = 0;
        std::memcpy(record, words, sizeof words);
        return 0;
    }
    default:
        return -1;
    }
}

// An empty run is still taken from the queue, but it lands nothing and uses no serial.
void JLinkSimEtmModel::Land()
{
    if (runs_.empty())
        return;
    std::vector<JLinkTraceItem> run = std::move(runs_.front());
    runs_.pop_front();
    if (run.empty())
        return;
    // A run that fills the buffer alone keeps only its last capacity_ samples as one region:
    // capacity 100 and a 150-sample run keep samples 50 to 149.
    if (run.size() >= capacity_)
    {
        buffer_.assign(run.end() - capacity_, run.end());
        regions_.assign(1, {0, capacity_, nextSerial_++});
        return;
    }
    // What does not fit pushes the oldest samples out; the older regions move down.
    const size_t overflow =
        buffer_.size() + run.size() > capacity_ ? buffer_.size() + run.size() - capacity_ : 0;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(overflow));
    std::vector<Region> kept;
    for (Region region : regions_)
    {
        const uint32_t end = region.offset + region.count;
        if (end <= overflow)
            continue;
        const uint32_t start = std::max<uint32_t>(region.offset, static_cast<uint32_t>(overflow));
        kept.push_back({start - static_cast<uint32_t>(overflow), end - start, region.serial});
    }
    regions_ = std::move(kept);
    regions_.push_back(
        {static_cast<uint32_t>(buffer_.size()), static_cast<uint32_t>(run.size()), nextSerial_++});
    buffer_.insert(buffer_.end(), run.begin(), run.end());
}

int JLinkSimEtmModel::Read(JLinkTraceItem* items, uint32_t first, uint32_t& count)
{
    const size_t held = buffer_.size();
    size_t from = std::min<size_t>(first, held);
    size_t delivered = std::min<size_t>(count, held - from);
    // A configured stall point caps what one read delivers: 100 held, first 10, count 50 and a
    // stall at 40 deliver 30. A read starting at or past the stall delivers 0.
    if (config_.readStallsAt && *config_.readStallsAt < from + delivered)
        delivered = *config_.readStallsAt > from ? *config_.readStallsAt - from : 0;
    if (items)
        std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(from), delivered, items);
    count = static_cast<uint32_t>(delivered);
    return 0;
}

JLinkSimEtmCaptureStatus JLinkSimEtmModel::Status() const
{
    JLinkSimEtmCaptureStatus status;
    status.capturing = capturing_;
    status.capacity = capacity_;
    status.format = format_;
    // Regions are listed newest first, the same order command 50 indexes them in.
    for (auto region = regions_.rbegin(); region != regions_.rend(); ++region)
        status.regions.push_back({region->offset, region->count, region->serial});
    status.runsQueued = runs_.size();
    return status;
}

void JLinkSim_SetEtmCapture(std::optional<JLinkSimEtmCapture> capture)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    // Installing or removing a capture replaces the whole model, dropping its buffer, regions and
    // queued runs.
    state.etm = capture ? std::make_unique<JLinkSimEtmModel>(*capture) : nullptr;
}

void JLinkSim_QueueEtmRun(const std::vector<JLinkTraceItem>& samples)
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    // Runs queued while no capture is installed are dropped.
    if (state.etm)
        state.etm->QueueRun(samples);
}

JLinkSimEtmCaptureStatus JLinkSim_EtmCaptureStatus()
{
    auto& state = JLinkSimGlobal();
    Lock lock(state.mutex);
    return state.etm ? state.etm->Status() : JLinkSimEtmCaptureStatus{};
}
