/*
 * Builds ETM trace-port samples from chained calls, each appending samples with a pipeline status.
 * The units of an address packet queued by Branch ride one per sample in the packet field of the
 * samples Emit makes, starting with the branch sample itself. Drain sends any leftover units on
 * wait samples before a new packet, a disabled or trigger sample, and the final list.
 */
#include "EtmSampleGenerator.h"

namespace etmtest
{

void EtmSampleGenerator::Emit(uint8_t status, bool sync)
{
    TdEtmSample sample{status, static_cast<uint8_t>(sync ? 1 : 0), 0};
    // A queued unit rides on this sample whatever its status.
    if (!pending_.empty())
    {
        sample.packet = pending_.front();
        pending_.pop_front();
    }
    samples_.push_back(sample);
}

void EtmSampleGenerator::Drain()
{
    while (!pending_.empty())
        Emit(3);
}

EtmSampleGenerator& EtmSampleGenerator::Executed(int count)
{
    for (int i = 0; i < count; ++i)
        Emit(0);
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::NotExecuted(int count)
{
    for (int i = 0; i < count; ++i)
        Emit(2);
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::Wait(int count)
{
    for (int i = 0; i < count; ++i)
        Emit(3);
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::Disabled(int count)
{
    Drain();
    for (int i = 0; i < count; ++i)
        samples_.push_back({7, 0, 0});
    return *this;
}

std::vector<uint8_t> EtmSampleGenerator::PacketUnits(uint32_t target, bool thumb, uint8_t reason,
                                                     int bytes) const
{
    // Bit 0 of the target is replaced by the Thumb flag: 0x8001 with thumb false gives 0x8000.
    const uint32_t bits = (target & ~1u) | (thumb ? 1u : 0u);
    std::vector<uint8_t> addressBytes;
    // Four bytes of seven bits with a continuation bit, then the top four bits.
    for (int index = 0; index < bytes && index < 4; ++index)
    {
        const bool more = index + 1 < bytes;
        // Each byte takes the next seven bits and sets 0x80 if another byte follows: 0x8000 with
        // bytes 5 gives 0x80, 0x80, 0x82, 0x80.
        addressBytes.push_back(static_cast<uint8_t>(((bits >> (7 * index)) & 0x7F) | (more ? 0x80 : 0)));
    }
    std::vector<uint8_t> units;
    if (portBits_ == 8)
    {
        units = addressBytes;
        if (bytes == 5)
            units.push_back(static_cast<uint8_t>(bits >> 28));
        return units;
    }
    for (uint8_t byte : addressBytes)
    {
        units.push_back(byte & 0x0F);
        units.push_back(static_cast<uint8_t>((byte >> 4) & 0x0F));
    }
    // On the 4-bit port each byte goes low nibble first, and a full packet ends with the top four
    // bits and then the reason's low three bits, ten nibbles in all.
    if (bytes == 5)
    {
        units.push_back(static_cast<uint8_t>(bits >> 28));
        units.push_back(static_cast<uint8_t>(reason & 7));
    }
    return units;
}

EtmSampleGenerator& EtmSampleGenerator::Branch(uint32_t target, bool thumb, uint8_t reason, int bytes)
{
    Drain();
    const std::vector<uint8_t> units = PacketUnits(target, thumb, reason, bytes);
    pending_.assign(units.begin(), units.end());
    Emit(4, true);
    // Packet offset 0: the packet that starts with the branch is its own.
    Emit(0);
    Emit(0);
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::BranchWithOffset(uint8_t offset)
{
    Emit(4);
    // The offset goes in the status field of the next two samples, low two bits first.
    Emit(offset & 3);
    Emit((offset >> 2) & 3);
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::Trigger(uint8_t status)
{
    Drain();
    samples_.push_back({6, 0, status});
    return *this;
}

EtmSampleGenerator& EtmSampleGenerator::Raw(TdEtmSample sample)
{
    samples_.push_back(sample);
    return *this;
}

std::vector<TdEtmSample> EtmSampleGenerator::Samples()
{
    Drain();
    return samples_;
}

} // namespace etmtest
