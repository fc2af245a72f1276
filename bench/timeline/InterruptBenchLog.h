// The interrupt log of the timeline's benchmarks: core 0's log over a target that names a chosen
// number of interrupts, filled with stays one after another (each id entered and left in turn).
#pragma once

#include "logs/BenchInterruptTarget.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogManager.h"
#include "logs/DbuStripeContent.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/DbuStateStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/StripeFactoryBase.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zelbench
{

class InterruptBenchClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return true; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "Bench cycles"; }
};

// Core 0's interrupt log, on and graphed, at a 1 GHz clock (ticks are nanoseconds), holding
// `stays` stays of each of `ids` ids: id after id, each stay 40 ns long, 100 ns apart. Gone with
// the object.
class InterruptBenchLog
{
public:
    InterruptBenchLog(uint32_t ids, uint32_t stays) : target_(ids)
    {
        Dbu::Trace::TimepieceRegistry::Instance().Register(0, &clock_, 1e9);
        CreateInterruptLogManager(target_, 0);
        DbuStateLogManager* manager = GetStateLogManager(true, 0);
        manager->LoadStates();
        manager->Keeper()->SetLogEnabled(true);
        manager->GetStripeContent()->SetGraphEnabled(true);
        constexpr uint8_t kEnter = 3 | 0x08;
        constexpr uint8_t kLeave = 4 | 0x08;
        for (uint32_t round = 0; round < stays; ++round)
        {
            auto records = std::make_unique<DbuStateLog[]>(2 * ids);
            for (uint32_t id = 0; id < ids; ++id)
            {
                const uint64_t start = (static_cast<uint64_t>(round) * ids + id) * 100 + 100;
                records[2 * id] = {Dbu::Trace::Timestamp::OfCount(0, start), 0, static_cast<uint16_t>(id),
                                   kEnter, 1};
                records[2 * id + 1] = {Dbu::Trace::Timestamp::OfCount(0, start + 40), 0,
                                       static_cast<uint16_t>(id), kLeave, 1};
            }
            DbuInterruptLogPushFragment(std::move(records), 2 * ids, 0);
        }
        while (DbuStateLogsBusy())
            std::this_thread::yield();
        last_ = (static_cast<uint64_t>(stays) * ids) * 100 + 40;
    }
    ~InterruptBenchLog()
    {
        DestroyInterruptLogManager(0);
        Dbu::Trace::TimepieceRegistry::Instance().Reset();
    }
    InterruptBenchLog(const InterruptBenchLog&) = delete;
    InterruptBenchLog& operator=(const InterruptBenchLog&) = delete;

    // The last leave's time.
    uint64_t LastTime() const { return last_; }

private:
    InterruptBenchClock clock_;
    BenchInterruptTarget target_;
    uint64_t last_ = 0;
};

// A timeline window of 1920 x 1080 offering the interrupt stripe alone, not following new data.
class InterruptBenchWindow
{
public:
    InterruptBenchWindow()
    {
        RegisterTimelineStripeFactory(factory_);
        window_.OnInitialUpdate();
        window_.SetClientSize(1920, 1080);
        window_.SetFollowing(false);
    }
    ~InterruptBenchWindow() { ClearTimelineStripeFactories(); }
    InterruptBenchWindow(const InterruptBenchWindow&) = delete;
    InterruptBenchWindow& operator=(const InterruptBenchWindow&) = delete;

    DbuTimelineGraphWindow& Window() { return window_; }
    DbuInterruptStripe& Stripe() { return static_cast<DbuInterruptStripe&>(*window_.Stripes().front()); }

private:
    StripeFactory<DbuInterruptStripe> factory_;
    DbuTimelineGraphWindow window_;
};

} // namespace zelbench
