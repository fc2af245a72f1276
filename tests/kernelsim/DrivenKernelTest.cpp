// The stand-in with a driver attached: go, step, stop, memory, registers and downloads call the
// driver's entries the way a host's session does.
#include "firmware/ZelFirmwarePaths.h"
#include "image/ImZoneTable.h"
#include "kernel/KernelSim.h"
#include "kernel/KsProgramLoader.h"
#include "kernel/model/KsProgramImage.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Generous: a slow machine running tests in parallel must never hit it.
constexpr auto kLimit = 30s;

// Reads the kernel entry at index from the sim's table as function type Fn, so a test calls kernel
// entries the way a host would.
template <typename Fn> Fn Slot(KernelSim& sim, DkKernelOp index)
{
    return DkKernelOpAt<Fn>(*sim.Table(), index);
}

// A driver entry table over a target of its own: it records which entries ran and on which
// thread, holds a go until it is told to stop, keeps memory and registers in maps, and answers
// what the test sets.
class FakeDriver
{
public:
    FakeDriver()
    {
        // The static entries reach the most recently constructed instance through current, which
        // the destructor clears again.
        current = this;
        // Only these eight entries are filled; the rest of the zero-initialised table stays null.
        table.DbMemoryRead = &MemoryRead;
        table.DbMemoryWrite = &MemoryWrite;
        table.DbCycleCounterGet = &CycleCounterGet;
        table.DbDownloadBegin = &DownloadBegin;
        table.DbDownloadEnd = &DownloadEnd;
        table.DbTargetGo = &TargetGo;
        table.DbTargetStep = &TargetStep;
        table.DbTargetStop = &TargetStop;
    }
    ~FakeDriver() { current = nullptr; }

    std::vector<std::string> Calls() const
    {
        std::lock_guard lock(mutex);
        return calls;
    }
    bool WaitForGo()
    {
        std::unique_lock lock(mutex);
        // Waits up to kLimit for TargetGo to block, and returns false on timeout.
        return changed.wait_for(lock, kLimit, [this] { return goWaiting; });
    }

    DkDriverFunctions table{};
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
    std::thread::id goThread;
    bool goWaiting = false;
    bool stopRequested = false;
    std::map<std::pair<DkZoneId, uint64_t>, uint8_t> memory;
    uint64_t writableEnd = UINT64_MAX; // writes reaching this address fail
    // A non-zero value is answered by every read instead of reading memory.
    int16_t readAnswer = 0;
    std::string downloadPath;
    DkLocation downloadEntry{};
    std::vector<uint32_t> hits;

    static FakeDriver* current;

private:
    void Record(const std::string& call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }

    static int16_t MemoryRead(uint32_t, const DkLocation* at, uint32_t count, uint8_t* buffer, uint8_t*)
    {
        FakeDriver& self = *current;
        // Record takes the mutex itself, so it is called before this lock; std::mutex cannot be
        // locked twice by one thread.
        self.Record("DbMemoryRead");
        std::lock_guard lock(self.mutex);
        if (self.readAnswer != 0)
            return self.readAnswer;
        for (uint32_t i = 0; i < count; ++i)
        {
            const auto found = self.memory.find({at->zone, at->address + i});
            // Bytes never written read as 0; each byte is looked up by its zone and address.
            buffer[i] = found == self.memory.end() ? 0 : found->second;
        }
        return 0;
    }

    static int16_t MemoryWrite(uint32_t, const DkLocation* at, uint32_t count, const uint8_t* data, uint8_t*)
    {
        FakeDriver& self = *current;
        self.Record("DbMemoryWrite");
        std::lock_guard lock(self.mutex);
        // A write fails as a whole, writing nothing, when its end passes writableEnd. For example,
        // 0x20 bytes at 0x080000F0 end at 0x08000110 and fail against 0x08000100.
        if (at->address + count > self.writableEnd)
            return -1;
        for (uint32_t i = 0; i < count; ++i)
            self.memory[{at->zone, at->address + i}] = data[i];
        return 0;
    }

    static int16_t CycleCounterGet(uint32_t, uint64_t* count)
    {
        current->Record("DbCycleCounterGet");
        *count = 1234;
        return 0;
    }

