/*
 * Loads a program in a fixed order: the image is read, every segment is checked against the memory
 * zone, the symbols are loaded and the load is registered with sim.Programs(). Only then is the
 * code downloaded, through the driver's entries when a driver is attached and otherwise straight
 * into the routed store. A successful download marks the load as downloaded. Announcing runs the
 * same load without a download and then only brackets it with DbDownloadBegin and DbDownloadEnd.
 * Verification reads each segment back in download-sized chunks and counts the bytes that differ.
 */
#include "kernel/KsProgramLoader.h"

#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace
{

std::string Hex(uint64_t value)
{
    char text[24];
    // The address is padded to at least eight hex digits, so 0x1000 becomes "0x00001000"; a full
    // 64-bit value needs 19 characters, which fits in the 24.
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// A program whose code reaches outside plain memory cannot be written at all; it is refused
// before anything is loaded.
bool FitsMemory(const KsProgramImage& program, std::string& error)
{
    // Without a memory zone every segment is refused; a program with no segments passes.
    const ImZone* memory = ImZoneTable::Find(ImZoneMemory);
    for (const KsProgramSegment& segment : program.Segments())
    {
        // Example: 256 bytes at 0x20000000 end at 0x200000FF. The check last < address catches a
        // range that wraps past the top, and an empty segment also fails, because its last byte
        // lies just below its start.
        const uint64_t last = segment.address + segment.bytes.size() - 1;
        if (!memory || segment.address < memory->start || last < segment.address || last > memory->end)
        {
            error = "its code at " + Hex(segment.address) + " (" + std::to_string(segment.bytes.size()) +
                    " bytes) lies outside the target's memory";
            return false;
        }
    }
    return true;
}

std::string EntryFailure(const char* entry, int16_t result)
{
    return std::string(entry) + " answered " + std::to_string(result);
}

// Writes the code through the driver's download entries. A failed write ends the writing, but
// the download is still ended, so the driver leaves its download state; the error says how much
// of the program reached the target.
int32_t DownloadThroughDriver(DkDriverFunctions& entries, const KsProgramImage& program,
                              const KsLoadProgress& progress, KsLoadOutcome& outcome)
{
    // All three entries are required; without any one of them nothing is called on the driver.
    if (!entries.DbDownloadBegin || !entries.DbMemoryWrite || !entries.DbDownloadEnd)
    {
        outcome.error = "the driver has no download entries";
        return DkFailedReported;
    }
    // If begin fails, DbDownloadEnd is not called and begin's own code is returned.
    const int16_t begun = entries.DbDownloadBegin(program.Path().c_str());
    if (begun != 0)
    {
        outcome.error = EntryFailure("DbDownloadBegin", begun) + "; nothing was written";
        return begun;
    }
    const uint64_t total = program.ByteCount();
    int16_t failed = 0;
    // One status buffer is reused for every chunk and zeroed before each write, so a nonzero
    // status left from an earlier chunk is not taken as a refusal.
    std::vector<uint8_t> byteStatus(kKsDownloadChunk);
    for (const KsProgramSegment& segment : program.Segments())
    {
        // Segments go out in 4096-byte pieces: 10000 bytes are written as 4096, 4096 and 1808. The
        // loop stops at the first failure.
        for (size_t offset = 0; offset < segment.bytes.size() && failed == 0; offset += kKsDownloadChunk)
        {
            const uint32_t count =
                static_cast<uint32_t>(std::min<size_t>(kKsDownloadChunk, segment.bytes.size() - offset));
            const DkLocation at{ImZoneMemory, 0, segment.address + offset};
            std::fill(byteStatus.begin(), byteStatus.end(), 0);
            const int16_t written =
                entries.DbMemoryWrite(0, &at, count, segment.bytes.data() + offset, byteStatus.data());
            // Only the statuses of this chunk's count bytes are examined; the first nonzero one
            // marks the refused byte.
            const auto refused = std::find_if(byteStatus.begin(), byteStatus.begin() + count,
                                              [](uint8_t status) { return status != 0; });
            if (written != 0 || refused != byteStatus.begin() + count)
            {
                // A nonzero code from DbMemoryWrite wins; a refusal under a success code becomes
                // DkFailedReported. The failed chunk is not added to bytesWritten.
                failed = written != 0 ? written : int16_t{DkFailedReported};
                // This is computed in both cases but used only in the message for a refused byte.
                const uint64_t where = at.address + static_cast<uint64_t>(refused - byteStatus.begin());
                outcome.error = written != 0 ? EntryFailure("DbMemoryWrite", written) + " for " +
                                                   std::to_string(count) + " bytes at " + Hex(at.address)
                                             : "the driver did not write the byte at " + Hex(where) +
                                                   " (status " + std::to_string(*refused) + ")";
                break;
            }
            outcome.bytesWritten += count;
            if (progress)
                progress(outcome.bytesWritten, total);
        }
        if (failed != 0)
            break;
    }
    // The download is ended even after a failed write, always with the program's entry point.
    const DkLocation entry{ImZoneMemory, 0, program.EntryPoint()};
    const int16_t ended = entries.DbDownloadEnd(&entry);
    if (failed != 0)
    {
        // Example: a failure in the third chunk of a 10000-byte program adds "only 8192 of 10000
        // bytes reached the target".
        outcome.error += "; only " + std::to_string(outcome.bytesWritten) + " of " + std::to_string(total) +
                         " bytes reached the target";
        if (ended != 0)
            outcome.error += ", and " + EntryFailure("DbDownloadEnd", ended);
        // The write's failure code is returned even when DbDownloadEnd failed as well.
        return failed;
    }
    if (ended != 0)
    {
        outcome.error = EntryFailure("DbDownloadEnd", ended);
        return ended;
    }
    return DkOk;
}

// Each segment is written whole through the route, with no chunking and no check; progress is
// reported once per segment and the result is always DkOk.
int32_t DownloadIntoStore(KernelSim& sim, const KsProgramImage& program, const KsLoadProgress& progress,
                          KsLoadOutcome& outcome)
{
    const uint64_t total = program.ByteCount();
    for (const KsProgramSegment& segment : program.Segments())
    {
        // Where the model's memory goes: the store, or what a test routed it to.
        sim.Target().Route().Write(DkLocation{ImZoneMemory, 0, segment.address}, segment.bytes.data(),
                                   segment.bytes.size());
        outcome.bytesWritten += segment.bytes.size();
        if (progress)
            progress(outcome.bytesWritten, total);
    }
    return DkOk;
}

} // namespace

KsLoadOutcome KsAnnounceProgram(KernelSim& sim, const std::string& path)
{
    // If the load fails, or no driver is attached, the outcome is returned unchanged, so with no
    // driver a successful load announces nothing.
    KsLoadOutcome outcome = KsLoadProgram(sim, path, false);
    DkDriverFunctions* entries = sim.Host().Entries();
    if (outcome.status != DkOk || !entries)
        return outcome;
    const std::optional<KsProgramLoad> load = sim.Programs().Find(outcome.handle);
    // A missing entry turns the outcome into a failure, but the load stays registered and its
    // handle is kept.
    if (!entries->DbDownloadBegin || !entries->DbDownloadEnd || !load)
    {
        outcome.status = DkFailedReported;
        outcome.error = "the driver has no download entries";
        return outcome;
    }
    const int16_t begun = entries->DbDownloadBegin(load->program->Path().c_str());
    const DkLocation entry{ImZoneMemory, 0, load->program->EntryPoint()};
    // The end call happens only after a successful begin; otherwise ended repeats begin's code, so
    // the check below reports begin.
    const int16_t ended = begun == 0 ? entries->DbDownloadEnd(&entry) : begun;
    if (begun != 0 || ended != 0)
    {
        outcome.status = begun != 0 ? begun : ended;
        outcome.error = EntryFailure(begun != 0 ? "DbDownloadBegin" : "DbDownloadEnd", outcome.status);
    }
    return outcome;
}

KsLoadOutcome KsLoadProgram(KernelSim& sim, const std::string& path, bool download,
                            const KsLoadProgress& progress)
{
    // A failure before registration returns the defaults: status -1 and handle 0.
    KsLoadOutcome outcome;
    std::string reason;
    std::shared_ptr<const KsProgramImage> program = KsProgramImage::Read(path, reason);
    if (!program)
    {
        outcome.error = "cannot load '" + path + "': " + reason;
        return outcome;
    }
    if (!FitsMemory(*program, reason))
    {
        outcome.error = "cannot load '" + path + "': " + reason;
        return outcome;
    }
    // The symbols first: a program whose debug information cannot be read leaves the target
    // untouched.
    if (!sim.Target().LoadSymbols(path, reason))
    {
        outcome.error = "cannot load '" + path + "': " + reason;
        return outcome;
    }
    // The handle is assigned before the download, so a failed download leaves the load registered,
    // with a nonzero status and the error.
    outcome.handle = sim.Programs().Add(program);
    if (!download)
    {
        outcome.status = DkOk;
        return outcome;
    }
    DkDriverFunctions* entries = sim.Host().Entries();
    outcome.status = entries ? DownloadThroughDriver(*entries, *program, progress, outcome)
                             : DownloadIntoStore(sim, *program, progress, outcome);
    if (outcome.status == DkOk)
        sim.Programs().MarkDownloaded(outcome.handle);
    else
        outcome.error = "downloading '" + path + "' failed: " + outcome.error;
    return outcome;
}

int32_t KsUnloadProgram(KernelSim& sim, uint32_t handle)
{
    // An unknown handle fails without touching the symbols.
    if (!sim.Programs().Remove(handle))
        return DkFailedReported;
    // Symbols are unloaded without naming which load they came from.
    sim.Target().UnloadSymbols();
    return DkOk;
}

KsVerifyOutcome KsVerifyProgram(KernelSim& sim, size_t reportLimit)
{
    KsVerifyOutcome outcome;
    const std::optional<KsProgramLoad> load = sim.Programs().Current();
    if (!load)
    {
        outcome.error = "no program is loaded";
        return outcome;
    }
    // One read buffer of chunk size is reused for every chunk.
    std::vector<uint8_t> found(kKsDownloadChunk);
    for (const KsProgramSegment& segment : load->program->Segments())
    {
        for (size_t offset = 0; offset < segment.bytes.size(); offset += kKsDownloadChunk)
        {
            const size_t count = std::min<size_t>(kKsDownloadChunk, segment.bytes.size() - offset);
            const DkLocation at{ImZoneMemory, 0, segment.address + offset};
            // A failed read ends verification at once; compared and mismatches keep the counts
            // from the chunks already read.
            const int16_t read = sim.Host().ReadMemory(at, found.data(), count);
            if (read != 0)
            {
                outcome.status = read;
                outcome.error = "cannot read " + std::to_string(count) + " bytes at " + Hex(at.address) +
                                " (the target answered " + std::to_string(read) + ")";
                return outcome;
            }
            for (size_t i = 0; i < count; ++i)
            {
                const uint8_t expected = segment.bytes[offset + i];
                if (found[i] == expected)
                    continue;
                ++outcome.mismatches;
                // Every mismatch is counted, but only the first reportLimit are kept; a limit of 0
                // keeps none.
                if (outcome.first.size() < reportLimit)
                    outcome.first.push_back({at.address + i, expected, found[i]});
            }
            outcome.compared += count;
        }
    }
    outcome.status = outcome.mismatches == 0 ? DkOk : DkFailedReported;
    return outcome;
}
