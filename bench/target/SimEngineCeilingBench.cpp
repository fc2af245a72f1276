// The ceiling under the simulated board's speed: the CPU emulator alone on the test firmware,
// with the board's memories laid out as the board lays them out but none of the board around
// them. The private peripheral bus is plain memory that reads zero, so SysTick never interrupts
// and the ITM stays off: the firmware runs the main loop FirmwareWithoutInterrupts measures on
// the board. Without a hook the engine counts nothing, so the firmware counts for it: its main
// loop adds one to g_counter per round, and a run with a counting hook says how many
// instructions a round takes.
#include "firmware/ZelFirmwarePaths.h"
#include "target/SimBoardConfig.h"
#include "target/SimCpu.h"
#include "target/SimImage.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
constexpr uint32_t kRunMicroseconds = 50000;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Counts
{
    uint64_t instructions = 0;
    uint64_t ramStores = 0;
};

void CountInstruction(uc_engine*, uint64_t, uint32_t, void* user)
{
    ++static_cast<Counts*>(user)->instructions;
}

void CountRamStore(uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* user)
{
    ++static_cast<Counts*>(user)->ramStores;
}

enum class Counting
{
    Nothing,
    // One code hook on all code: the least a board that keeps time by instructions adds.
    Instructions,
    // Also a hook on stores to RAM, which slows every store: for the calibration only.
    InstructionsAndRamStores,
};

class BareEngine
{
public:
    explicit BareEngine(Counting counting)
        : m_image(SimImage::FromElf(ZEL_FIRMWARE_ELF)), m_flash(m_config.flashSize, 0xFF),
          m_ram(m_config.ramSize, 0), m_ppb(SimCpu::kPpbSize, 0)
    {
        uc_engine* uc = nullptr;
        if (uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc) != UC_ERR_OK)
            throw std::runtime_error("cannot open the CPU emulator");
        m_uc.reset(uc);
        if (uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4) != UC_ERR_OK)
            throw std::runtime_error("cannot select the core");
        SimCpu::MapMemories(uc, m_config, m_flash.data(), m_ram.data());
        if (uc_mem_map_ptr(uc, SimCpu::kPpbBase, m_ppb.size(), UC_PROT_READ | UC_PROT_WRITE, m_ppb.data()) !=
            UC_ERR_OK)
            throw std::runtime_error("cannot map the private peripheral bus");
        for (const auto& segment : m_image.Segments())
            std::memcpy(m_flash.data() + (segment.address - m_config.flashBase), segment.bytes.data(),
                        segment.bytes.size());
        const auto addHook = [&](int type, auto* callback, uint64_t begin, uint64_t end)
        {
            uc_hook hook = 0;
            if (uc_hook_add(uc, &hook, type, reinterpret_cast<void*>(callback), &m_counts, begin, end) !=
                UC_ERR_OK)
                throw std::runtime_error("cannot add a hook");
        };
        if (counting != Counting::Nothing)
            addHook(UC_HOOK_CODE, CountInstruction, 1, 0);
        if (counting == Counting::InstructionsAndRamStores)
            addHook(UC_HOOK_MEM_WRITE, CountRamStore, m_config.ramBase,
                    uint64_t{m_config.ramBase} + m_config.ramSize - 1);
    }
    BareEngine(const BareEngine&) = delete;
    BareEngine& operator=(const BareEngine&) = delete;

    struct Run
    {
        uint32_t rounds = 0;
        Counts counted; // as far as the engine counts
        double seconds = 0;
        // The processor time of the thread that ran the engine, which a busy machine disturbs
        // less than the time on the clock.
        double cpuSeconds = 0;
    };

    // From reset to main (a clean stop at an exit address), then the main loop for `microseconds`
    // of wall-clock time. A stop by timeout may leave an instruction half done, so every run
    // starts again from reset.
    Run RunMainLoop(uint32_t microseconds)
    {
        uint32_t stack = 0;
        uint32_t entry = 0;
        std::memcpy(&stack, m_flash.data(), 4);
        std::memcpy(&entry, m_flash.data() + 4, 4);
        uc_engine* uc = m_uc.get();
        uc_reg_write(uc, UC_ARM_REG_SP, &stack);
        // Code translated in an earlier run carries no exit at main.
        uc_ctl_remove_cache(uc, Symbol("main"), Symbol("main") + 2);
        if (uc_emu_start(uc, entry | 1u, Symbol("main"), 0, 0) != UC_ERR_OK)
            throw std::runtime_error("the firmware did not reach main");
        const uint32_t roundsBefore = Counter();
        const Counts countsBefore = m_counts;
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuSeconds();
        if (uc_emu_start(uc, Symbol("main") | 1u, 0, microseconds, 0) != UC_ERR_OK)
            throw std::runtime_error("the firmware's main loop failed");
        Run run;
        run.cpuSeconds = ThreadCpuSeconds() - cpuStart;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.rounds = Counter() - roundsBefore;
        run.counted = {m_counts.instructions - countsBefore.instructions,
                       m_counts.ramStores - countsBefore.ramStores};
        return run;
    }

private:
    uint32_t Symbol(const char* name) const
    {
        const auto address = m_image.Symbol(name);
        if (!address)
            throw std::runtime_error(std::string("the firmware has no ") + name);
        return *address;
    }
    uint32_t Counter() const
    {
        uint32_t value = 0;
        std::memcpy(&value, m_ram.data() + (Symbol("g_counter") - m_config.ramBase), 4);
        return value;
    }

    SimBoardConfig m_config;
    SimImage m_image;
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_ram;
    std::vector<uint8_t> m_ppb;
    struct Close
    {
        void operator()(uc_engine* uc) const { uc_close(uc); }
    };
    std::unique_ptr<uc_engine, Close> m_uc;
    Counts m_counts;
};

// What one round of the main loop takes, as counting hooks see it.
struct Round
{
    double instructions = 0;
    double ramStores = 0;
};

Round MeasureRound()
{
    BareEngine engine(Counting::InstructionsAndRamStores);
    const BareEngine::Run run = engine.RunMainLoop(kRunMicroseconds);
    if (run.rounds == 0)
        throw std::runtime_error("the main loop made no round");
    return {static_cast<double>(run.counted.instructions) / run.rounds,
            static_cast<double>(run.counted.ramStores) / run.rounds};
}

// hook 0: the engine alone; 1: with one counting code hook on all code. real_time is the speed
// against a core at the board's 72 MHz clock: below 1, no board on this engine keeps pace;
// per_cpu_second counts instructions per second of the engine thread's processor time.
void EngineCeiling(benchmark::State& state)
{
    const Round round = MeasureRound();
    BareEngine engine(state.range(0) != 0 ? Counting::Instructions : Counting::Nothing);
    double instructions = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    for (auto _ : state)
    {
        const BareEngine::Run run = engine.RunMainLoop(kRunMicroseconds);
        state.SetIterationTime(run.seconds);
        instructions += run.rounds * round.instructions;
        seconds += run.seconds;
        cpuSeconds += run.cpuSeconds;
    }
    const double perSecond = seconds > 0 ? instructions / seconds : 0;
    state.counters["instructions/s"] = perSecond;
    state.counters["real_time"] = perSecond / SimBoardConfig{}.coreClockHz;
    state.counters["per_cpu_second"] = cpuSeconds > 0 ? instructions / cpuSeconds : 0;
    state.counters["instructions/round"] = round.instructions;
    // Every store to RAM takes the engine's slow path, which looks for translated code to drop.
    state.counters["ram_stores/round"] = round.ramStores;
}
BENCHMARK(EngineCeiling)->ArgName("hook")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
