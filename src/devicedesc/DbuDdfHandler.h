#pragma once
// The device description file reader: one per process, loaded once per session.
#include "devicedesc/DdfRecords.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Expands host argument variables such as $PROJ_DIR$ in place; installed by the host binding.
using DbuDdfArgVarExpander = bool (*)(std::string& text);

class DbuDdfHandler
{
public:
    // The process-wide reader, created on first use.
    static DbuDdfHandler& Instance();

    // The weak-flag table's size: no more files than this are taken in.
    static constexpr size_t kMaxFiles = 100;

    DbuDdfHandler();
    virtual ~DbuDdfHandler();
    DbuDdfHandler(const DbuDdfHandler&) = delete;
    DbuDdfHandler& operator=(const DbuDdfHandler&) = delete;

    virtual int SetDeviceFile(const std::string& name, bool report);
    virtual int Parse(bool report);
    virtual int Load(const std::string& name, bool report);
    virtual int AddExtraFiles(uint32_t count, const std::string* names);
    virtual bool HasFiles() const;
    virtual bool IsDeviceFileGiven() const;
    virtual bool IsDeviceFileFound() const;
    virtual std::string DeviceFileName() const;
    virtual bool HasSfrFile() const;
    virtual std::string SfrFileName() const;
    virtual void SetUtf8(bool on);
    virtual bool IsUtf8() const;
    virtual bool Lookup(const std::string& section, const std::string& key, std::string& value,
                        int32_t& fileIndex) const;
    // The text stays valid as long as the handler lives, also while later files are added.
    virtual bool GetSfr(uint32_t index, const std::string*& text, int32_t& fileIndex) const;
    virtual bool GetSfrDotted(uint32_t index, const std::string*& text, int32_t& fileIndex) const;
    virtual bool GetWeakSfr(uint32_t index, std::string& text, int32_t& fileIndex) const;
    virtual bool GetWeakSfrDotted(uint32_t index, std::string& text, int32_t& fileIndex) const;
    virtual bool GetGroup(uint32_t index, std::string& text, int32_t& fileIndex) const;
    // Only the low 16 bits of the index count.
    virtual bool GetReset(uint32_t index, DdfResetRecord& record) const;
    // Only the low 16 bits of the index count.
    virtual bool GetInterrupt(uint32_t index, std::string& text, int32_t& fileIndex) const;
    virtual bool GetMemoryRange(uint32_t index, DdfMemoryRange& range, int32_t& fileIndex) const;
    virtual bool GetMemoryLine(uint32_t index, std::string& text, int32_t& fileIndex) const;
    virtual bool GetProtectRange(uint32_t index, DdfProtectRange& range, int32_t& fileIndex) const;
    virtual bool GetProtectLine(uint32_t index, std::string& text, int32_t& fileIndex) const;

    // True when the file defines peripheral registers: an SVD file, or a file whose first
    // line after "[Sfr]" other than comments begins with "sfr".
    bool AnySfrs(const std::string& fileName) const;
    bool GetFileName(uint32_t index, std::string& name) const;
    // Copies every name and returns their number when `capacity` suffices, else returns 0.
    uint32_t GetFileNames(uint32_t capacity, std::string* names) const;
    void SetMemorySection(const std::string& section);
    void SetInterruptSection(const std::string& section);
    // Reports a device file that was given but could not be found; false then.
    bool ReportIfNotFound() const;

    void SetArgVarExpander(DbuDdfArgVarExpander expander);

private:
    struct FileEntry
    {
        std::string name; // as given, or as resolved for an include
        std::string key;  // the absolute, normalised path that tells files apart
        bool weak = false;
    };

    void SetDeviceFileSteps(const std::string& name, bool report);
    void ParseSteps(bool report);
    bool CheckFile(bool report, int32_t referencingIndex, const std::string& name);
    bool AppendFile(bool report, int32_t referencingIndex, const std::string& name, bool weak);
    void AddAndParse(bool report, int32_t referencingIndex, const std::string& name, bool weak);
    void ParseFile(bool report, int32_t fileIndex);
    void HandleInclude(bool report, int32_t fileIndex, const std::string& line);
    void HandleKeyLine(bool report, int32_t fileIndex, const std::string& section, const std::string& line);
    void ReadSfrInclude(bool report);
    std::string ResolveIncludePath(const std::string& currentFile, const std::string& name) const;
    std::string FileNameAt(int32_t index) const;
    bool InFileTable(const std::string& name) const;

    std::vector<FileEntry> files_;
    int32_t svdReference_ = -1;
    std::string deviceFileName_;
    bool given_ = false;
    bool found_ = false;
    std::string sfrFileName_;
    bool hasSfrFile_ = false;
    bool utf8_ = false;
    std::string memorySection_ = "Memory";
    std::string interruptSection_ = "InterruptList";
    std::map<std::pair<std::string, std::string>, DdfValueEntry> values_;
    std::vector<DdfMemoryEntry> memory_;
    std::vector<DdfProtectEntry> protect_;
    std::vector<DdfLineEntry> interrupts_;
    std::vector<DdfResetRecord> resets_;
    // Deques: GetSfr hands out pointers into these, and later files keep appending.
    std::deque<DdfLineEntry> sfr_;
    std::deque<DdfLineEntry> sfrDotted_;
    std::deque<DdfLineEntry> weakSfr_;
    std::deque<DdfLineEntry> weakSfrDotted_;
    std::vector<DdfLineEntry> groups_;
    // Whether reset lines carry names is decided by the first reset line read.
    int resetNames_ = -1;
    bool setDeviceFileDone_ = false;
    bool parseDone_ = false;
    bool loadDone_ = false;
    DbuDdfArgVarExpander expander_ = nullptr;
};