    static int16_t DownloadBegin(const char* path)
    {
        current->Record("DbDownloadBegin");
        current->downloadPath = path;
        return 0;
    }

    static int16_t DownloadEnd(const DkLocation* entry)
    {
        current->Record("DbDownloadEnd");
        current->downloadEntry = *entry;
        return 0;
    }

    // Runs until a stop is requested, then reports the hits the test set.
    static int16_t TargetGo(uint32_t, uint32_t* hitCount, uint32_t* hitList)
    {
        // This blocks the calling thread until TargetStop sets stopRequested. Both flags are
        // cleared afterwards so the next go starts fresh. hitList must hold hits.size() entries.
        FakeDriver& self = *current;
        self.Record("DbTargetGo");
        std::unique_lock lock(self.mutex);
        self.goThread = std::this_thread::get_id();
        self.goWaiting = true;
        // Wakes WaitForGo.
        self.changed.notify_all();
        self.changed.wait(lock, [&] { return self.stopRequested; });
        self.stopRequested = false;
        self.goWaiting = false;
        *hitCount = static_cast<uint32_t>(self.hits.size());
        std::copy(self.hits.begin(), self.hits.end(), hitList);
        // The answer is DkStoppedOnHit even when hits is empty.
        return DkStoppedOnHit;
    }

    static int16_t TargetStep(uint32_t, uint32_t* hitCount, uint32_t*)
    {
        current->Record("DbTargetStep");
        *hitCount = 0;
        return 0;
    }

    static int16_t TargetStop()
    {
        FakeDriver& self = *current;
        self.Record("DbTargetStop");
        std::lock_guard lock(self.mutex);
        // The flag is set under the mutex before notifying, so TargetGo cannot miss it between its
        // check and its wait.
        self.stopRequested = true;
        self.changed.notify_all();
        return 0;
    }
};

FakeDriver* FakeDriver::current = nullptr;

// What the executors of step and stop commands heard, through the registered callback table.
struct Completions
{
    // The kernel calls these when a step or stop completes. They record which executor heard which
    // completion in shared static state that SetUp clears.
    static int32_t First(void* executor, uint32_t)
    {
        std::lock_guard lock(mutex);
        heard.push_back({executor, DkCb_ExecFirstCompletion});
        return 0;
    }
    static int32_t Second(void* executor, uint32_t)
    {
        std::lock_guard lock(mutex);
        heard.push_back({executor, DkCb_ExecSecondCompletion});
        return 0;
    }
    static std::vector<std::pair<void*, uint16_t>> Heard()
    {
        std::lock_guard lock(mutex);
        return heard;
    }
    static inline std::mutex mutex;
    static inline std::vector<std::pair<void*, uint16_t>> heard;
};

class DrivenKernel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            // Completions is static, so what earlier tests heard must be cleared here.
            std::lock_guard lock(Completions::mutex);
            Completions::heard.clear();
        }
        callbacks.ExecFirstCompletion = &Completions::First;
        callbacks.ExecSecondCompletion = &Completions::Second;
        // Registering the completion callbacks as a plugin yields clientId, which the step and
        // stop calls pass back.
        ASSERT_EQ(Slot<DkKopFn_Plugin_Register>(sim, DkKop_Plugin_Register)(&callbacks, &clientId), 0);
        // From here on, the host's go, step, memory and download calls go to the fake driver.
        sim.Host().Attach(&driver.table);
    }

    uint32_t Download(const std::string& path, uint8_t downloadFlag = 1, int32_t expected = 0)
    {
        // downloadFlag fills the first flag byte; the second byte is 1 and the rest are 0.
        const DkDownloadFlags flags{{downloadFlag, 1, 0, 0, 0}};
        uint32_t handle = 0;
        EXPECT_EQ(Slot<DkKopFn_Download_OpC8>(sim, DkKop_Download_OpC8)(path.c_str(), &flags, &handle),
                  expected);
        return handle;
    }

    // Members are destroyed in reverse order, so sim goes before driver and callbacks, and their
    // entries stay reachable while the sim shuts down.
    FakeDriver driver;
    PluginCallbackTable callbacks{};
    uint32_t clientId = 0;
    KernelSim sim;
};

