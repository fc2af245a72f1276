#pragma once
// Loading the application the way the host's kernel does: the program's symbols into the
// model, its code into the target. With a driver attached the code travels through the
// driver's download entries (DbDownloadBegin, DbMemoryWrite piece by piece, DbDownloadEnd);
// without one it goes into the stand-in's store. Verification reads the code back the same way.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KernelSim;

struct KsLoadOutcome
{
    int32_t status = -1; // 0 when loaded (and downloaded when asked)
    uint32_t handle = 0; // the load's handle; 0 when nothing was loaded
    uint64_t bytesWritten = 0;
    std::string error; // what went wrong, for the user
};

// Told the bytes written so far and the bytes to write; on the thread that loads.
using KsLoadProgress = std::function<void(uint64_t written, uint64_t total)>;

KsLoadOutcome KsLoadProgram(KernelSim& sim, const std::string& path, bool download,
                            const KsLoadProgress& progress = {});
// Loads the program's symbols and, with a driver attached, tells the driver of the application's
// download (DbDownloadBegin, then DbDownloadEnd with its entry) without writing a byte: the
// bytes take another road to the target (a flash loader's).
KsLoadOutcome KsAnnounceProgram(KernelSim& sim, const std::string& path);
// Forgets the load and the symbols it brought; -1 for a handle that is not loaded.
int32_t KsUnloadProgram(KernelSim& sim, uint32_t handle);

struct KsMismatch
{
    uint64_t address = 0;
    uint8_t expected = 0;
    uint8_t found = 0;
};

struct KsVerifyOutcome
{
    int32_t status = -1; // 0 when every byte matched
    uint64_t compared = 0;
    uint64_t mismatches = 0;
    std::vector<KsMismatch> first; // the first mismatches, up to the limit asked for
    std::string error;
};

// Compares the target's memory with the current program's code.
KsVerifyOutcome KsVerifyProgram(KernelSim& sim, size_t reportLimit);

// The piece of the image one DbMemoryWrite carries during a download.
inline constexpr uint32_t kKsDownloadChunk = 4096;
