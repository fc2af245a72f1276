// The host's breakpoint entries over a recording breakpoint system: the record the host's own
// breakpoints become, the remembered ones, a refused access type that leaves the session
// usable, the hit ids and the text form's buffer rules.
#include "SessionTestSupport.h"

#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace
{

class RecordingBreakpoints : public TdBreakpointServices
{
public:
    std::vector<TdBreakRecord> set;
    std::vector<uint32_t> cleared;
    int16_t setAnswer = 0;
    uint32_t nextHandle = 7;
    std::vector<uint32_t> hits;
    std::optional<std::string> text;

    int16_t SetSystemBreak(const TdBreakRecord& record, uint32_t& handle) override
    {
        set.push_back(record);
        if (setAnswer == 0)
            handle = nextHandle++;
        return setAnswer;
    }
    int16_t ClearSystemBreak(uint32_t handle) override
    {
        cleared.push_back(handle);
        return 0;
    }
    uint32_t HitBreakpointIds(uint32_t* buffer, uint32_t capacity) override
    {
        if (!buffer || capacity == 0)
            return static_cast<uint32_t>(hits.size());
        const uint32_t copied = std::min<uint32_t>(capacity, static_cast<uint32_t>(hits.size()));
        std::copy_n(hits.begin(), copied, buffer);
        return copied;
    }
    bool BreakpointToText(uint32_t, std::string& out) override
    {
        if (!text)
            return false;
        out = *text;
        return true;
    }
};

class BreakpointEntries : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        SetBreakpointServices(&breakpoints);
    }
    void TearDown() override
    {
        SetBreakpointServices(nullptr);
        SessionTest::TearDown();
    }

    int16_t BreakSet(uint64_t address, const char* name, bool remember, uint32_t& handle, uint32_t access = 0)
    {
        DkBreakDescriptor descriptor{};
        descriptor.location = DkLocation{0, 0, address};
        descriptor.accessType = access;
        descriptor.name = name;
        descriptor.remember = remember ? 1 : 0;
        return t->DbBreakSet(&descriptor, &handle);
    }

    RecordingBreakpoints breakpoints;
};

TEST_F(BreakpointEntries, HostBreakpointsBecomeCodeRecordsAndRememberedOnesAreTracked)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t trigger = 0;
    ASSERT_EQ(BreakSet(0x08000120, "step over", true, first), 0);
    ASSERT_EQ(BreakSet(0x08000200, "run to", true, second), 0);
    ASSERT_EQ(BreakSet(0x08000300, "Update software breakpoints trigger", false, trigger), 0);
    ASSERT_EQ(breakpoints.set.size(), 3u);
    EXPECT_EQ(breakpoints.set[0].location.address, 0x08000120u);
    EXPECT_EQ(breakpoints.set[0].type, TdBreakType::Code);
    EXPECT_EQ(breakpoints.set[0].name, "step over");
    EXPECT_EQ(breakpoints.set[0].keep, 1);
    EXPECT_EQ(breakpoints.set[2].type, TdBreakType::HardwareCode) << "the trigger must not be planted";
    EXPECT_EQ(breakpoints.set[2].keep, 0);
    EXPECT_EQ(first, 7u);
    EXPECT_EQ(trigger, 9u);

    EXPECT_TRUE(RememberedBreakpointsExist());
    EXPECT_EQ(t->DbBreakClear(trigger), 0);
    EXPECT_TRUE(RememberedBreakpointsExist()) << "the trigger was not remembered";
    EXPECT_EQ(t->DbBreakClear(first), 0);
    EXPECT_TRUE(RememberedBreakpointsExist());
    EXPECT_EQ(t->DbBreakClear(second), 0);
    EXPECT_FALSE(RememberedBreakpointsExist());
    EXPECT_EQ(breakpoints.cleared, (std::vector<uint32_t>{9, 7, 8}));

    // A refused set hands out no handle and remembers nothing.
    breakpoints.setAnswer = -1;
    uint32_t refused = 0xABCD;
    EXPECT_EQ(BreakSet(0x08000400, "run to", true, refused), -1);
    EXPECT_EQ(refused, 0xABCDu);
    EXPECT_FALSE(RememberedBreakpointsExist());
}

// The host's mistake in one call is reported and refused; the session goes on.
TEST_F(BreakpointEntries, ANonZeroAccessTypeIsRefusedWithoutBlockingTheSession)
{
    ZEL_IN_OWN_PROCESS();
    StartSession();
    uint32_t handle = 0;
    EXPECT_EQ(BreakSet(0x08000120, "watch", false, handle, 1), -1);
    EXPECT_TRUE(breakpoints.set.empty());
    EXPECT_NE(KernelLog().find("Bad break access type"), std::string::npos) << KernelLog();
    EXPECT_EQ(BreakSet(0x08000120, "step over", false, handle), 0) << "the next set goes through";
    DkLocation pc{};
    EXPECT_EQ(t->DbPcRead(0, &pc), 0) << "other entries are not refused either";
    EXPECT_EQ(t->DbDriverExit(), 0);
}

TEST_F(BreakpointEntries, HitIdsComeFromTheBreakpointSystem)
{
    ZEL_IN_OWN_PROCESS();
    breakpoints.hits = {4, 9, 12};
    uint32_t ids[2] = {};
    EXPECT_EQ(t->DbHitBreakpointIds(nullptr, 0), 3);
    EXPECT_EQ(t->DbHitBreakpointIds(ids, 2), 2);
    EXPECT_EQ(ids[0], 4u);
    EXPECT_EQ(ids[1], 9u);
}

TEST_F(BreakpointEntries, TextFormAnswersTheSizeItNeedsAndFillsOnlyABufferThatFits)
{
    ZEL_IN_OWN_PROCESS();
    breakpoints.text = std::string(25, 'x');
    struct Case
    {
        uint32_t size;
        const char* expected; // null: the buffer is left alone
    };
    const std::string whole(25, 'x');
    const Case cases[] = {
        {26, whole.c_str()},         {64, whole.c_str()}, {25, "--- To short buffer"},
        {20, "--- To short buffer"}, {19, nullptr},       {0, nullptr},
    };
    for (const Case& c : cases)
    {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(t->DbBreakToString(3, c.size, buffer), 26) << c.size;
        if (c.expected)
            EXPECT_STREQ(buffer, c.expected) << c.size;
        else
            EXPECT_EQ(buffer[0], '#') << c.size;
    }
    breakpoints.text.reset();
    char buffer[64] = "untouched";
    EXPECT_EQ(t->DbBreakToString(3, sizeof buffer, buffer), -1);
    EXPECT_STREQ(buffer, "untouched");
}

} // namespace