TEST_F(DrivenKernel, GoRunsOnTheExecutionThreadUntilAStopFromAnotherThread)
{
    int executor = 0;
    // Exec_Go returns at once, and the driver's go then blocks on the execution thread.
    ASSERT_EQ(Slot<DkKopFn_Exec_Go>(sim, DkKop_Exec_Go)(0), 0);
    ASSERT_TRUE(driver.WaitForGo());
    EXPECT_NE(driver.goThread, std::this_thread::get_id())
        << "go blocks the execution thread, not the caller";
    EXPECT_EQ(Slot<DkKopFn_Exec_IsRunning>(sim, DkKop_Exec_IsRunning)(-1), 1);
    EXPECT_EQ(Slot<DkKopFn_Exec_GetCoreState>(sim, DkKop_Exec_GetCoreState)(0), 1);
    // A second go while one is running is refused with DkNotNow.
    EXPECT_EQ(Slot<DkKopFn_Exec_Go>(sim, DkKop_Exec_Go)(0), DkNotNow) << "one run at a time";

    // Set before the stop, so the released go reports 7 and 9.
    driver.hits = {7, 9};
    ASSERT_EQ(Slot<DkKopFn_Exec_Stop>(sim, DkKop_Exec_Stop)(0, clientId, &executor), 0);
    // Waits until the execution thread has finished the go and its completion.
    ASSERT_TRUE(sim.Host().WaitIdle(kLimit));
    EXPECT_EQ(Slot<DkKopFn_Exec_IsRunning>(sim, DkKop_Exec_IsRunning)(-1), 0);
    const std::optional<KsStopRecord> stop = sim.Host().LastStop();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->result, DkStoppedOnHit);
    EXPECT_EQ(stop->hits, (std::vector<uint32_t>{7, 9}));
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"DbTargetGo", "DbTargetStop"}));
    // The stop's executor hears of it only once the go has returned.
    const auto heard = Completions::Heard();
    ASSERT_EQ(heard.size(), 1u);
    // Only the second completion is heard, and it goes to the stop's executor.
    EXPECT_EQ(heard[0], std::make_pair(static_cast<void*>(&executor), uint16_t{DkCb_ExecSecondCompletion}));
}

TEST_F(DrivenKernel, EveryKindOfStepIsOneDriverStepWhoseExecutorHearsOfIt)
{
    int executor = 0;
    ASSERT_EQ(Slot<DkKopFn_Exec_InstructionStep>(sim, DkKop_Exec_InstructionStep)(0, clientId, &executor), 0);
    ASSERT_TRUE(sim.Host().WaitIdle(kLimit));
    ASSERT_EQ(Slot<DkKopFn_Exec_StepOver>(sim, DkKop_Exec_StepOver)(0, 0, clientId, &executor), 0);
    ASSERT_TRUE(sim.Host().WaitIdle(kLimit));
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"DbTargetStep", "DbTargetStep"}));
    EXPECT_EQ(Completions::Heard().size(), 2u);
    // Each step is counted as a stop, of kind Step.
    EXPECT_EQ(sim.Host().StopCount(), 2u);
    EXPECT_EQ(sim.Host().LastStop()->kind, KsStopRecord::Kind::Step);
    // Running to a location needs breakpoints the stand-in does not place through a driver.
    const DkLocation target{ImZoneMemory, 0, 0x08000100};
    // Running to a location answers -1.
    EXPECT_EQ(Slot<DkKopFn_Exec_GoToLocations>(sim, DkKop_Exec_GoToLocations)(0, 1, &target), -1);
}

