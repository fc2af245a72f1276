// The code-mode cache, its symbol heuristic and the CPU's Thumb state bit.
#include "FakeDisasmServices.h"

#include "disasm/TdARMDisassemblerUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Mode asks the utility's GetCodeMode for a zone-0 location, and CachedMode asks its cache
// directly. As the tests show, the cache can answer 2 where GetCodeMode goes on to read the CPU's
// Thumb state bit.
class CodeModeTest : public ::testing::Test
{
protected:
    int Mode(uint32_t address) { return context->GetCodeMode(DkLocation{0, 0, address}); }
    int CachedMode(uint32_t address) { return context->CodeModeCache().LookupLocation(0, address); }

    // Declared before context, so the services are constructed before the utility and destroyed
    // after it.
    FakeDisasmServices services;
    std::unique_ptr<TdARMDisassemblerUtil> context = std::make_unique<TdARMDisassemblerUtil>();
};

} // namespace

TEST_F(CodeModeTest, KernelCodeClassDecidesWithoutAnySymbolQuery)
{
    struct Case
    {
        int codeClass;
        int mode;
    };
    // Pairs of kernel code class and expected mode; each case sits 0x1000 further on, so no two
    // share a cache line.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 0}, {4, 1}, {9, 4}};
    uint32_t address = 0x8000;
    for (const Case& c : cases)
    {
        services.classes[address] = c.codeClass;
        EXPECT_EQ(Mode(address), c.mode) << c.codeClass;
        address += 0x1000;
    }
    EXPECT_EQ(services.symbolQueries, 0);
}

TEST_F(CodeModeTest, ExceptionVectorsAreArmWithoutAClass)
{
    // A Thumb function at 0x11 does not change the result at 0x10 or 0x1C.
    services.AddFunction(0x11, "thumb_at_vectors");
    EXPECT_EQ(Mode(0x10), 0);
    EXPECT_EQ(Mode(0x1C), 0);
}

TEST_F(CodeModeTest, SymbolHeuristicFindsTheCodeSymbolAroundTheAddress)
{
    services.AddFunction(0x1001, "thumb_function"); // Thumb symbols sit at odd addresses
    services.AddFunction(0x3000, "arm_function");
    services.AddFunction(0x6011, "next_thumb_function");
    services.symbols.emplace(0x5000, TdSymbolInfo{"flagged", TdSymbolInfo::Kind::Function, true});
    services.symbols.emplace(0x5100, TdSymbolInfo{"variable", TdSymbolInfo::Kind::Other, false});
    struct Case
    {
        const char* what;
        uint32_t address;
        int mode;
    };
    const Case cases[] = {
        {"at a Thumb symbol", 0x1000, 1},
        {"after a Thumb symbol", 0x1400, 1},
        {"at an ARM symbol", 0x3000, 0},
        {"after an ARM symbol", 0x3F00, 0},
        {"halfword-aligned, nothing at the address", 0x3F02, 1},
        {"before a Thumb symbol, nothing behind", 0x6000, 1},
        {"flagged functions and other symbols are no code", 0x5004, 2},
    };
    for (const Case& c : cases)
    {
        // A fresh utility per case starts with an empty cache, so no earlier lookup can carry its
        // mode over, as happens in NearbyAddressesKeepTheModeBeyondTheScanReach.
        auto fresh = std::make_unique<TdARMDisassemblerUtil>();
        EXPECT_EQ(fresh->CodeModeCache().LookupLocation(0, c.address), c.mode) << c.what;
    }
}

TEST_F(CodeModeTest, UnknownModeReadsTheCpuThumbStateBit)
{
    services.thumbStateBit = 1;
    // The cache alone cannot decide here, so GetCodeMode falls back to the state bit, and after
    // the bit changes it gives a different answer.
    EXPECT_EQ(CachedMode(0x20000), 2);
    EXPECT_EQ(Mode(0x20000), 1);
    services.thumbStateBit = 0;
    EXPECT_EQ(Mode(0x20000), 0);
    // Not found by name: the fixed register-zone place, and the name is tried again next time.
    ASSERT_EQ(services.registerReads.size(), 2u);
    EXPECT_EQ(services.registerReads[0].zone, 3u);
    EXPECT_EQ(services.registerReads[0].address, 164u);
    EXPECT_EQ(services.registerLookups, (std::vector<std::string>{"CPSR.T", "CPSR.T"}));
}

