#pragma once
// Clock 13, "Real clock": wall-clock milliseconds since the library's first look at the time, the
// clock of the memory usage log.
#include "runtime/DbuTimepiece.h"

#include <string>

class DbuRealTimepiece final : public Dbu::Trace::Timepiece
{
public:
    static constexpr int kIndex = 13;
    static constexpr double kFrequencyHz = 1000.0;

    bool ShowTicksInTimeline(int* /*clockIndex*/) override { return true; }
    bool IsRealTime() override { return true; }
    std::string Name() override { return "Real clock"; }

    // The library's one real clock, registered at index 13 (again: a registration replaced in
    // between is put back). The clock lives as long as the library, as the stamps of clock 13
    // that windows, files and timelines hold do.
    static void Register();
};
