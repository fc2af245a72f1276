// The log stripes: a full draw of a stripe of ten rows (two of each graph kind) over 100,000
// samples each onto the raster backend at 1920 x 1080, with every row reading its samples and
// laying them out again, zoomed out to the whole log and in to a hundredth of it (goal: under
// 16 ms, one frame at 60 Hz; the paint itself, not the window's throttled rate); and how long a
// producer's push into the event log takes (its 99th percentile) while the user-interface
// thread redraws the event stripe, which copies samples under the log's lock.
#include "gdi/GdiCairoSurface.h"
#include "gdi/GdiRecordingSurface.h"
#include "logs/DbuEventLogManager.h"
#include "logs/DbuStripeContent.h"
#include "norfra/UxHostLogs.h"
#include "runtime/DbuTimepiece.h"
#include "runtime/DbuTimepieceRegistry.h"
#include "timeline/DbuEventStripe.h"
#include "timeline/DbuStripe.h"
#include "timeline/DbuTimelineGraphWindow.h"
#include "timeline/StripeFactoryBase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{

using Dbu::Trace::Timestamp;

// Each row gets 100,000 samples one microsecond apart, so a row spans about 100,000,000 ticks,
// which is 100 ms at the clock's 1 GHz rate.
constexpr uint32_t kDrawRows = 10;
constexpr uint32_t kDrawSamples = 100000;
constexpr uint64_t kDrawSpacingNs = 1000;

// Registered as clock 0 by both benchmarks; it declares itself not real-time, so its ticks are
// shown as plain counts.
class DrawBenchClock final : public Dbu::Trace::Timepiece
{
public:
    bool ShowTicksInTimeline(int*) override { return true; }
    bool IsRealTime() override { return false; }
    std::string Name() override { return "Bench cycles"; }
};

DrawBenchClock drawBenchClock;

// Ten sources of 100,000 samples each, one every microsecond, read by time as a log's content
// answers them (the sample in force at the start to the first after the end).
class DrawBenchContent final : public DbuStripeContentApi
{
public:
    // Fills every source up front, so reads during the timed draws only search sorted vectors and
    // never allocate samples.
    DrawBenchContent()
    {
        samples_.resize(kDrawRows);
        for (uint32_t source = 0; source < kDrawRows; ++source)
        {
            auto& list = samples_[source];
            list.reserve(kDrawSamples);
            for (uint32_t i = 0; i < kDrawSamples; ++i)
            {
                DbuStripeSample sample;
                // Times rise with i and are offset by 37 ns per source, so no two rows share a
                // timestamp: source 2's first sample lands at 1 × 1000 + 74 = 1074.
                sample.time = Timestamp::OfCount(0, (i + 1) * kDrawSpacingNs + source * 37);
                // Sources 3 and 8 get a value of 0 to 2 that changes every seventh sample; the
                // others get a scattered value from 0 to 999, matching the range that
                // GetValueRange reports.
                sample.value = source % 5 == 3 ? (i / 7) % 3 : (i * 2654435761u >> 20) % 1000;
                // The flag is 0 only on every 997th sample (i = 0, 997, 1994, …) and 1 otherwise.
                sample.secondFlag = i % 997 == 0 ? 0 : 1;
                list.push_back(sample);
            }
        }
    }

