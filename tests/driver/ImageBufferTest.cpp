// The download image buffer: recording, write-through, runs.
#include "DriverTestSupport.h"
#include "RecordingProbeDriver.h"

#include "driver/TdEmulDriver.h"
#include "driver/TdImageBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

// A page of the image buffer that cannot be allocated: the buffer allocates pages without
// throwing, so this program's no-throw array allocation can be told to fail for page sizes.
// The thread sanitizer's static runtime defines the allocation operators itself, so under it
// the allocation cannot be replaced and that case is skipped.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_ALLOCATION_FIXED_BY_RUNTIME 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZEL_ALLOCATION_FIXED_BY_RUNTIME 1
#endif

namespace
{
// Set only around one write in PageThatCannotBeAllocatedIsAnErrorNotAHole and cleared before its
// checks, so later allocations succeed again.
std::atomic<bool> failPageAllocation{false};
// While failPageAllocation is set, only a no-throw array request of exactly this many bytes fails;
// other requests, such as the test's own vectors, go through.
[[maybe_unused]] constexpr std::size_t kPageBytes = 2 * TdImageBuffer::kPageSize;
} // namespace

#if !defined(ZEL_ALLOCATION_FIXED_BY_RUNTIME)
// Replaces the program-wide no-throw array new: outside the failing case it forwards to the
// throwing form and turns any exception into nullptr, as the no-throw form must.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (failPageAllocation && size == kPageBytes)
        return nullptr;
    try
    {
        return ::operator new[](size);
    }
    catch (...)
    {
        return nullptr;
    }
}
#endif

namespace
{

class ImageBuffer : public DriverTest
{
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        int type = 0;
        JtagBindDriver(type);
        driver.Clear();
    }
    RecordingProbeDriver& driver = RecordingProbeDriver::Instance();
    TdImageBuffer buffer;
};

// Consecutive values from first, wrapping past 255, so each byte in a run shows which offset it
// came from.
std::vector<uint8_t> Bytes(uint32_t count, uint8_t first)
{
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// 0x1FFFB plus 10 bytes crosses 0x20000, so the write splits into 5 bytes on each side and two
// target writes, while NextRun still returns all 10 bytes as one run.
TEST_F(ImageBuffer, WriteAcrossAPageBoundaryRecordsEveryByteAndWritesThrough)
{
    buffer.SetMode(true, true, false);
    const std::vector<uint8_t> data = Bytes(10, 1);
    EXPECT_EQ(buffer.WriteThrough(0x1FFFB, data.data(), 10), 0);
    EXPECT_EQ(buffer.PageCountInUse(), 2u);
    EXPECT_EQ(driver.log,
              (std::vector<RecordingProbeDriver::Call>{{"bytes", 0, 0x1FFFB, 5}, {"bytes", 0, 0x20000, 5}}));
    uint64_t cursor = 0;
    uint8_t run[32] = {};
    EXPECT_EQ(buffer.NextRun(cursor, run, 0xFFFFFFFF, 32), 10u) << "the run goes on into the next page";
    EXPECT_EQ(cursor, 0x1FFFBu);
    EXPECT_EQ(std::vector<uint8_t>(run, run + 10), data);
}

TEST_F(ImageBuffer, SuppressedWritesOnlyRecord)
{
    buffer.SetMode(true, true, true);
    const std::vector<uint8_t> data = Bytes(4, 9);
    EXPECT_EQ(buffer.WriteThrough(0x100, data.data(), 4), 0);
    EXPECT_TRUE(driver.log.empty());
}

TEST_F(ImageBuffer, WithRecordingOffOnlyValidBytesChange)
{
    buffer.SetMode(false, true, true);
    const std::vector<uint8_t> first = Bytes(2, 0x10);
    buffer.WriteThrough(0x200, first.data(), 2);
    // The 4 bytes at 0x1FF hit the page made by the first write, but only 0x200 and 0x201 were
    // valid there, so only those take the new values 0x51 and 0x52; the write at 0x90000 leaves no
    // page at all.
    buffer.SetMode(false, false, true);
    const std::vector<uint8_t> second = Bytes(4, 0x50);
    buffer.WriteThrough(0x1FF, second.data(), 4);
    buffer.WriteThrough(0x90000, second.data(), 4);
    EXPECT_EQ(buffer.PageCountInUse(), 1u) << "a missing page stays missing";
    uint64_t cursor = 0;
    uint8_t run[8] = {};
    EXPECT_EQ(buffer.NextRun(cursor, run, 0xFFFFFFFF, 8), 2u);
    EXPECT_EQ(cursor, 0x200u);
    EXPECT_EQ(run[0], 0x51);
    EXPECT_EQ(run[1], 0x52);
}

TEST_F(ImageBuffer, RunsAreHandedOutOneAfterAnother)
{
    buffer.SetMode(false, true, true);
    const std::vector<uint8_t> data = Bytes(4, 1);
    buffer.WriteThrough(0x10, data.data(), 4);
    buffer.WriteThrough(0x30000, data.data(), 2);

    struct Step
    {
        uint64_t cursorIn;
        uint64_t limit;
        uint32_t maxBytes;
        uint32_t copied;
        uint64_t cursorOut;
    };
    // From 0 the first run is the 4 bytes at 0x10; from 0x14 the 2 at 0x30000; from 0x30002
    // nothing is left and the cursor goes to 0x100000000, one past the 32-bit space; a limit of
    // 0xF copies nothing and leaves the cursor at 0x10; the limit is inclusive, so 0x11 gives 2
    // bytes; maxBytes 1 cuts the run to 1 byte.
    const Step steps[] = {
        {0, 0xFFFFFFFF, 16, 4, 0x10},
        {0x14, 0xFFFFFFFF, 16, 2, 0x30000},
        {0x30002, 0xFFFFFFFF, 16, 0, 0x100000000ull},
        {0, 0xF, 16, 0, 0x10},
        {0x10, 0x11, 16, 2, 0x10},
        {0x10, 0xFFFFFFFF, 1, 1, 0x10},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.cursorIn);
        uint64_t cursor = s.cursorIn;
        uint8_t run[16] = {};
        EXPECT_EQ(buffer.NextRun(cursor, run, s.limit, s.maxBytes), s.copied);
        EXPECT_EQ(cursor, s.cursorOut);
    }
}

