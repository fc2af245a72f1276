#pragma once
// The J-Link communication log: what the library reports of its traffic with the probe, handed
// over in text fragments that are assembled into lines, each prefixed with the milliseconds the
// line took to arrive. After more than a limit of bytes a file is closed with a note and the log
// goes on in the base path followed by "_1", "_2", ...
//
// The library may call the writer from threads of its own while the driver writes its own lines,
// so every operation takes the log's lock. Nothing here calls the library.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class JLinkComLog
{
public:
    static constexpr uint64_t kRollOverBytes = 100000000;
    // The longest line kept back while its fragments arrive; a longer one is written out as it
    // grows, its prefix first.
    static constexpr size_t kPendingCapacity = 800;

    explicit JLinkComLog(uint64_t rollOverBytes = kRollOverBytes);
    ~JLinkComLog();
    JLinkComLog(const JLinkComLog&) = delete;
    JLinkComLog& operator=(const JLinkComLog&) = delete;

    // Remembers `path` as the base path and creates the file; true when a new file was opened
    // (the caller then registers the writer and writes the start lines). With a log open
    // already, or an empty path, only "**** Logging restarted ???" is written (to the open log).
    bool Open(const std::string& path);
    void Write(const char* text);
    void Write(const std::string& text) { Write(text.c_str()); }
    // Ends the pending line, writes "Closed" and closes the file.
    void Close();
    bool IsOpen() const;
    // The file written now ("" when none).
    std::string CurrentPath() const;

private:
    bool CreateFile(const std::string& path);
    void WriteLocked(const char* text, size_t length);
    void Put(const std::string& text);
    uint64_t ElapsedMs();

    mutable std::mutex mutex_;
    const uint64_t rollOverBytes_;
    std::FILE* file_ = nullptr;
    std::string basePath_;
    std::string currentPath_;
    uint32_t rollOverCount_ = 0;
    uint64_t byteTotal_ = 0;
    std::string pending_;
    bool prefixWritten_ = false;
    uint64_t lineStartMs_ = 0;
    std::string rollOverNote_;
    bool noteLoaded_ = false;
    // The 31-bit tick counter and its wraps, for ElapsedMs.
    bool clockStarted_ = false;
    uint32_t lastTick_ = 0;
    uint64_t wraps_ = 0;
};

// The one log of the library, alive as long as the driver library.
JLinkComLog& TheJLinkComLog();
// The writer registered with the library: TheJLinkComLog().Write.
void WriteJLinkComLog(const char* text) noexcept;
// "Logging started @ 2024-05-01 09:05" with the current date and time (UTC), as a line.
std::string JLinkComLogStartLine();