    bool IsTargetRunning() const override { return false; }
    // The samples never change after construction, so there is nothing for the lock to guard.
    void Lock() const override {}
    void Unlock() const override {}
    uint32_t GetLastSourceIndex() const override { return kDrawRows - 1; }
    bool HasSource(uint32_t source) const override { return source < kDrawRows; }
    bool GetSourceName(uint32_t source, std::string& name) const override
    {
        // The name is filled in even for a source out of range, but the false result tells the
        // caller not to use it.
        name = "Source " + std::to_string(source);
        return source < kDrawRows;
    }
    bool GetSourceSymbol(uint32_t source, DataLogSymbol& symbol) const override
    {
        if (source >= kDrawRows)
            return false;
        symbol.ok = true;
        symbol.noOfBytes = 4;
        symbol.data = static_cast<uint32_t>(kDrawSpacingNs);
        symbol.factoryMin = 0;
        symbol.factoryMax = 1000;
        GetSourceName(source, symbol.desc);
        return true;
    }
    // Starts true, so the first query reports a change; after ClearChanged it stays false, because
    // nothing sets it again.
    bool IsChanged() const override { return changed_; }
    void ClearChanged() override { changed_ = false; }
    void SetGraphEnabled(bool) override {}
    bool IsGraphEnabled() const override { return true; }
    bool KeeperRequest(uint32_t) override { return true; }
    void GoToCode(uint32_t) override {}
    void ClearCodeMark() override {}
    void SetHexDisplay(uint32_t, bool) override {}
    bool IsHexDisplay(uint32_t) const override { return false; }
    bool GetValueRange(uint32_t, DbuLogValueStats& range) const override
    {
        range.valid = true;
        range.minimum = 0;
        range.maximum = 999;
        return true;
    }
    std::string GetValueText(uint32_t, uint32_t value, uint32_t) const override
    {
        return std::to_string(value);
    }
    void SetTimelineDirty(bool) override {}
    bool IsTimelineDirty() const override { return false; }
    void SetSampledTimelineDirty(bool) override {}
    bool IsSampledTimelineDirty() const override { return false; }
    void ClearLog() override {}
    uint64_t GetOverflowCount() const override { return 0; }
    uint64_t GetFirstSequence() const override { return 0; }
    uint32_t GetEntryCount() const override { return kDrawRows * kDrawSamples; }
    uint32_t GetSourceEntryCount(uint32_t source) const override
    {
        return source < kDrawRows ? kDrawSamples : 0;
    }
    void CollectMarks(uint64_t, uint64_t, std::vector<uint64_t>&) const override {}
    void CollectSamples(uint32_t source, Timestamp from, Timestamp to, uint32_t& position,
                        std::vector<DbuStripeSample>& samples) const override
    {
        // Answers as a log does: from the last sample at or before `from` to the first at or after
        // `to`. For source 0, from 5000 and to 8000 give indices 3 to 7 (times 4000 to 8000), with
        // position 3.
        const auto& list = samples_[source];
        const auto before = [](const DbuStripeSample& sample, uint64_t count)
        { return sample.time.Count() < count; };
        auto first = std::lower_bound(list.begin(), list.end(), from.Count(), before);
        // Steps back one sample so the value in force at `from` is included; when `from` is at or
        // before the first sample, the read starts at the first sample.
        if (first != list.begin())
            --first;
        auto last = std::lower_bound(first, list.end(), to.Count(), before);
        // Takes one sample past `to` so the last segment can be drawn to its end; when `to` is
        // past the last sample, the read stops at the end of the list.
        if (last != list.end())
            ++last;
        position = static_cast<uint32_t>(first - list.begin());
        samples.assign(first, last);
    }
    int GetClockIndex() const override { return 0; }
    std::string GetClockName() const override { return "Bench cycles"; }
    uint64_t GetLatestTime(int) const override { return LastTime(); }
    bool GetSourceLastTime(uint32_t source, uint64_t& ns) const override
    {
        ns = samples_[source].back().time.Count();
        return true;
    }
    bool GetFirstTime(uint64_t& ns) const override
    {
        ns = kDrawSpacingNs;
        return true;
    }
    bool GetLastTime(uint64_t& ns) const override
    {
        ns = LastTime();
        return true;
    }
    bool FindNextTime(uint64_t, uint64_t&, uint64_t&) const override { return false; }
    bool FindPrevTime(uint64_t, uint64_t&, uint64_t&) const override { return false; }
    bool FindNextSourceTime(uint32_t, uint64_t, uint64_t&, uint64_t&) const override { return false; }
    bool FindPrevSourceTime(uint32_t, uint64_t, uint64_t&, uint64_t&) const override { return false; }

    // 100,000,370 ns, at or after the last sample of every source (source 9 ends at 100,000,333).
    static uint64_t LastTime() { return kDrawSamples * kDrawSpacingNs + kDrawRows * 37; }

private:
    std::vector<std::vector<DbuStripeSample>> samples_;
    bool changed_ = true;
};

