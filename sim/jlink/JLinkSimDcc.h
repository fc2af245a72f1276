#pragma once
// The handler program on a classic core behind the simulated probe's debug communications
// channel: it takes the host's words one at a time, serves memory from the core model and queues
// its answers for the host. Not thread-safe: the stand-in calls it under its own lock.
#include "jlink/JLinkSim.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class JLinkSimTarget;

class JLinkSimDccHandler
{
public:
    explicit JLinkSimDccHandler(JLinkSimDccPeer peer) : peer_(std::move(peer)) {}

    const JLinkSimDccPeer& Peer() const { return peer_; }
    // One word from the host; false when the handler refuses it.
    bool Take(uint32_t word, JLinkSimTarget& target);
    // Whether a word waits for the host, and the next one.
    bool Waiting() const;
    uint32_t Next();

    void Script(std::vector<uint32_t> words) { scripts_.push_back(std::move(words)); }
    void Queue(const std::vector<uint32_t>& words)
    {
        toHost_.insert(toHost_.end(), words.begin(), words.end());
    }
    void SendTerminal(const std::string& text);
    const std::vector<uint32_t>& Received() const { return received_; }
    size_t Pending() const { return toHost_.size(); }

private:
    enum class Expect
    {
        Command,
        Request,
        HighHalf,
    };

    void Read(uint32_t address, uint32_t unitBytes, uint32_t count, JLinkSimTarget& target);
    void Write(uint32_t address, uint32_t unitBytes, uint32_t value, JLinkSimTarget& target);
    bool Faults(uint32_t address, uint32_t bytes) const;
    void SendData(uint32_t value);

    JLinkSimDccPeer peer_;
    std::deque<uint32_t> toHost_;
    std::deque<std::vector<uint32_t>> scripts_;
    std::vector<uint32_t> received_;
    Expect expect_ = Expect::Command;
    uint32_t address_ = 0;
    uint32_t lowHalf_ = 0;
    bool faultSinceQuery_ = false;
};