TEST_F(ImageBuffer, EmptyBufferHasNoRunAndFreeEmptiesIt)
{
    uint64_t cursor = 0;
    uint8_t run[4];
    // With nothing recorded, the cursor moves to one past the limit, so 0xFFFF gives 0x10000.
    EXPECT_EQ(buffer.NextRun(cursor, run, 0xFFFF, 4), 0u);
    EXPECT_EQ(cursor, 0x10000u);
    buffer.SetMode(false, true, true);
    const std::vector<uint8_t> data = Bytes(4, 1);
    buffer.WriteThrough(0x10, data.data(), 4);
    buffer.Free();
    EXPECT_EQ(buffer.PageCountInUse(), 0u);
    cursor = 0;
    EXPECT_EQ(buffer.NextRun(cursor, run, 0xFFFFFFFF, 4), 0u);
}

TEST_F(ImageBuffer, BytesPastTheTopOfTheAddressSpaceAreRefused)
{
    buffer.SetMode(false, true, true);
    const std::vector<uint8_t> data = Bytes(8, 1);
    // 0xFFFFFFFC plus 8 bytes passes 2^32, so the write returns -1, yet the 4 bytes that fit below
    // the top are still recorded and the run from 0xFFFFFFF0 finds them.
    EXPECT_EQ(buffer.WriteThrough(0xFFFFFFFC, data.data(), 8), -1);
    uint64_t cursor = 0xFFFFFFF0;
    uint8_t run[8] = {};
    EXPECT_EQ(buffer.NextRun(cursor, run, 0xFFFFFFFF, 8), 4u);
}

// A page that cannot be allocated raises a DbuErrorException of level 1 with a message naming the
// address, and leaves no page behind.
TEST_F(ImageBuffer, PageThatCannotBeAllocatedIsAnErrorNotAHole)
{
#if defined(ZEL_ALLOCATION_FIXED_BY_RUNTIME)
    GTEST_SKIP() << "the thread sanitizer's runtime owns the allocation operators";
#endif
    buffer.SetMode(false, true, true);
    const std::vector<uint8_t> data = Bytes(4, 1);
    failPageAllocation = true;
    int level = -1;
    try
    {
        buffer.WriteThrough(0x12345, data.data(), 4);
    }
    catch (const DbuErrorException& error)
    {
        level = error.level;
    }
    failPageAllocation = false;
    EXPECT_EQ(level, 1);
    EXPECT_NE(
        ShownMessages::Instance().All().find("Out of memory while recording the download image at address "
                                             "0x00012345"),
        std::string::npos)
        << ShownMessages::Instance().All();
    EXPECT_EQ(buffer.PageCountInUse(), 0u);
    EXPECT_EQ(buffer.WriteThrough(0x12345, data.data(), 4), 0) << "the next page allocation works again";
}

TEST_F(ImageBuffer, TargetWriteFailureIsReported)
{
    buffer.SetMode(false, true, false);
    // 0x104 is listed in driver.failing and lies inside the 8 bytes written from 0x100; the buffer
    // passes the failure on as -1.
    driver.failing = {0x104};
    const std::vector<uint8_t> data = Bytes(8, 1);
    EXPECT_EQ(buffer.WriteThrough(0x100, data.data(), 8), -1);
}

} // namespace
