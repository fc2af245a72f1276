#pragma once
// What a download writes: the loadable segments of an ELF program at their load addresses, and
// its entry point. Data that the program copies to RAM at start-up is written where it is kept
// (its load address in flash), not where it runs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct KsProgramSegment
{
    uint64_t address = 0; // load address
    std::vector<uint8_t> bytes;
};

class KsProgramImage
{
public:
    // Null and an error text when the file is missing, unreadable, no 32-bit ARM ELF program,
    // or has nothing to load.
    static std::unique_ptr<KsProgramImage> Read(const std::string& path, std::string& error);

    const std::string& Path() const { return path_; }
    uint64_t EntryPoint() const { return entry_; }
    const std::vector<KsProgramSegment>& Segments() const { return segments_; }
    uint64_t ByteCount() const;

private:
    KsProgramImage() = default;

    std::string path_;
    uint64_t entry_ = 0;
    std::vector<KsProgramSegment> segments_;
};
