// The SVD reader when the process runs out of memory: this program's allocation functions
// can be told to fail every large request, as a full address space would.
#include "SvdTestSupport.h"
#include "devicedesc/DdfTextIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

// Requests of at least this many bytes fail while set; 0 lets everything through.
std::atomic<std::size_t> failFromBytes{0};

void* Allocate(std::size_t size)
{
    const std::size_t limit = failFromBytes.load();
    if (limit != 0 && size >= limit)
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size)
{
    if (void* memory = Allocate(size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

// g++, once it inlines these into their callers, takes the free() below for a mismatch with
// the new expression it came from, though both sides are these replacements.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every form that allocates and frees with the plain functions is replaced together, so that
// each allocation is freed by its own kind.
void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

TEST(SvdAllocationFailure, LoadEndsWithAWarningAndAnEmptyModelAndTheNextLoadWorks)
{
    TempDir dir;
    const std::string file = dir.Write(
        "big.svd",
        SvdDocument("<peripheral><name>P</name><interrupt><name>IRQ</name><value>3</value></interrupt>"
                    "<registers><register><name>R</name><description>" +
                    std::string(2000000, 'd') + "</description></register></registers></peripheral>"));
    WarningLog warnings;
    failFromBytes = 1000000;
    bool loaded = true;
    EXPECT_NO_THROW(loaded = GetDeviceDescription().Load(file));
    failFromBytes = 0;
    EXPECT_FALSE(loaded);
    EXPECT_EQ(GetDeviceDescription().RegisterCount(true), 0u);
    EXPECT_EQ(GetDeviceDescription().InterruptCount(), 0u);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kSvdOutOfMemory, file)));

    EXPECT_TRUE(GetDeviceDescription().Load(file));
    EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{"R"});
    EXPECT_EQ(GetDeviceDescription().InterruptCount(), 1u);
}
