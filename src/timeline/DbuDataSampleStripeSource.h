#pragma once
// What the data-sample stripe needs of data sampling, which is built after the timeline: the
// log's stripe content and keeper, each expression's set-up, an entry decoded and an expression's
// statistics. Data sampling installs the finder of its one manager; without one (or while no
// manager exists) the data-sample stripe does not initialise.
#include "logs/DbuLogManager.h"
#include "logs/DbuStripeContentApi.h"
#include "runtime/DbuTimestamp.h"

#include <cstdint>
#include <string>

class DbuLogKeeper;

// One decoded data-sample entry, as far as the stripe shows it.
struct DbuDataSampleStripeEntry
{
    static constexpr uint32_t kSlots = 4;
    Dbu::Trace::Timestamp time;
    bool present[kSlots] = {};
    bool valid[kSlots] = {};
    uint32_t value[kSlots] = {};
};

// An expression's set-up as the stripe shows it.
struct DbuDataSampleStripeSetup
{
    std::string expression;
    uint64_t address = 0;
};

class DbuDataSampleStripeSource
{
public:
    virtual DbuStripeContentApi* Content() const = 0;
    // Null once the log has shut down.
    virtual DbuLogKeeper* Keeper() const = 0;
    virtual bool GetSetup(uint32_t id, DbuDataSampleStripeSetup& setup) const = 0;
    // The caller holds the keeper's lock.
    virtual bool ReadEntry(uint64_t sequence, DbuDataSampleStripeEntry& entry) const = 0;
    virtual bool GetStatistics(uint32_t id, DbuLogValueStats& stats) const = 0;

protected:
    ~DbuDataSampleStripeSource() = default;
};

using DbuDataSampleStripeFinder = DbuDataSampleStripeSource* (*)();
void DbuSetDataSampleStripeFinder(DbuDataSampleStripeFinder finder);
// The source of the live data sampling, or null.
DbuDataSampleStripeSource* DbuFindDataSampleStripeSource();
