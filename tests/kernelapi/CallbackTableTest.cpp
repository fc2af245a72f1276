/*
 * Tests the plugin callback table the binding builds for the kernel and the adapters behind its
 * entries. The BoundKernel fixture's sim calls entries through Driver(), which returns a
 * KsTextAnswer holding the result code, the copied text and whether the kernel's buffer was left
 * untouched. Test doubles for resolvers, expanders and callback targets give fixed answers. Cases
 * check how text is clipped or refused at each buffer size, and how task items are capped. They
 * also check that entries of unimplemented areas, and exceptions thrown by targets, end as a plain
 * answer instead of reaching the kernel.
 */
#include "KernelFixture.h"
#include "kernelapi/DkAliasResolver.h"
#include "kernelapi/DkCallbackTable.h"
#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/DkPathExpander.h"
#include "kernelapi/KernelApiTexts.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace
{

TEST(CallbackTable, EveryCallGivesTheSameCompleteTable)
{
    // Two builds giving the same pointer shows the table is one shared instance, not rebuilt per
    // call.
    PluginCallbackTable* first = BuildPluginCallbackTable();
    PluginCallbackTable* second = BuildPluginCallbackTable();
    EXPECT_EQ(first, second);
    // The table is read as DkCallbackEntryCount pointers in a row. A null entry is reported by its
    // name from kDkCallbackEntryNames.
    const auto* entries = reinterpret_cast<void* const*>(first);
    for (size_t entry = 0; entry < DkCallbackEntryCount; ++entry)
        EXPECT_NE(entries[entry], nullptr) << kDkCallbackEntryNames[entry].name;
    // The table reports version 0.3.
    EXPECT_EQ(first->VersionMajor(), 0);
    EXPECT_EQ(first->VersionMinor(), 3);
}

TEST_F(BoundKernel, DriverNameRecordCarriesTheNameTextAndTbd)
{
    // The name must be the resource text from kTextDriverName, and the detail the fixed "TBD".
    const DkDriverNameRecord record = sim.Driver().DriverName();
    ASSERT_NE(record.name, nullptr);
    EXPECT_EQ(std::string(record.name), LoadStr(kTextDriverName));
    EXPECT_STREQ(record.detail, "TBD");
    // Kept for the life of the process: the same text on every call.
    EXPECT_EQ(sim.Driver().DriverName().name, record.name);
}

// Always answers with the constructor's text and found flag. It keeps the last text it was asked,
// so a case can check what reached it.
class FixedResolver : public DkAliasResolver
{
public:
    explicit FixedResolver(std::string answer, bool found = true) : answer_(std::move(answer)), found_(found)
    {
    }
    bool Resolve(const std::string& text, std::string& result) override
    {
        seen = text;
        result = answer_;
        return found_;
    }
    std::string seen;

private:
    std::string answer_;
    bool found_;
};

// ExpandWith with an empty answer joins its two texts with a slash, so "/base" and "file.c" give
// "/base/file.c". A non-empty answer replaces both.
class FixedExpander : public DkPathExpander
{
public:
    FixedExpander(std::string answer, bool found) : answer_(std::move(answer)), found_(found) {}
    bool Expand(const std::string&, std::string& result) override
    {
        result = answer_;
        return found_;
    }
    bool ExpandWith(const std::string& text, const std::string& second, std::string& result) override
    {
        result = answer_.empty() ? text + "/" + second : answer_;
        return found_;
    }

private:
    std::string answer_;
    bool found_;
};

struct BufferCase
{
    // The size the kernel claims for its buffer, including room for the terminating zero.
    uint32_t bufferSize;
    // Whether the 14-character answer plus its zero fits in bufferSize.
    bool fits;
};

// "/opt/tools/arm" is 14 characters: it needs 15 bytes with its zero.
constexpr BufferCase kBufferCases[] = {{0, false}, {1, false}, {14, false}, {15, true}, {260, true}};

TEST_F(BoundKernel, ResolvedAliasIsCopiedWholeOrNotAtAllAndNeverPastTheBuffer)
{
    FixedResolver resolver("/opt/tools/arm");
    // The check expects that constructing a resolver makes it the one the model reports.
    EXPECT_EQ(sim.Model().AliasResolver(), &resolver);
    for (const BufferCase& c : kBufferCases)
    {
        SCOPED_TRACE(c.bufferSize);
        // Sizes 0, 1 and 14 cannot hold the 15 bytes needed, so the answer is 0 and the buffer
        // stays as it was. Sizes 15 and 260 get the whole text and 1; nothing is ever cut short.
        const KsTextAnswer answer = sim.Driver().ResolveAlias(&resolver, "$TOOLS$", c.bufferSize);
        EXPECT_EQ(answer.result, c.fits ? 1 : 0);
        if (c.fits)
            EXPECT_EQ(answer.text, "/opt/tools/arm");
        else
            EXPECT_TRUE(answer.untouched);
    }
    // Only the last text is kept; every call above passed the same alias.
    EXPECT_EQ(resolver.seen, "$TOOLS$");
    FixedResolver unknown("/ignored", false);
    // A resolver that reports not found leaves the buffer untouched, even though 64 bytes would
    // hold "/ignored".
    EXPECT_TRUE(sim.Driver().ResolveAlias(&unknown, "$NONE$", 64).untouched);
}

TEST_F(BoundKernel, ExpandedPathIsCopiedWholeOrNotAtAllAndNeverPastTheBuffer)
{
    FixedExpander expander("/opt/tools/arm", true);
    EXPECT_EQ(sim.Model().PathExpander(), &expander);
    for (const BufferCase& c : kBufferCases)
    {
        SCOPED_TRACE(c.bufferSize);
        // Same traces as the alias case: the whole text and 1 from 15 bytes up, the untouched
        // buffer and 0 below.
        const KsTextAnswer answer = sim.Driver().ExpandPath(&expander, "$TOOLS$/arm", c.bufferSize);
        EXPECT_EQ(answer.result, c.fits ? 1 : 0);
        if (c.fits)
            EXPECT_EQ(answer.text, "/opt/tools/arm");
        else
            EXPECT_TRUE(answer.untouched);
    }
}

TEST_F(BoundKernel, ExpandingWithTwoTextsAlwaysLeavesADefinedBufferWithinItsSize)
{
    struct Case
    {
        bool found;
        uint32_t bufferSize;
        int32_t result;
        const char* text;
    };
    // "/base/file.c" is 12 characters and needs 13 bytes. With found false the joined text is
    // still copied but the answer is 0. At 12 bytes the buffer is left empty and the answer is 0;
    // at 13 it fits.
    const Case cases[] = {
        {true, 64, 1, "/base/file.c"},
        {false, 64, 0, "/base/file.c"}, // copied whatever the answer
        {true, 12, 0, ""},              // does not fit: empty, refused
        {true, 13, 1, "/base/file.c"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.found << " " << c.bufferSize);
        FixedExpander expander("", c.found);
        const KsTextAnswer answer = sim.Driver().ExpandPathWith(&expander, "/base", "file.c", c.bufferSize);
        EXPECT_EQ(answer.result, c.result);
        EXPECT_EQ(answer.text, c.text);
    }
    FixedExpander expander("", true);
    // A zero-size buffer cannot hold even the zero of an empty text, so nothing is written.
    EXPECT_TRUE(sim.Driver().ExpandPathWith(&expander, "/base", "file.c", 0).untouched);
}

// One object serves as category, breakpoint and task target. Its names are longer than the small
// buffers in the cases.
class LongNames : public DkCategoryCallbackTarget,
                  public DkBreakpointCallbackTarget,
                  public DkTaskCallbackTarget
{
public:
    std::string GetName() override { return "EMUL_CODE_WITH_A_LONG_NAME"; }
    std::string GetDisplayName() override { return "Code breakpoints of the probe"; }
    std::string GetText(bool longForm) override
    {
        return longForm ? "Code @ main.c:12 (enabled)" : "main.c:12";
    }
    std::string GetTaskName(uint32_t task) override { return "task number " + std::to_string(task); }
    // Always produces five items with values 0 to 4, whatever capacity the caller has. Capping
    // them is left to the code that calls it.
    int32_t TaskContextItems(void*, std::vector<DkTaskContextItemRecord>& items) override
    {
        items.resize(5);
        for (size_t i = 0; i < items.size(); ++i)
            items[i].value = static_cast<uint32_t>(i);
        return 0;
    }
};

TEST_F(BoundKernel, NameTextsAreClippedToTheKernelsBufferSize)
{
    LongNames target;
    // Task entries reach this target through the global setting, not an argument. It is cleared at
    // the end so no pointer to this local object stays set.
    SetTaskCallbackTarget(&target);
    struct Case
    {
        uint32_t bufferSize;
        const char* categoryName;
        const char* breakpointText;
        const char* taskName;
    };
    // Unlike alias and path copies, names are clipped, not refused. Size 5 keeps four characters
    // and the zero, giving "EMUL" and "task"; size 1 leaves only the zero.
    const Case cases[] = {
        {1, "", "", ""},
        {5, "EMUL", "Code", "task"},
        {64, "EMUL_CODE_WITH_A_LONG_NAME", "Code @ main.c:12 (enabled)", "task number 7"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bufferSize);
        // The cast picks the matching base of the multiply inherited target, so the pointer passed
        // is the one the entry expects for that type.
        EXPECT_EQ(
            sim.Driver().CategoryGetName(static_cast<DkCategoryCallbackTarget*>(&target), c.bufferSize).text,
            c.categoryName);
        EXPECT_EQ(
            sim.Driver()
                .BreakpointGetText(static_cast<DkBreakpointCallbackTarget*>(&target), c.bufferSize, true)
                .text,
            c.breakpointText);
        EXPECT_EQ(sim.Driver().GetTaskName(7, c.bufferSize).text, c.taskName);
    }
    // A zero-size buffer gets nothing, not even a zero.
    EXPECT_TRUE(
        sim.Driver().CategoryGetDisplayName(static_cast<DkCategoryCallbackTarget*>(&target), 0).untouched);
    EXPECT_TRUE(sim.Driver().GetTaskName(7, 0).untouched);
    SetTaskCallbackTarget(nullptr);
}

TEST_F(BoundKernel, TaskContextItemsNeverExceedTheCapacity)
{
    LongNames target;
    SetTaskCallbackTarget(&target);
    // The target always yields five items. Capacity 3 stores 3, capacity 8 stores 5, and capacity
    // 0 stores none.
    for (const auto& [capacity, stored] : {std::pair{0u, 0u}, {3u, 3u}, {5u, 5u}, {8u, 5u}})
    {
        SCOPED_TRACE(capacity);
        // The count starts at 99, so a count the entry never wrote would fail the check.
        uint32_t count = 99;
        EXPECT_EQ(sim.Driver().TaskContextItems(nullptr, capacity, count), 0);
        EXPECT_EQ(count, stored);
    }
    SetTaskCallbackTarget(nullptr);
}

TEST_F(BoundKernel, EntriesOfLaterAreasAnswerNotSupportedWithoutCrashing)
{
    const PluginCallbackTable* table = sim.Driver().Table();
    ASSERT_NE(table, nullptr);
    DkExecutionCallbackTarget executor;
    DkRemapperCallbackTarget remapper;
    DkCategoryCallbackTarget category;
    DkBreakpointCallbackTarget breakpoint;
    // A zeroed location is enough, since these entries answer without using it.
    DkLocation location{};

    EXPECT_EQ(table->ExecBreak(&executor, 0), kDkCallbackNotSupported);
    EXPECT_EQ(table->ExecFirstCompletion(nullptr, 0), kDkCallbackNotSupported);
    EXPECT_EQ(table->ExecSecondCompletion(&executor, 0), kDkCallbackNotSupported);
    EXPECT_EQ(table->RemapperReadMemory(&remapper, &location, 4, nullptr, 0), kDkCallbackNotSupported);
    EXPECT_EQ(table->RemapperGetLocation(&remapper, nullptr), kDkCallbackNotSupported);
    // Validity and lookup entries answer 0 instead of kDkCallbackNotSupported. Entries that return
    // values further down answer 0 or null.
    EXPECT_EQ(table->RemapperIsValid(&remapper), 0);
    EXPECT_EQ(table->ResolveSymbol(nullptr, "main", 0, nullptr), 0);
    // These entries return nothing. They are called only to see that they come back without
    // crashing.
    table->RegisterMacroFunctions();
    table->UnregisterMacroFunctions();
    EXPECT_EQ(table->CallMacroFunction(0, nullptr, nullptr, 1), kDkCallbackNotSupported);

    // A failed task list writes neither the count nor the array.
    uint32_t count = 5;
    // The pointer only gives tasks a recognisable value to compare against after the call.
    uint32_t* const kernelsOwn = reinterpret_cast<uint32_t*>(&count);
    uint32_t* tasks = kernelsOwn;
    EXPECT_EQ(table->GetTaskList(&count, &tasks), kDkCallbackNotSupported);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(tasks, kernelsOwn);
    EXPECT_EQ(table->GetCurrentTask(), 0u);
    EXPECT_EQ(table->GetTaskContext(1), nullptr);
    EXPECT_EQ(table->TaskContextLocation(0, &location, nullptr), kDkCallbackNotSupported);

    EXPECT_EQ(table->CategoryAcceptsAccessType(&category, 1), 0);
    EXPECT_EQ(table->CategoryCreateBreakpoint(&category), 0u);
    EXPECT_EQ(table->CategoryDeleteBreakpoint(&category, &breakpoint), 0);
    EXPECT_EQ(table->CategoryGetMarkIcon(&category), nullptr);
    EXPECT_EQ(table->BreakpointIsEnabled(&breakpoint), 0);
    EXPECT_EQ(table->BreakpointEnable(nullptr, 1), 0);
}

class ThrowingExecutor : public DkExecutionCallbackTarget
{
public:
    // Throws from the break handler so the entry's handling of exceptions can be seen.
    int32_t OnBreak(uint32_t) override { throw std::runtime_error("driver failure"); }
};

TEST_F(BoundKernel, NoExceptionCrossesIntoTheKernel)
{
    ThrowingExecutor executor;
    // The exception ends inside the entry as kDkCallbackNotSupported.
    EXPECT_EQ(sim.Driver().Table()->ExecBreak(&executor, 0), kDkCallbackNotSupported);
    struct ThrowingResolver : DkAliasResolver
    {
        // Throwing an int, not a std::exception, checks that the guard catches any type.
        bool Resolve(const std::string&, std::string&) override { throw 5; }
    } throwing;
    // A throwing resolver gives the same 0 result as one that finds nothing.
    EXPECT_EQ(sim.Driver().ResolveAlias(&throwing, "a", 16).result, 0);
}

} // namespace