// A thread that waits until the execution thread has nothing left to do is woken through the
// idle listener; woken before the thread counted itself idle, it would find it still busy and
// sleep on with nothing left to wake it.
TEST_F(DrivenKernel, TheIdleListenerHearsOfTheLastJobOnlyOnceTheThreadIsIdle)
{
    std::mutex mutex;
    std::condition_variable told;
    std::vector<bool> busyWhenTold;
    // The listener samples Busy at the moment it is called, so the test sees whether the host had
    // already counted itself idle.
    sim.Host().SetIdleListener(
        [&]
        {
            const bool busy = sim.Host().Busy();
            std::lock_guard lock(mutex);
            busyWhenTold.push_back(busy);
            told.notify_all();
        });
    const auto heardOf = [&](size_t count)
    {
        std::unique_lock lock(mutex);
        return told.wait_for(lock, kLimit, [&] { return busyWhenTold.size() >= count; });
    };
    ASSERT_EQ(sim.Host().Step(), 0);
    // One step job gives one idle notice.
    ASSERT_TRUE(heardOf(1));
    // Two jobs queued at once: the thread is idle only after the second.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first job blocks until release, so the second queues behind it, and only one idle notice
    // follows both.
    sim.Host().Post([released] { released.wait(); });
    sim.Host().Post([] {});
    release.set_value();
    ASSERT_TRUE(heardOf(2));
    ASSERT_TRUE(sim.Host().WaitIdle(kLimit));
    // The listener captures locals by reference, so it is removed before they go out of scope.
    sim.Host().SetIdleListener({});
    std::lock_guard lock(mutex);
    EXPECT_EQ(busyWhenTold, (std::vector<bool>{false, false}));
}

TEST_F(DrivenKernel, MemoryAndRegistersAreTheDriversAndItsResultComesBack)
{
    driver.memory[{ImZoneMemory, 0x20000010}] = 0xAB;
    // PC at its register-zone address, little-endian.
    for (uint32_t i = 0; i < 4; ++i)
        driver.memory[{ImZoneRegisters, ImRegisterSet::kPcAddress + i}] =
            static_cast<uint8_t>(0x08000124 >> (8 * i));

    const DkHandle context = Slot<DkKopFn_Context_GetCurrent>(sim, DkKop_Context_GetCurrent)();
    const DkHandle memory = Slot<DkKopFn_Context_GetMemory>(sim, DkKop_Context_GetMemory)(context);
    const DkLocation at{ImZoneMemory, 0, 0x20000010};
    uint8_t byte = 0;
    EXPECT_EQ(Slot<DkKopFn_Memory_Read>(sim, DkKop_Memory_Read)(memory, &at, 1, &byte, 8, 0, context), 0);
    EXPECT_EQ(byte, 0xAB);
    // The disassembler reads code through the memory handle alone, naming no context.
    byte = 0;
    EXPECT_EQ(Slot<DkKopFn_Memory_Read>(sim, DkKop_Memory_Read)(memory, &at, 1, &byte, 8, 0, 0), 0);
    EXPECT_EQ(byte, 0xAB);
    uint8_t written = 0x5C;
    EXPECT_EQ(Slot<DkKopFn_Memory_Write8>(sim, DkKop_Memory_Write8)(memory, &at, 1, &written, 8, 0, context),
              0);
    // The write reached the driver's map.
    EXPECT_EQ((driver.memory[{ImZoneMemory, 0x20000010}]), 0x5C);

    uint64_t pc = 0;
    ASSERT_TRUE(sim.Target().Context().ReadRegister("PC", pc));
    EXPECT_EQ(pc, 0x08000124u);

    uint64_t cycles = 0;
    EXPECT_EQ(Slot<DkKopFn_Exec_GetCycleCounter>(sim, DkKop_Exec_GetCycleCounter)(&cycles), 0);
    EXPECT_EQ(cycles, 1234u);

    // From now on every driver read answers DkNotNow, which the kernel passes back unchanged.
    driver.readAnswer = DkNotNow;
    EXPECT_EQ(Slot<DkKopFn_Memory_Read>(sim, DkKop_Memory_Read)(memory, &at, 1, &byte, 8, 0, context),
              DkNotNow)
        << "a driver busy with a run says so";
    // Reading the sim's own memory store fails, so the byte lived only in the driver.
    EXPECT_TRUE(sim.Target().Memory().Read(at, &byte, 1) == false) << "the store stays out of it";
}