TEST_F(CodeModeTest, ThumbStateLocationIsResolvedByNameOnceOnMProfileCores)
{
    services.coreFlags = TestCore::CortexM;
    EXPECT_EQ(Mode(0x20000), 0);
    // Before the name resolves, the fallback read on this core goes to address 108, not 164.
    EXPECT_EQ(services.registerReads.back().address, 108u);
    services.registers["EPSR.T"] = DkLocation{5, 0, 0x77};
    services.thumbStateBit = 1;
    EXPECT_EQ(Mode(0x20000), 1);
    EXPECT_EQ(Mode(0x20000), 1);
    EXPECT_EQ(services.registerReads.back().zone, 5u);
    EXPECT_EQ(services.registerReads.back().address, 0x77u);
    // One failed lookup and one that succeeds; after the name resolves, the two later Mode calls
    // read the resolved place without looking the name up again.
    EXPECT_EQ(services.registerLookups.size(), 2u);
}

TEST_F(CodeModeTest, NearbyAddressesKeepTheModeBeyondTheScanReach)
{
    services.AddFunction(0x5001, "thumb_function");
    // Walking forward from the symbol in steps the cache treats as "shortly after", the mode
    // carries over even where no symbol lies within 4096 bytes.
    for (uint32_t address = 0x5000; address <= 0x7000; address += 0x70)
        EXPECT_EQ(CachedMode(address), 1) << std::hex << address;
    // A fresh cache gives 2 at 0x7000, so the 1 found above came from walking forward through the
    // cache, not from a symbol scan.
    auto fresh = std::make_unique<TdARMDisassemblerUtil>();
    EXPECT_EQ(fresh->CodeModeCache().LookupLocation(0, 0x7000), 2);
}

TEST_F(CodeModeTest, CacheReplacesTheLineFilledFirstEvenWhenJustUsed)
{
    // 101 addresses 128 bytes apart, each with class 2. The first 100 fill the cache, and the
    // 101st forces a replacement.
    for (uint32_t line = 0; line < 101; ++line)
        services.classes[0x10000 + line * 128] = 2;
    for (uint32_t line = 0; line < 100; ++line)
        ASSERT_EQ(CachedMode(0x10000 + line * 128), 1);
    ASSERT_EQ(services.classQueries, 100);
    ASSERT_EQ(CachedMode(0x10000), 1); // a hit: no query, no renewal
    ASSERT_EQ(services.classQueries, 100);

    // The replacement is first-in first-out: the line for 0x10000 goes even though it was just
    // hit, and reading it again costs a fresh query.
    ASSERT_EQ(CachedMode(0x10000 + 100 * 128), 1); // replaces the first line filled
    ASSERT_EQ(CachedMode(0x10000 + 128), 1);       // still cached
    EXPECT_EQ(services.classQueries, 101);
    ASSERT_EQ(CachedMode(0x10000), 1);
    EXPECT_EQ(services.classQueries, 102);

    // After Invalidate, even a line filled earlier needs a new class query.
    context->CodeModeCache().Invalidate();
    ASSERT_EQ(CachedMode(0x10000 + 128), 1);
    EXPECT_EQ(services.classQueries, 103);
}

TEST_F(CodeModeTest, IsThumbAtAndHasCodeSymbol)
{
    services.classes[0x400] = 4;
    services.classes[0x500] = 3;
    // Class 4 gives Thumb and class 3 does not, matching the class table above.
    EXPECT_TRUE(context->CodeModeCache().IsThumbAt(0x400));
    EXPECT_FALSE(context->CodeModeCache().IsThumbAt(0x500));

    using Kind = TdSymbolInfo::Kind;
    // An empty list has no code symbol. An entry of kind Other never counts, a flagged entry does
    // not count, and one qualifying entry anywhere in the list is enough.
    EXPECT_FALSE(HasCodeSymbol({}));
    EXPECT_TRUE(HasCodeSymbol({{"a", Kind::AsmLabel, false}}));
    EXPECT_FALSE(HasCodeSymbol({{"a", Kind::AsmLabel, true}, {"v", Kind::Other, false}}));
    EXPECT_TRUE(HasCodeSymbol({{"v", Kind::Other, false}, {"f", Kind::Function, false}}));
}
