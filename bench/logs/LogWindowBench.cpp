// The interrupt log window's cost of drawing a page: the cell texts of the 50 rows at the end of a
// log of 100,000 entries, where SVCall entered at the very start is left on the page and an
// exception never entered (PendSV) is left there too. The window keeps each leave's duration from one
// pass over the entries as they come; the walk back from each leave to its enter, on every
// redraw, is measured beside it. Goal: a page in less than 1 ms.
#include "BenchInterruptTarget.h"

#include "logs/DbuLogWindowFactories.h"
#include "logs/DbuStateLogKeeper.h"
#include "logs/DbuStateLogManager.h"
#include "logs/DbuStateLogWindowProvider.h"
#include "norfra/UxListTypes.h"
#include "norfra/UxUiQueue.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{

using Dbu::Trace::Timestamp;

constexpr uint32_t kPageLogEntries = 100000;
constexpr int64_t kPageRows = 50;

// SVCall entered first; SysTick entered and left all along; the last page leaves PendSV (never
// entered) and SVCall between SysTick's stays.
std::unique_ptr<DbuStateLog[]> PageBenchRecords()
{
    auto records = std::make_unique<DbuStateLog[]>(kPageLogEntries);
    for (uint32_t i = 0; i < kPageLogEntries; ++i)
    {
        const bool last = i + 1 == kPageLogEntries;
        const bool onPage = i + kPageRows >= kPageLogEntries;
        uint16_t id = 15;
        uint8_t status = i % 2 == 1 ? 3 : 4;
        if (i == 0)
            status = 3, id = 11;
        else if (last)
            status = 4, id = 11;
        else if (onPage && i % 10 == 0)
            status = 4, id = 14;
        records[i] = {Timestamp::OfCount(0, 100 + 25 * uint64_t{i}), 0, id,
                      static_cast<uint8_t>(status | 0x08), 0};
    }
    return records;
}

// The interrupt log of core 0 in the managers' table, filled once.
DbuStateLogManager& PageBenchLog()
{
    static BenchInterruptTarget target;
    static DbuStateLogManager* manager = []
    {
        CreateInterruptLogManager(target, 0);
        DbuStateLogManager* made = GetStateLogManager(true, 0);
        made->LoadStates();
        made->Keeper()->SetLogEnabled(true);
        made->Keeper()->SetShowTime(false);
        made->PushRecords(PageBenchRecords(), kPageLogEntries);
        while (made->Keeper()->PendingFragments() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UxPumpUiQueue();
        return made;
    }();
    return *manager;
}

// The window's page: the cells of the last 50 rows, as the window draws them.
void BM_InterruptWindowPage(benchmark::State& state)
{
    const DbuStateLogManager& log = PageBenchLog();
    auto* window = new DbuStateLogWindowProvider(true);
    std::vector<UxColumnHeader> headers;
    window->GetColumnHeaders(headers);
    const int64_t rows = window->NumberOfRows();
    UxRowContent content;
    for (auto _ : state)
        for (int64_t row = rows - kPageRows; row < rows; ++row)
        {
            content.Clear();
            window->GetRowCells(row, content);
            benchmark::DoNotOptimize(content.cells.data());
        }
    state.counters["entries"] = static_cast<double>(log.Keeper()->GetEntryCount());
    window->Detach();
}
BENCHMARK(BM_InterruptWindowPage)->Unit(benchmark::kMicrosecond);

// The same page's durations by the walk back from each leave over the older entries.
void BM_InterruptWindowPageWalkingBack(benchmark::State& state)
{
    const DbuStateLogKeeper& keeper = *PageBenchLog().Keeper();
    const uint64_t first = keeper.GetFirstSequence();
    const uint64_t end = first + keeper.GetEntryCount();
    for (auto _ : state)
        for (uint64_t sequence = end - kPageRows; sequence < end; ++sequence)
        {
            DbuLogKeeperLock lock(keeper);
            DbuStateLogEntry entry;
            if (!keeper.GetEntry(sequence, entry) || entry.status != DbuStateLogKeeper::kLeave)
                continue;
            uint64_t duration = 0;
            for (uint64_t back = sequence; back-- > first;)
            {
                DbuStateLogEntry earlier;
                if (!keeper.GetEntry(back, earlier))
                    break;
                if (earlier.overflow || earlier.id != entry.id || earlier.level != entry.level ||
                    earlier.status != DbuStateLogKeeper::kEnter)
                    continue;
                duration = (entry.time - earlier.time).Count();
                break;
            }
            benchmark::DoNotOptimize(duration);
        }
}
BENCHMARK(BM_InterruptWindowPageWalkingBack)->Unit(benchmark::kMicrosecond);

} // namespace