TEST_F(DrivenKernel, ADownloadWritesTheLoadableSegmentsThroughTheDownloadEntries)
{
    std::string error;
    const std::unique_ptr<KsProgramImage> program = KsProgramImage::Read(ZEL_FIRMWARE_ELF, error);
    ASSERT_TRUE(program) << error;
    // With flag 1, the bytes go to the target through the driver's entries.
    const uint32_t handle = Download(ZEL_FIRMWARE_ELF);
    ASSERT_NE(handle, 0u);

    const std::vector<std::string> calls = driver.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "DbDownloadBegin");
    EXPECT_EQ(calls.back(), "DbDownloadEnd");
    EXPECT_EQ(driver.downloadPath, ZEL_FIRMWARE_ELF);
    EXPECT_EQ(driver.downloadEntry.address, program->EntryPoint());
    // Each segment's bytes at its load address: initialised data where flash keeps it.
    for (const KsProgramSegment& segment : program->Segments())
        for (size_t i = 0; i < segment.bytes.size(); ++i)
            ASSERT_EQ((driver.memory[{ImZoneMemory, segment.address + i}]), segment.bytes[i])
                << segment.address + i;

    // The kernel hands out the same segments by the load's handle.
    const auto getSegment = Slot<DkKopFn_Image_GetSegment>(sim, DkKop_Image_GetSegment);
    for (uint32_t index = 0; index < program->Segments().size(); ++index)
    {
        const KsProgramSegment& segment = program->Segments()[index];
        // A null location and buffer ask only for the segment's size.
        ASSERT_EQ(getSegment(handle, index, nullptr, nullptr), segment.bytes.size());
        DkLocation at{};
        std::vector<uint8_t> bytes(segment.bytes.size());
        getSegment(handle, index, &at, bytes.data());
        EXPECT_EQ(at.address, segment.address);
        EXPECT_EQ(bytes, segment.bytes);
    }
    // An index past the last segment, or an unknown handle, answers 0.
    EXPECT_EQ(getSegment(handle, static_cast<uint32_t>(program->Segments().size()), nullptr, nullptr), 0u);
    EXPECT_EQ(getSegment(handle + 1, 0, nullptr, nullptr), 0u);
    EXPECT_NE(sim.Target().Image(), nullptr) << "the program's symbols came along";
    // Verifying against the driver's memory finds no difference.
    EXPECT_EQ(KsVerifyProgram(sim, 4).status, 0);
}

TEST_F(DrivenKernel, AFailedWriteStillEndsTheDownloadAndSaysHowMuchArrived)
{
    driver.writableEnd = 0x08000100; // the first segment does not fit
    const KsLoadOutcome outcome = KsLoadProgram(sim, ZEL_FIRMWARE_ELF, true);
    EXPECT_EQ(outcome.status, -1);
    // The error names the failing entry and its answer.
    EXPECT_NE(outcome.error.find("DbMemoryWrite answered -1"), std::string::npos) << outcome.error;
    std::string error;
    const std::unique_ptr<KsProgramImage> program = KsProgramImage::Read(ZEL_FIRMWARE_ELF, error);
    ASSERT_NE(program, nullptr) << error;
    size_t total = 0;
    for (const KsProgramSegment& segment : program->Segments())
        total += segment.bytes.size();
    // The first write failed and no further writes were made, so zero of the total bytes counted
    // as arrived.
    EXPECT_NE(outcome.error.find("only 0 of " + std::to_string(total) + " bytes reached the target"),
              std::string::npos)
        << outcome.error;
    // After the failed write, DbDownloadEnd still runs, and no more writes follow.
    EXPECT_EQ(driver.Calls(),
              (std::vector<std::string>{"DbDownloadBegin", "DbMemoryWrite", "DbDownloadEnd"}));
    EXPECT_FALSE(sim.Programs().Current()->downloaded);

    // Verification finds mismatches, and verify.first holds two addresses in rising order.
    const KsVerifyOutcome verify = KsVerifyProgram(sim, 2);
    EXPECT_NE(verify.status, 0);
    EXPECT_GT(verify.mismatches, 0u);
    ASSERT_EQ(verify.first.size(), 2u);
    EXPECT_LT(verify.first[0].address, verify.first[1].address);
    EXPECT_GE(verify.first[0].address, 0x08000000u);
}

