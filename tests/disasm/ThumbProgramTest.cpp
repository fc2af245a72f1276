// The disassembly context against a small program assembled at build time: code modes from its
// symbols, instructions read through the memory cache, and branch targets landing on labels.
#include "DecoderTestSupport.h"

#include "disasm/TdARMDisassemblerUtil.h"
#include "disasm/TdBranchTarget.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace
{

// One line of the symbol file: a hex address, a one-character type and a name.
struct Symbol
{
    uint32_t address;
    char type;
    std::string name;
};

class ThumbProgramTest : public DecoderTest
{
protected:
    void SetUp() override
    {
        DecoderTest::SetUp();
        services.coreFlags = TestCore::ArmV5TE;
        // THUMB_PROGRAM_BIN and THUMB_PROGRAM_SYMS name files supplied by the build. The image is
        // placed at address 0, so symbol addresses are target addresses.
        std::ifstream binary(THUMB_PROGRAM_BIN, std::ios::binary);
        ASSERT_TRUE(binary) << THUMB_PROGRAM_BIN;
        image.assign(std::istreambuf_iterator<char>(binary), {});
        ASSERT_GT(image.size(), 0x40u);
        services.Poke(0, image);

        std::ifstream symbolFile(THUMB_PROGRAM_SYMS);
        ASSERT_TRUE(symbolFile) << THUMB_PROGRAM_SYMS;
        std::string line;
        while (std::getline(symbolFile, line))
        {
            std::istringstream fields(line);
            Symbol symbol;
            fields >> std::hex >> symbol.address >> symbol.type >> symbol.name;
            // Symbols past the end of the image have no bytes behind them, so they are dropped.
            if (symbol.address >= image.size())
                continue;
            // Names that start with '$' are mapping symbols that mark where a region begins; every
            // other name is a label the tests look up.
            if (symbol.name[0] == '$')
                mapping[symbol.address] = symbol.name[1]; // 'a' ARM, 't' Thumb, 'd' data
            else
                named[symbol.name] = symbol.address;
        }
        // The kernel lists code symbols with the Thumb bit in their address.
        for (const auto& [name, address] : named)
        {
            // Only loop and done are reported as assembler labels; every other named symbol is a
            // function.
            const bool isFunction = name != "loop" && name != "done";
            const auto kind = isFunction ? TdSymbolInfo::Kind::Function : TdSymbolInfo::Kind::AsmLabel;
            // The key gets bit 0 set for addresses in Thumb regions, so a Thumb label at 0x40 is
            // listed under 0x41.
            services.symbols.emplace(address | (RegionAt(address) == 't' ? 1 : 0),
                                     TdSymbolInfo{name, kind, false});
        }
    }

    // The mapping-symbol kind of the region holding the address.
    char RegionAt(uint32_t address) const
    {
        // upper_bound finds the first region that starts after the address, so the region before
        // it holds the address; an address before every mapping symbol counts as data. With
        // regions 'a' at 0 and 't' at 0x40, address 0x44 gives 't'.
        auto it = mapping.upper_bound(address);
        return it == mapping.begin() ? 'd' : std::prev(it)->second;
    }
    uint32_t RegionEnd(uint32_t address) const
    {
        // A region ends where the next mapping symbol starts, or at the end of the image for the
        // last region.
        auto it = mapping.upper_bound(address);
        return it == mapping.end() ? static_cast<uint32_t>(image.size()) : it->first;
    }

    std::vector<uint8_t> image;
    std::map<uint32_t, char> mapping;
    std::map<std::string, uint32_t> named;
    TdARMDisassemblerUtil context;
};

} // namespace

// Addresses step by 2, and the test skips data regions and ARM addresses that are not word
// aligned, since no instruction starts there. GetCodeMode answers 1 for Thumb and 0 for ARM.
TEST_F(ThumbProgramTest, CodeModeOfEveryInstructionFollowsTheProgramsSymbols)
{
    int checked = 0;
    for (uint32_t address = 0; address < image.size(); address += 2)
    {
        const char region = RegionAt(address);
        if (region == 'd' || (region == 'a' && (address & 3)))
            continue;
        EXPECT_EQ(context.GetCodeMode(DkLocation{0, 0, address}), region == 't' ? 1 : 0)
            << std::hex << address;
        ++checked;
    }
    EXPECT_GT(checked, 20);
    EXPECT_EQ(services.classQueries, checked);   // each address asked once, then cached
    EXPECT_TRUE(services.registerReads.empty()); // the CPU's Thumb bit was never needed
}

// Decodes every code region from its start and collects each direct branch target; the set must
// equal the program's labels.
TEST_F(ThumbProgramTest, BranchTargetsOfTheProgramLandOnItsLabels)
{
    std::set<uint32_t> targets;
    for (const auto& [start, kind] : mapping)
    {
        if (kind == 'd')
            continue;
        const bool thumb = kind == 't';
        const uint32_t end = RegionEnd(start);
        uint32_t address = start;
        while (address < end)
        {
            TdDecodedInstruction decoded;
            uint8_t raw[4];
            ASSERT_EQ(context.DecodeInstructionAt(address, thumb ? 1 : 0, raw, decoded), 0);
            if (const auto target = DirectBranchTarget(decoded, address))
                targets.insert(*target);
            // Format 36 is the first half of a Thumb long branch. Its target needs the following
            // halfword too, decoded on its own, and both halves are then skipped together.
            if (decoded.format == 36)
            {
                TdDecodedInstruction suffix;
                ASSERT_EQ(context.DecodeInstructionAt(address + 2, 1, raw, suffix), 0);
                const auto target = ThumbLongBranchTarget(decoded, address, suffix);
                ASSERT_TRUE(target) << std::hex << address;
                targets.insert(*target);
                // Skips the suffix's 2 bytes; the length added below covers the first half.
                address += 2;
            }
            address += decoded.length;
        }
    }
    const std::set<uint32_t> expected = {named["arm_entry"], named["thumb_main"], named["thumb_leaf"],
                                         named["loop"],      named["arm_helper"], named["done"],
                                         named["far_away"]};
    EXPECT_EQ(targets, expected);
    // Decoding the whole program costs one kernel read per 128 bytes.
    EXPECT_EQ(services.blockReads.size(), (image.size() + 127) / 128);
}

// Searches at most 16 bytes from thumb_main for a format-10 literal load, then reads the word that
// load would fetch.
TEST_F(ThumbProgramTest, LiteralLoadReadsItsPoolThroughTheCache)
{
    const uint32_t first = named["thumb_main"];
    uint32_t address = first;
    TdDecodedInstruction decoded;
    uint8_t raw[4];
    do
    {
        ASSERT_EQ(context.DecodeInstructionAt(address, 1, raw, decoded), 0);
        address += decoded.length;
    } while (decoded.format != 10 && address < first + 16);
    ASSERT_EQ(decoded.format, 10);
    // The loop has already added the load's length, which this test takes to be 2 bytes.
    const uint32_t instruction = address - 2;
    // The literal base is the instruction address plus 4, rounded down to a multiple of 4: a load
    // at 0x102 uses base 0x104 and then adds the offset.
    const uint32_t literal = ((instruction + 4) & ~3u) + static_cast<uint32_t>(decoded.offset);
    int16_t status = -1;
    EXPECT_EQ(context.ReadTargetValue(literal, 4, &status), 0x12345678u);
    EXPECT_EQ(status, 0);
}
