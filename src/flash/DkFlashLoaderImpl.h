#pragma once
// The state of one flash loader manager and the steps of its passes: the protocol with a
// fragment-style loader (init, writes, checksums, sign-off, each ended at FlashBreak), the
// standalone-style pass, and the preparation of the application's images.
#include "flash/DkFlashLoaderManager.h"
#include "flash/FlashDictionary.h"
#include "flash/FlashTransactionPlanner.h"
#include "flash/SimpleCodeImage.h"
#include "kernelapi/DkType.h"
#include "norfra/UxArgVarExpander.h"
#include "runtime/GeCpuTimes.h"

#include <array>
#include <chrono>
#include <memory>

class DkFlashLoaderManager::Impl final : public DkFlash::LowLevelInterface::BreakHook, public UxArgVarExpander
{
public:
    Impl(Callback callback, DkFlash::LowLevelInterface* interface, uint32_t context, bool quiet);
    ~Impl() override;

    bool OnBreak(uint32_t core) override;
    // "$FLASH_FILEPATH$" and "$FLASH_LOADER_PATH$" while the manager lives.
    bool Expand(std::string& text) override;

    // Hands the loader its arguments as a C program's argc and argv: the texts go into
    // `__argvbuf`, the elements of `__argv` point at them and `__argc` counts them.
    static void WriteArguments(const std::vector<std::string>& arguments, const std::string& loaderName,
                               DkFlash::LowLevelInterface& interface);

    // Image preparation.
    int16_t Convert(const std::vector<std::string>& files);
    void LoadImages(const std::vector<std::string>& files, SimpleCodeImage& application);
    int16_t SplitImage(SimpleCodeImage& application);
    void SelectRange(SimpleCodeImage& source, const std::string& name, uint32_t start, uint32_t end,
                     SimpleCodeImage& destination);
    bool CheckPlacement(const SimpleCodeImage& image);
    // Records of different kinds that overlap cannot share a pass without a range: a
    // DkSimpleCode::Error naming both.
    void RefuseKindsOverlapping(const SimpleCodeImage& image);
    int16_t VerifyImage(const std::string& path);
    // The simple-code file the kernel converts `file` into, in the manager's private folder.
    std::string SimpleCodePath(const std::string& file);

    // The RAM an external loader download overwrites: saved before, given back after the pass.
    std::vector<DkFlash::RamRange> PlanRamSave();
    void RestoreRam();

    // Passes.
    void RunFlashPass(const FlashPass& pass, const SimpleCodeImage& image, bool eraseOnly);
    void RunFragmentPass(const FlashPass& pass, const SimpleCodeImage& image, bool eraseOnly);
    void RunStandalonePass(const FlashPass& pass, const SimpleCodeImage& image);
    void TryOnePass(const FlashPass& pass);
    // The core as a loader must find it: its interrupts masked (with the standard interface).
    void MaskInterrupts();
    // "Duration: " and the pass's time since `started`, CPU and elapsed.
    static void TraceDuration(const GeCpuTimes& started);
    // Reports an error of a pass operation as the operation's table says and answers its code.
    int16_t PassFailure(int code, const std::string& text, bool reportAbort);

    Callback callback;
    DkFlash::LowLevelInterface* interface = nullptr;
    std::unique_ptr<StdLowLevelInterface> standardInterface;
    uint32_t context = 0;
    bool external = false;
    std::vector<FlashPass> passes;
    std::vector<FlashPassLayout> layouts;
    size_t currentLayout = 0;
    std::vector<std::unique_ptr<SimpleCodeImage>> passImages;
    std::unique_ptr<SimpleCodeImage> application;
    PostInitHandler* postInit = nullptr;
    std::vector<IgnoreRange> ignoreRanges;
    FlashDevice device;
    std::string applicationName;
    std::string temporaryImagePath;
    std::string loaderPath;
    FlashDictionary dictionary;
    bool quiet = false;
    // Seconds the loaders of the download in progress ran on the target.
    double downloadOnTarget = 0;
    // The flash blocks each pass of the converted application has planned to program (the pass
    // index, the first address and the end): a later pass that would erase one of them again
    // would wipe what the earlier pass wrote.
    struct ProgrammedBlock
    {
        size_t pass = 0;
        uint64_t start = 0;
        uint64_t end = 0;
    };
    std::vector<ProgrammedBlock> programmedBlocks;

private:
    enum Entry
    {
        kInitEntry,
        kWriteEntry,
        kEraseWriteEntry,
        kBreak,
        kChecksumEntry,
        kSignoffEntry,
        kBufferStart,
        kBufferEnd,
        kParams,
        kEntryCount,
    };
    enum Phase
    {
        kPhaseInit,
        kPhaseWrite,
        kPhaseErase,
        kPhaseChecksum,
        kPhaseSignoff,
        kPhaseDone,
    };
    using Params = std::array<uint32_t, 5>;