// The factory builds a stripe from the window alone, so the stripe finds its content through this
// pointer; it is set before the factory is registered and cleared after the factory is removed.
DrawBenchContent* drawBenchContent = nullptr;

class DrawBenchStripe final : public DbuStripe
{
public:
    explicit DrawBenchStripe(DbuGraphWindow& window) : DbuStripe(window, L"Bench log") {}
    static std::string Key() { return "BenchLog"; }
    static std::wstring Description() { return L"Bench log"; }
    bool Initialize() override
    {
        AttachContent(drawBenchContent);
        // Two rows of each kind, each shown with its values.
        for (uint32_t row = 0; row < kDrawRows; ++row)
            OnContextCommand(0, RowTop(row), 257 + static_cast<int>(row % kDbuGraphKindCount));
        return true;
    }
    std::wstring GetDescription() const override { return Description(); }
    std::string GetKey() const override { return Key(); }
    void GetDefaultSetup(GraphSetup& setup) const override
    {
        setup = GraphSetup{};
        setup.heightFactor = 2;
        setup.showValues = true;
    }

private:
    // Gives a y one pixel inside the row's top, found by summing the heights of the rows above it:
    // if every row were 40 px tall, row 2 would give 81.
    int RowTop(uint32_t row) const
    {
        int top = 0;
        for (uint32_t above = 0; above < row; ++above)
            top += GraphOf(above)->GetHeight();
        return top + 1;
    }
};

// A full draw of the stripe: the rectangle moves by a pixel each time, so every row reads its
// samples and lays them out again before it paints.
void BM_LogStripeFullDraw(benchmark::State& state)
{
    const bool zoomedIn = state.range(0) != 0;
    // 1e9 ticks per second makes one tick a nanosecond, the unit the content's times are written
    // in.
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &drawBenchClock, 1e9);
    DrawBenchContent content;
    drawBenchContent = &content;
    StripeFactory<DrawBenchStripe> factory;
    RegisterTimelineStripeFactory(factory);
    {
        DbuTimelineGraphWindow window;
        window.OnInitialUpdate();
        window.SetClientSize(1920, 1080);
        window.SetFollowing(false);
        GdiCairoSurface surface(1920, 1080);
        // One paint before the scroll and one after, so the timed draws start from a window
        // already laid out over the chosen range.
        window.Paint(surface);
        const uint64_t last = DrawBenchContent::LastTime();
        if (zoomedIn)
            window.ScrollIntoView(last / 2, last / 2 + last / 100, true, true);
        else
            window.ScrollIntoView(kDrawSpacingNs, last, true, true);
        window.Paint(surface);
        DbuGraphWindow::Stripe& stripe = *window.Stripes().front();
        const int height = stripe.GetHeight();
        int shift = 0;
        for (auto _ : state)
        {
            // Shift alternates between 0 and 1, so no draw repeats the previous rectangle.
            shift ^= 1;
            const GdiRect rect{0, shift, 1920, shift + height};
            stripe.Draw(surface, rect, rect);
        }
        state.counters["rows"] = kDrawRows;
        state.counters["samples_per_row"] = kDrawSamples;
    }
    ClearTimelineStripeFactories();
    drawBenchContent = nullptr;
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
}
BENCHMARK(BM_LogStripeFullDraw)->Arg(0)->Arg(1)->ArgName("zoomed_in")->Unit(benchmark::kMillisecond);

// Event records as the SWO decoder makes them: the four channels in turn, a PC on every third.
std::unique_ptr<EventLogRecord[]> DrawBenchEvents(uint64_t& ticks, uint32_t count)
{
    auto records = std::make_unique<EventLogRecord[]>(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each record moves the shared tick count on by 50, so a fragment of 1,000 spans 50,000
        // ticks, and later fragments continue where earlier ones stopped.
        ticks += 50;
        records[i].time = Timestamp::OfCount(0, ticks);
        records[i].value = i;
        records[i].pc = i % 3 == 0 ? 0x08000100 + i : 0;
        // Bit 2 of the flags is set exactly on the records that carry a PC.
        records[i].flags = static_cast<uint8_t>(1 | (i % 3 == 0 ? 2 : 0));
        records[i].channel = static_cast<uint8_t>(i % 4);
    }
    return records;
}

