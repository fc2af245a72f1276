// A 256 KB application downloaded and verified through the whole road: libtalvik.so loaded by
// its path, its download entries called the host's way, the ST-LINK driver, the library's
// stand-in and the simulated board. The stand-in's own time is counted in the same run, so what
// is left is the driver's share.
#include "stlink/StlinkSim.h"
#include "target/SimBoard.h"
#include "vesk/VeskSession.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{

// 256 × 1024 = 262144 bytes, written in 4096-byte host pieces, so each download makes 64 memory
// writes; Download expects the image size to be a multiple of kHostPiece.
constexpr uint32_t kImageBytes = 256 * 1024;
constexpr uint32_t kHostPiece = 4096;
constexpr uint32_t kFlashBase = 0x08000000;

// One driver session over the simulated board, started in the constructor and closed in the
// destructor; ok stays false unless every start step returned 0.
struct Session
{
    explicit Session(bool verify)
    {
        StlinkSim_SetProbes({StlinkSimProbe{}});
        StlinkSim_AttachBoard(board.get());
        std::string error;
        // On a load failure, ok stays false and the destructor still unloads and detaches the
        // board.
        if (!session.Load(std::string(ZEL_LIBRARY_DIR) + "/libtalvik.so", error))
            return;
        DkDriverFunctions* t = session.Table();
        std::vector<std::string> options = {"--cpu", "Cortex-M4"};
        if (verify)
            options.insert(options.end(), {"--drv_verify_download", "all"});
        uint8_t value[32] = {};
        // The && chain stops at the first nonzero result, so later steps run only after the
        // earlier ones succeeded.
        ok = session.DriverInit() == 0 && session.OptionsParse(options) == 0 && t->DbSetupComplete() == 0 &&
             t->DbPropertyQuery("zel_application_download", 0, value) == 0 && t->DbSessionStart() == 0;
    }
    ~Session()
    {
        // Exit is called only for a session that fully started.
        if (ok)
            session.Table()->DbDriverExit();
        session.Unload();
        StlinkSim_AttachBoard(nullptr);
    }

    bool Download(const std::vector<uint8_t>& image)
    {
        DkDriverFunctions* t = session.Table();
        if (t->DbDownloadBegin("/bench/app.out") != 0)
            return false;
        for (uint32_t offset = 0; offset < image.size(); offset += kHostPiece)
        {
            const DkLocation at{0, 0, kFlashBase + offset};
            if (t->DbMemoryWrite(0, &at, kHostPiece, image.data() + offset, nullptr) != 0)
                return false;
        }
        const DkLocation entry{0, 0, kFlashBase + 1};
        return t->DbDownloadEnd(&entry) == 0;
    }

    // Declared before session, so the board is destroyed after it.
    std::unique_ptr<SimBoard> board = std::make_unique<SimBoard>();
    VeskSession session;
    bool ok = false;
};

void Download256KB(benchmark::State& state)
{
    // Argument 0 downloads only; 1 also passes the verify option.
    Session session(state.range(0) != 0);
    if (!session.ok)
        return state.SkipWithError("the session did not start");
    std::vector<uint8_t> image(kImageBytes);
    // A varied byte pattern, e.g. i = 300 gives 3900 + 1 = 3901, stored as 61.
    for (uint32_t i = 0; i < kImageBytes; ++i)
        image[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
    uint64_t standInNs = 0;
    uint64_t totalNs = 0;
    for (auto _ : state)
    {
        StlinkSim_ClearBlocks();
        const uint64_t standInBefore = StlinkSim_SendNanoseconds();
        const auto start = std::chrono::steady_clock::now();
        if (!session.Download(image))
            return state.SkipWithError("the download failed");
        totalNs += static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
        standInNs += StlinkSim_SendNanoseconds() - standInBefore;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kImageBytes);
    const double downloads = static_cast<double>(state.iterations());
    state.counters["stand_in_ms"] = static_cast<double>(standInNs) / 1e6 / downloads;
    state.counters["driver_ms"] = static_cast<double>(totalNs - standInNs) / 1e6 / downloads;
    state.counters["driver_share"] = totalNs ? static_cast<double>(totalNs - standInNs) / totalNs : 0.0;
}
// 0: download only; 1: download and verify.
BENCHMARK(Download256KB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
