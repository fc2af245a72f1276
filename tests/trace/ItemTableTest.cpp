// The compact item table: what goes in reads back the same, whatever form each item takes.
#include "trace/DbuTraceItemTable.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Item
{
    uint32_t pc;
    uint32_t delta; // bit 31: a non-code item
};

struct ItemCase
{
    const char* name;
    std::vector<Item> items;
    size_t words; // the table's size: heads take words, compact items none
};

constexpr uint32_t kNonCode = 0x80000000;

const ItemCase kItemCases[] = {
    {"items near the last code head are compact", {{0x1000, 0}, {0x1002, 1}, {0x1004, 1}, {0x0FF0, 5}}, 2},
    {"a jump too far starts a new head", {{0x1000, 0}, {0x3000, 1}, {0x3002, 1}}, 4},
    {"backwards by the most a compact item holds", {{0x2000, 0}, {0x2000 - 4096, 1}}, 2},
    {"forwards by the most a compact item holds", {{0x2000, 0}, {0x2000 + 4094, 1}}, 2},
    {"one byte beyond it", {{0x2000, 0}, {0x2000 + 4095, 1}}, 4},
    {"a time 1022 ticks on is compact, 1023 is not", {{0x100, 0}, {0x102, 1022}, {0x104, 1}}, 4},
    {"non-code items without a code head take one word", {{0, kNonCode}, {0, kNonCode | 3}}, 2},
    {"non-code items after a code head are compact", {{0x100, 0}, {0, kNonCode | 2}, {0x102, 1}}, 2},
    // 256 non-code items after a code head: the last is too far from it and takes a head of
    // its own; the code item after it starts a new code head.
    {"items 256 entries from the code head are not compact", {}, 0},
    // The running time passes 2^32 ticks: no item may read as if its time were 2^32 ticks
    // earlier (heads keep the full offset; an item is compact only within 1022 ticks of its head).
    {"times 2^32 ticks on read as they are",
     {{0x100, 0}, {0, kNonCode | 0x7FFFFFFF}, {0, kNonCode | 0x7FFFFFFF}, {0, kNonCode | 2}, {0x102, 1}},
     9},
};

void PrintTo(const ItemCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class ItemTableTest : public ::testing::TestWithParam<ItemCase>
{
};

TEST_P(ItemTableTest, ItemsReadBackAsAppended)
{
    ItemCase c = GetParam();
    if (c.items.empty())
    {
        c.items.push_back({0x4000, 0});
        for (int index = 0; index < 256; ++index)
            c.items.push_back({0x4002, kNonCode | 1});
        c.items.push_back({0x4002, 1});
        c.words = 5;
    }
    DbuTraceItemTable table;
    table.SetBaseTime(1000);
    uint64_t time = 1000;
    for (const Item& item : c.items)
        table.Append(item.pc, item.delta);
    ASSERT_EQ(table.Count(), static_cast<int32_t>(c.items.size()));
    for (size_t index = 0; index < c.items.size(); ++index)
    {
        SCOPED_TRACE(index);
        time += c.items[index].delta & 0x7FFFFFFF;
        uint64_t readTime = 0;
        uint32_t readPc = 0;
        const bool code = table.Read(static_cast<int32_t>(index), readTime, readPc);
        EXPECT_EQ(readTime, time);
        EXPECT_EQ(code, (c.items[index].delta & kNonCode) == 0);
        if (code)
        {
            EXPECT_EQ(readPc, c.items[index].pc);
        }
    }
    EXPECT_EQ(table.WordCount(), c.words);
}

INSTANTIATE_TEST_SUITE_P(Forms, ItemTableTest, ::testing::ValuesIn(kItemCases),
                         [](const ::testing::TestParamInfo<ItemCase>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
