/*
 * Tests value comparisons used for watching, memory access through a context backed by a remapper,
 * and the arguments value formatting passes to the kernel. Evaluate parses and evaluates one
 * expression against the TargetKernel fixture's firmware. A failing step fails the case, but a
 * value is still returned. Cases write target memory through the kernel, then check remembered
 * values, remapper calls and the recorded kernel free counts.
 */
#include "TargetFixture.h"
#include "image/ImZoneTable.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkLocationRemapper.h"
#include "kernelapi/DkStatement.h"
#include "kernelapi/DkValue.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

DkValue Evaluate(const std::string& text)
{
    DkExpression expression;
    std::string error;
    EXPECT_EQ(expression.Parse(text, false, &error), DkOk) << error;
    DkValue value;
    EXPECT_EQ(expression.Evaluate(value, false, &error, false, false), DkOk) << error;
    return value;
}

TEST_F(TargetKernel, AWatchedValueIsSeenToChangeAgainstItsRememberedCopy)
{
    DkKernelObject object;
    ASSERT_NE(object.GetHandle(), 0u);
    {
        // The copy is built from a kernel object. Op25C with the watched value makes the two
        // compare equal until g_int is written.
        const DkValue remembered(object);
        const DkValue watched = Evaluate("g_int");
        ASSERT_EQ(remembered.Op25C(watched), DkOk);
        EXPECT_FALSE(remembered != watched);

        const uint32_t changed = 99;
        ASSERT_EQ(CurrentWriteMemory(DkLocation{ImZoneMemory, 0, FirmwareSymbols().at("g_int").address}, 4,
                                     const_cast<uint32_t*>(&changed), 8, 0),
                  DkOk);
        // Writing 99 into g_int makes the watched value differ from the remembered copy.
        EXPECT_TRUE(remembered != watched);
        EXPECT_TRUE(Evaluate("g_int == 99").Op24C());
        EXPECT_FALSE(Evaluate("g_int == 100").Op24C());
    }
    // Two frees make only one kernel free, so the second call must do nothing once the handle is
    // gone.
    object.FreeKernelHandle298();
    object.FreeKernelHandle298();
    EXPECT_EQ(Calls(DkKop_Kernel_Free298), 1u);
}

// Records the address and flags of the last read and fills the buffer with 0xA5. Writes always
// fail with -1.
class TraceRemapper : public DkLocationRemapper
{
public:
    int32_t ReadMemory(const DkLocation& at, uint32_t units, void* buffer, uint32_t flags) override
    {
        lastAddress = at.address;
        lastFlags = flags;
        std::memset(buffer, 0xA5, units);
        return 0;
    }
    int32_t WriteMemory(const DkLocation&, uint32_t, void*, uint32_t) override { return -1; }
    int32_t GetLocation(DkLocation& out) override
    {
        out = position;
        return 0;
    }
    int32_t SetLocation(const DkLocation& at) override
    {
        position = at;
        return 0;
    }
    bool IsValid() override { return true; }

    uint64_t lastAddress = 0;
    uint32_t lastFlags = 0;
    DkLocation position{};
};

TEST_F(TargetKernel, MemoryOfARemappedContextComesFromItsRemapper)
{
    TraceRemapper remapper;
    {
        const DkContext remapped(remapper);
        uint8_t bytes[4] = {};
        // The read with flags 3 reaches the remapper at the same address, and the pattern byte
        // lands in the caller's buffer.
        ASSERT_EQ(remapped.ReadMemory(DkLocation{ImZoneMemory, 0, 0x8004}, 4, bytes, 8, 3), DkOk);
        EXPECT_EQ(remapper.lastAddress, 0x8004u);
        EXPECT_EQ(remapper.lastFlags, 3u);
        EXPECT_EQ(bytes[3], 0xA5);
        // The remapper's -1 comes back to the caller unchanged.
        EXPECT_EQ(remapped.WriteMemory(DkLocation{ImZoneMemory, 0, 0x8004}, 4, bytes, 8, 0), -1);
        EXPECT_EQ(remapped.Op308(), DkOk);
    }
    {
        const DkContext owned = GetHandleContext(2);
        EXPECT_TRUE(owned.IsValid());
        EXPECT_FALSE(owned.IsBorrowed());
    }
    // One free for the context built on the remapper and one for the owned context from
    // GetHandleContext.
    EXPECT_EQ(Calls(DkKop_Context_Free), 2u);
}

} // namespace

namespace
{

TEST_F(TargetKernel, FormatKindsOutsideOneToTenPassAsZeroAndAssignedTextLandsInTheTarget)
{
    const DkValue value = Evaluate("g_u32");
    std::string text;
    // Kind 11 and kind 0 fall outside 1 to 10 and pass as 0. Format 8 also passes as 0, while
    // formats 7, 2 and 1 pass unchanged.
    const std::tuple<uint32_t, uint32_t, int64_t, int64_t> cases[] = {
        {1, 1, 1, 1}, {10, 7, 10, 7}, {11, 8, 0, 0}, {0, 2, 0, 2}};
    for (const auto& [kind, format, passedKind, passedFormat] : cases)
    {
        ASSERT_EQ(value.Format2(text, kind, format, true), DkOk);
        const KsCall call = sim.Recorder().CallsTo(DkKop_Value_Format2).back();
        EXPECT_EQ(call.args[1].integer, passedKind);
        EXPECT_EQ(call.args[2].integer, passedFormat);
        // The true flag reaches the kernel as 1.
        EXPECT_EQ(call.args[3].integer, 1);
    }
    // The text is evaluated before it is stored, so "41 + 1" leaves 42 in g_u32.
    ASSERT_EQ(value.AssignText("41 + 1"), DkOk);
    EXPECT_TRUE(Evaluate("g_u32 == 42").Op24C());
    // Statement 0 has no statements to list.
    EXPECT_TRUE(DkStatement(0).GetStatements().empty());
}

} // namespace