// The producer's push of 1,000 event records while the user-interface thread redraws the event
// stripe without pause (each draw copies every row's visible samples under the log's lock).
void BM_EventPushWhileTheStripeRedraws(benchmark::State& state)
{
    Dbu::Trace::TimepieceRegistry::Instance().Register(0, &drawBenchClock, 1e9);
    DbuCreateEventLogManager(1);
    UxSetHostLogRecording("event", true);
    DbuEventLogManager* manager = DbuEventLogManagerForCore(0);
    manager->GetStripeContent()->SetGraphEnabled(true);
    StripeFactory<DbuEventStripe> factory;
    RegisterTimelineStripeFactory(factory);
    uint64_t ticks = 0;
    // A log that already holds 200,000 events.
    for (int fragment = 0; fragment < 200; ++fragment)
        DbuEventLogPushFragment(DrawBenchEvents(ticks, 1000), 1000, 0);
    // Waits until the log has taken in all 200,000 prefilled events, so none of that backlog is
    // still in progress when pushes are timed.
    while (DbuEventLogsBusy())
        std::this_thread::yield();

    std::atomic<bool> stop{false};
    std::atomic<uint64_t> draws{0};
    // The window is built, scrolled and drawn entirely on this thread; the main thread only
    // signals stop and reads the draw count.
    std::thread interface(
        [&]
        {
            DbuTimelineGraphWindow window;
            window.OnInitialUpdate();
            window.SetClientSize(1920, 1080);
            GdiCairoSurface surface(1920, 1080);
            window.Paint(surface);
            // Reads `ticks` before the first draw, and the main thread changes `ticks` only after
            // it has seen that draw, so the two threads never touch it at once.
            window.ScrollIntoView(0, ticks, true, true);
            DbuGraphWindow::Stripe& stripe = *window.Stripes().front();
            int shift = 0;
            while (!stop.load())
            {
                shift ^= 1;
                const GdiRect rect{0, shift, 1920, shift + stripe.GetHeight()};
                stripe.Draw(surface, rect, rect);
                draws.fetch_add(1);
            }
        });
    // Timing starts only once a draw has finished, so every timed push overlaps the redrawing.
    while (draws.load() == 0)
        std::this_thread::yield();

    constexpr uint32_t kPushes = 300;
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        for (uint32_t push = 0; push < kPushes; ++push)
        {
            auto records = DrawBenchEvents(ticks, 1000);
            // Only the push itself is timed; building the records happens before the clock starts.
            const auto start = std::chrono::steady_clock::now();
            DbuEventLogPushFragment(std::move(records), 1000, 0);
            const auto took = std::chrono::steady_clock::now() - start;
            microseconds.push_back(std::chrono::duration<double, std::micro>(took).count());
            // About a fragment per draw, as a running target's SWO stream delivers them.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Lets the log take in the last pushes before the next iteration starts, so an iteration
        // never begins with a backlog.
        while (DbuEventLogsBusy())
            std::this_thread::yield();
    }
    // The drawing thread is joined before the factories and log managers are torn down, so its
    // window is gone before anything it uses.
    stop.store(true);
    interface.join();
    std::sort(microseconds.begin(), microseconds.end());
    // Picks the value at index share × count, capped at the last index: with 900 timings (300
    // pushes × 3 iterations), 0.99 gives index 891 and 0.50 gives index 450.
    const auto at = [&microseconds](double share) {
        return microseconds[std::min(microseconds.size() - 1,
                                     static_cast<size_t>(share * microseconds.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = microseconds.back();
    state.counters["draws"] = static_cast<double>(draws.load());
    ClearTimelineStripeFactories();
    DbuShutdownEventLogManagers();
    Dbu::Trace::TimepieceRegistry::Instance().Reset();
}
// Uses real time, because the work of interest runs on two threads at once.
BENCHMARK(BM_EventPushWhileTheStripeRedraws)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