TEST_F(DrivenKernel, UnusableProgramsAreRefusedBeforeTheTargetIsTouched)
{
    const std::string notElf = ZEL_FIRMWARE_BIN;
    struct Case
    {
        std::string path;
        std::string says;
    };
    // Each case fails at a different check: the file cannot be opened, it is not ELF, or it is an
    // ELF for another machine, here the test's own executable.
    const Case cases[] = {
        {"/nonexistent/app.elf", "No such file or directory"},
        {notElf, "not an ELF file"},
        {"/proc/self/exe", "not a 32-bit ARM program"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const KsLoadOutcome outcome = KsLoadProgram(sim, c.path, true);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_EQ(outcome.handle, 0u);
        EXPECT_NE(outcome.error.find(c.says), std::string::npos) << outcome.error;
        EXPECT_NE(outcome.error.find("cannot load '" + c.path + "'"), std::string::npos) << outcome.error;
    }
    // No driver entry ran for any case, and no program became current.
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_FALSE(sim.Programs().Current());
    uint32_t handle = 7;
    const DkDownloadFlags flags{{1, 1, 0, 0, 0}};
    // The kernel entry also answers -1 and overwrites the given 7 with 0.
    EXPECT_EQ(Slot<DkKopFn_Download_OpC8>(sim, DkKop_Download_OpC8)("/nonexistent/app.elf", &flags, &handle),
              -1);
    EXPECT_EQ(handle, 0u);
}

// A 32-bit ARM executable with one loadable segment of `size` bytes at `address`, whose file
// contents are cut to `fileBytes` when that is smaller.
std::string WriteProgram(const std::string& name, uint32_t address, uint32_t size, uint32_t fileBytes)
{
    // Builds the smallest such file: the ELF header, one program header right after it, then the
    // segment bytes.
    Elf32_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS32;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_ARM;
    header.e_version = EV_CURRENT;
    header.e_entry = address;
    header.e_phoff = sizeof(Elf32_Ehdr);
    header.e_ehsize = sizeof(Elf32_Ehdr);
    header.e_phentsize = sizeof(Elf32_Phdr);
    header.e_phnum = 1;
    Elf32_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_offset = sizeof(Elf32_Ehdr) + sizeof(Elf32_Phdr);
    segment.p_vaddr = address;
    segment.p_paddr = address;
    // File and memory sizes both claim size even when fewer bytes follow, which is what makes a
    // cut-short file.
    segment.p_filesz = size;
    segment.p_memsz = size;
    segment.p_flags = PF_R | PF_X;
    // The process id in the name keeps parallel test processes from sharing a file.
    const std::string path = testing::TempDir() + name + "_" + std::to_string(getpid()) + ".elf";
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(&header), sizeof header);
    file.write(reinterpret_cast<const char*>(&segment), sizeof segment);
    // Writes min(size, fileBytes) bytes of 0x5A, so cut_short gets 0x80 bytes of a claimed 0x100.
    file << std::string(std::min(size, fileBytes), '\x5A');
    return path;
}

