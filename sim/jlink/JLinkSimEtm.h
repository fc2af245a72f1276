#pragma once
// The probe's trace-port capture buffer of the scripted ETM source (see JLinkSim_SetEtmCapture):
// the trace control commands and the sample reads the library answers from it.
#include "jlink/JLinkSim.h"

#include <cstdint>
#include <deque>
#include <vector>

class JLinkSimEtmModel
{
public:
    explicit JLinkSimEtmModel(const JLinkSimEtmCapture& config);

    void QueueRun(const std::vector<JLinkTraceItem>& samples) { runs_.push_back(samples); }
    // The library's answer to a trace control command.
    int Control(uint32_t command, void* record);
    // Copies up to `count` samples from `first` on; `count` becomes the number delivered.
    int Read(JLinkTraceItem* items, uint32_t first, uint32_t& count);
    JLinkSimEtmCaptureStatus Status() const;

private:
    struct Region
    {
        uint32_t offset;
        uint32_t count;
        uint32_t serial;
    };

    // A finished capture: the next queued run lands in the buffer.
    void Land();

    JLinkSimEtmCapture config_;
    uint32_t capacity_;
    uint32_t format_ = 0;
    bool capturing_ = false;
    uint32_t nextSerial_ = 1;
    std::vector<JLinkTraceItem> buffer_;
    std::vector<Region> regions_; // oldest first
    std::deque<std::vector<JLinkTraceItem>> runs_;
};