    FlashPassLayout& Layout() { return layouts[currentLayout]; }
    // Loads the device's macro file, the loader and its entries; false when the loader could not
    // be loaded (status in `status`).
    bool LoadLoader(const FlashPass& pass, bool& beforeDone, bool& macroLoaded, int& status);
    void UnloadLoader(bool& macroLoaded, uint8_t macroFlag);
    void LookUpEntries();
    void SizeBuffer();
    void WriteParams(const Params& params, const std::string& operation);
    Params ReadParams();
    std::string ReadBufferText();
    void WriteBuffer(const std::vector<uint8_t>& bytes, const std::string& what);
    void EnterEntry(Entry entry);
    // `name` names the loader in argument messages.
    void CallInit(const std::vector<std::string>& arguments, const std::string& name, uint32_t imageSize,
                  uint32_t imageStart);
    void CallWrite(uint32_t block, uint32_t offset, const std::vector<uint8_t>& bytes);
    void CallEraseWrite(uint32_t block, uint32_t blockSize, uint32_t offset,
                        const std::vector<uint8_t>& bytes);
    void CallMultiErase(const FlashTransaction& transaction);
    void CallChecksum(uint32_t start, uint32_t count);
    void CallSignoff();
    // Member 1 of what a write, erase or sign-off left: anything but 0 fails the pass.
    void CheckLoaderAnswer();
    bool OnInitDone();
    bool OnWriteDone(bool afterErase);
    bool OnChecksumDone();
    bool OnSignoffDone();
    bool Finish();
    // The loader's init with the given arguments: written into the loader when it takes them.
    void HandArguments(const std::vector<std::string>& arguments, const std::string& name);
    // A run of the loader starts from init, with no steps and no time on target.
    void ResetRun();
    // Runs the loader from the entry set: 0, or -1 when a call ran on the target for the call
    // limit without coming back; an abort, a stop never confirmed or work around a call that
    // outlasted its limit is thrown.
    int32_t RunLoader();
    void StartTransaction(bool afterErase);
    void Advance();
    void ChecksumRecord();
    void Relocate(const FlashPass& pass, std::vector<FlashRecord>& records, uint32_t imageStart);
    // Refuses a plan that erases a block another pass of the application programmed, and
    // records the blocks of this pass's plan.
    void RefuseBlocksOfOtherPasses();
    // The pass's devices: its own device file first, then each one a device override named.
    void MeetFirstDevice(const std::string& path);
    // The device override the loader's init just asked for: a device this pass ran before would
    // restart the pass without end, and is refused with the cycle.
    void MeetOverrideDevice();
    // The failure to load the current device's loader program, naming the program.
    DkFlash::Error LoaderProgramNotLoaded(int loadStatus) const;

    std::array<DkLocation, kEntryCount> entries{};
    std::array<uint32_t, 5> paramOffsets{};
    std::array<uint32_t, 5> paramSizes{};
    uint32_t paramBlockSize = 0;
    bool hasArguments = false;
    bool hasChecksum = false;
    bool hasSignoff = false;
    bool eraseOnly = false;
    int phase = kPhaseInit;
    std::vector<FlashRecord> records;
    // The bytes of records merged where the image's records overlapped.
    std::vector<std::vector<uint8_t>> orderedBytes;
    FlashPacketList packets;
    std::vector<FlashTransaction> transactions;
    size_t currentTransaction = 0;
    int64_t stepsDone = 0;
    int64_t stepsTotal = 0;
    size_t checksumIndex = 0;
    uint16_t expectedChecksum = 0;
    uint64_t bufferSize = 0;
    uint64_t bufferExtent = 0;
    int status = 0;
    std::string statusText;
    std::string overridePath;
    std::string overrideKey;
    struct DeviceMet
    {
        std::string identity;
        std::string path;
        std::string key; // the key that named it; empty for the pass's own device
    };
    std::vector<DeviceMet> devicesMet;
    uint32_t loaderHandle = 0;
    bool loaderLoaded = false;
    struct RamSegment
    {
        DkLocation start;
        uint32_t size = 0;
        std::string names;
    };
    struct SavedRam
    {
        DkLocation start;
        std::vector<uint8_t> bytes;
    };
    std::vector<RamSegment> ramToSave;
    std::vector<SavedRam> savedRam;
    // When the target was last started, and the loader's time on it in this pass.
    GeCpuTimes snapshot;
    GeCpuTimes onTarget{0, 0, 0};
    // The private folder of the simple-code files; made at the first conversion, removed with
    // the manager.
    std::string privateFolder;
    unsigned simpleCodeFiles = 0;
};
