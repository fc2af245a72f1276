#pragma once
// The timeline tests' fixtures: a cycle clock of a chosen frequency registered for the case, a
// fake millisecond clock, and a Boolean stripe kind with a factory for the timeline's list.
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/BoolGraphStripe.h"
#include "timeline/StripeFactoryBase.h"
#include "win/WinTicks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TimelineTestCycleClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return true; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "Test cycles"; }
};

// The registry, the tick source and the stripe factory lists are process-wide: each case gives
// them back.
class TimelineTest : public testing::Test
{
protected:
    static constexpr int kClock = 0;

    void TearDown() override
    {
        ClearTimelineStripeFactories();
        SampledStripeFactories().clear();
        RealTimeStripeFactories().clear();
        Dbu::Trace::TimepieceRegistry::Instance().Reset();
        WinSetTickSource(nullptr);
    }

    void RegisterCycleClock(double frequencyHz)
    {
        Dbu::Trace::TimepieceRegistry::Instance().Register(kClock, &clock_, frequencyHz);
    }

    static void UseFakeTicks(uint64_t start)
    {
        fakeNow = start;
        WinSetTickSource([] { return fakeNow.load(); });
    }
    static void AdvanceTicks(uint64_t milliseconds) { fakeNow += milliseconds; }

    static inline std::atomic<uint64_t> fakeNow{0};

    // A factory of a Boolean stripe kind that lives as long as the case.
    class TimelineTestStripeFactory& MakeFactory(const std::string& key, int rows, bool initializes = true,
                                                 const DbuTimeRange* range = nullptr);

private:
    std::vector<std::unique_ptr<StripeFactoryBase>> factories_;
    TimelineTestCycleClock clock_;
};

// A Boolean stripe a test names, with a data range it may move.
class TimelineTestBoolStripe final : public BoolGraphStripe
{
public:
    TimelineTestBoolStripe(DbuGraphWindow& window, std::string key, int rows, bool initializes = true)
        : BoolGraphStripe(window, rows, GdiRGB(255, 255, 255), GdiRGB(200, 220, 255)), key_(std::move(key)),
          initializes_(initializes)
    {
    }

    bool Initialize() override { return initializes_; }
    std::wstring GetDescription() const override { return std::wstring(key_.begin(), key_.end()); }
    std::string GetKey() const override { return key_; }
    int GetClock() const override { return -1; }
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect&) override { DrawRows(dc, rect); }
    void BuildContextMenu(int, int, std::vector<DbuGraphMenuItem>& items) override
    {
        items.push_back({L"Stripe command", 7, true, false});
    }
    void OnContextCommand(int x, int y, int id) override { commands.push_back({x, y, id, kDbuNoTime}); }
    // A double click also notes the time the window draws at its x then.
    void OnDoubleClick(int x, int y) override { commands.push_back({x, y, -1, PixelToTime(x)}); }
    int GetLabelWidth() override { return labelNeed; }
    // Data that comes while the window refreshes: the next poll takes `arriving` as the range.
    bool Poll() override
    {
        if (arriving)
            arrived = std::exchange(arriving, std::nullopt);
        return BoolGraphStripe::Poll();
    }
    // The items of the stripe are every 100 ns of its data range.
    bool FindNext(uint64_t from, uint64_t& out) override
    {
        const DbuTimeRange data = GetDataTimeRange();
        out = std::max(from / 100 * 100 + 100, data.first);
        return out <= data.last;
    }
    bool FindPrevious(uint64_t from, uint64_t& out) override
    {
        const DbuTimeRange data = GetDataTimeRange();
        if (from <= data.first || from == 0)
            return false;
        out = (from - 1) / 100 * 100;
        return true;
    }
    // Every point of the plot has a tip of its own.
    bool HasToolTipAt(int, int, GdiRect&) override { return true; }
    std::string GetTooltip(int x, int y) override
    {
        return GetKey() + " at " + std::to_string(x) + "," + std::to_string(y);
    }
    DbuTimeRange GetDataTimeRange() override
    {
        if (arrived)
            return *arrived;
        return range ? *range : BoolGraphStripe::GetDataTimeRange();
    }

    struct Command
    {
        int x;
        int y;
        int id;
        uint64_t time = kDbuNoTime;
    };
    const DbuTimeRange* range = nullptr;
    std::optional<DbuTimeRange> arriving;
    std::optional<DbuTimeRange> arrived;
    int labelNeed = 80;
    std::vector<Command> commands;

private:
    std::string key_;
    bool initializes_;
};

class TimelineTestStripeFactory final : public StripeFactoryBase
{
public:
    TimelineTestStripeFactory(std::string key, int rows, bool initializes = true)
        : key_(std::move(key)), rows_(rows), initializes_(initializes)
    {
    }
    std::unique_ptr<DbuGraphWindow::Stripe> Create(DbuGraphWindow& window) override
    {
        auto stripe = std::make_unique<TimelineTestBoolStripe>(window, key_, rows_, initializes_);
        stripe->range = range;
        return stripe;
    }
    std::string GetName() const override { return key_; }
    std::wstring GetDescription() const override { return std::wstring(key_.begin(), key_.end()); }

    const DbuTimeRange* range = nullptr;

private:
    std::string key_;
    int rows_;
    bool initializes_;
};

inline TimelineTestStripeFactory& TimelineTest::MakeFactory(const std::string& key, int rows,
                                                            bool initializes, const DbuTimeRange* range)
{
    auto factory = std::make_unique<TimelineTestStripeFactory>(key, rows, initializes);
    factory->range = range;
    TimelineTestStripeFactory& made = *factory;
    factories_.push_back(std::move(factory));
    return made;
}
