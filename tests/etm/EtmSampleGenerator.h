#pragma once
// Writes ETM trace-port samples from a script of what the core did, by the port's rules: one
// pipeline status per sample, an address packet per branch whose target the trace must give,
// sent a nibble (4-bit port) or a byte (8-bit port) per sample from the branch's sample on.
#include "trace/etm/TdEtmTypes.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace etmtest
{

class EtmSampleGenerator
{
public:
    // 4 or 8: the port width in bits.
    explicit EtmSampleGenerator(int portBits = 4) : portBits_(portBits) {}

    // Instructions executed (status 0); a direct branch among them is followed through the code.
    EtmSampleGenerator& Executed(int count = 1);
    EtmSampleGenerator& NotExecuted(int count = 1);
    EtmSampleGenerator& Wait(int count = 1);
    // A branch whose target comes in an address packet: all five bytes (bytes = 5, with the
    // reason) or only the low `bytes` bytes (a compressed address, reason 0). Its two offset
    // samples follow it.
    EtmSampleGenerator& Branch(uint32_t target, bool thumb, uint8_t reason = 0, int bytes = 5);
    // The same branch status with an explicit packet offset and no packet of its own.
    EtmSampleGenerator& BranchWithOffset(uint8_t offset);
    // A trigger cycle: status 6 with the real status on the packet pins.
    EtmSampleGenerator& Trigger(uint8_t status);
    EtmSampleGenerator& Disabled(int count = 1);
    // A raw sample as given.
    EtmSampleGenerator& Raw(TdEtmSample sample);
    // Samples so far, the units of a packet still to send counted as the waits that carry them.
    size_t SampleCount() const { return samples_.size() + pending_.size(); }
    // Sends what is left of the last packet on wait samples, and answers everything.
    std::vector<TdEtmSample> Samples();

    // The packet units (nibbles or bytes) of an address packet.
    std::vector<uint8_t> PacketUnits(uint32_t target, bool thumb, uint8_t reason, int bytes) const;

private:
    void Emit(uint8_t status, bool sync = false);
    void Drain();

    int portBits_;
    std::vector<TdEtmSample> samples_;
    std::deque<uint8_t> pending_;
};

} // namespace etmtest