TEST_F(DrivenKernel, ProgramsThatCannotBeWrittenWholeAreRefusedBeforeTheTargetIsTouched)
{
    struct Case
    {
        std::string path;
        std::string says;
    };
    const Case cases[] = {
        {WriteProgram("past_the_top", 0xFFFFFF00, 0x200, 0x200),
         "its code at 0xFFFFFF00 (512 bytes) lies outside the target's memory"},
        {WriteProgram("cut_short", 0x08000000, 0x100, 0x80), "segment 0 reaches past the end of the file"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const KsLoadOutcome outcome = KsLoadProgram(sim, c.path, true);
        EXPECT_EQ(outcome.status, -1);
        EXPECT_NE(outcome.error.find(c.says), std::string::npos) << outcome.error;
        std::remove(c.path.c_str());
    }
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_FALSE(sim.Programs().Current());

    // The same writer's sound program loads, so the refusals above are the segments' doing.
    const std::string sound = WriteProgram("sound", 0x08000000, 0x100, 0x100);
    const KsLoadOutcome outcome = KsLoadProgram(sim, sound, true);
    EXPECT_EQ(outcome.status, 0) << outcome.error;
    // All 0x100 bytes reached the target.
    EXPECT_EQ(outcome.bytesWritten, 0x100u);
    std::remove(sound.c_str());
}

TEST_F(DrivenKernel, LoadingWithoutDownloadLeavesTheTargetAloneAndUnloadingForgetsTheProgram)
{
    // With these flags the program is loaded for its symbols without any driver call.
    const DkDownloadFlags flags{{0, 0, 1, 1, 1}};
    uint32_t handle = 0;
    ASSERT_EQ(Slot<DkKopFn_Download_OpDC>(sim, DkKop_Download_OpDC)(ZEL_FIRMWARE_ELF, 0, 0, &flags, &handle),
              0);
    EXPECT_TRUE(driver.Calls().empty());
    EXPECT_NE(sim.Target().Image(), nullptr);
    // Load accepts the handle just returned and refuses the next one.
    EXPECT_EQ(Slot<DkKopFn_Download_Load>(sim, DkKop_Download_Load)(handle), 0);
    EXPECT_EQ(Slot<DkKopFn_Download_Load>(sim, DkKop_Download_Load)(handle + 1), -1);

    // The first OpCC forgets the program. A second call on the same handle fails, and the image
    // and its segments are gone.
    EXPECT_EQ(Slot<DkKopFn_Download_OpCC>(sim, DkKop_Download_OpCC)(handle), 0);
    EXPECT_EQ(Slot<DkKopFn_Download_OpCC>(sim, DkKop_Download_OpCC)(handle), -1);
    EXPECT_EQ(sim.Target().Image(), nullptr);
    EXPECT_EQ(Slot<DkKopFn_Image_GetSegment>(sim, DkKop_Image_GetSegment)(handle, 0, nullptr, nullptr), 0u);
}

TEST(DrivenKernelLifetime, TheStandInStopsARunningGoBeforeItGoes)
{
    FakeDriver driver;
    // Held in a unique_ptr so it can be destroyed while the driver's go is still blocked.
    auto sim = std::make_unique<KernelSim>();
    sim->Host().Attach(&driver.table);
    ASSERT_EQ(sim->Host().Go(), 0);
    ASSERT_TRUE(driver.WaitForGo());
    // Destroying the sim with a go blocked must first stop it, which shows up as DbTargetStop
    // after DbTargetGo.
    sim.reset();
    EXPECT_EQ(driver.Calls(), (std::vector<std::string>{"DbTargetGo", "DbTargetStop"}));
}

TEST(StandAloneKernel, WithoutADriverADownloadFillsTheStoreAndCoresOnlyChangeState)
{
    KernelSim sim;
    // With no driver attached, the program's bytes go into the sim's own memory store.
    const KsLoadOutcome outcome = KsLoadProgram(sim, ZEL_FIRMWARE_ELF, true);
    ASSERT_EQ(outcome.status, 0) << outcome.error;
    uint8_t vectors[8] = {};
    ASSERT_TRUE(sim.Target().Memory().Read(DkLocation{ImZoneMemory, 0, 0x08000000}, vectors, sizeof vectors));
    uint32_t resetVector = 0;
    // The second 32-bit word of the vectors sits at offset 4 and is copied out in host byte order.
    std::memcpy(&resetVector, vectors + 4, 4);
    EXPECT_EQ(resetVector, 0x08000045u);
    EXPECT_EQ(KsVerifyProgram(sim, 1).status, 0);

    EXPECT_EQ(Slot<DkKopFn_Exec_Go>(sim, DkKop_Exec_Go)(0), 0);
    EXPECT_EQ(Slot<DkKopFn_Exec_IsRunning>(sim, DkKop_Exec_IsRunning)(-1), 1);
    // Go succeeds and marks the core running, but with no driver no job is queued.
    EXPECT_FALSE(sim.Host().Busy()) << "no execution thread works without a driver";
}

} // namespace
