/*
 * Checks how a task provider defined on the driver side is reached by the kernel. Constructing a
 * provider registers it, and destroying it unregisters it. While it is registered, the kernel
 * calls back through entries to list tasks, name them and hand out task contexts. SavedContext and
 * ThreeTasks answer fixed values so that each result can be traced. contextsDestroyed counts
 * deletions, so a test can see that freeing a context through the host ends in the context's
 * destructor. The last test checks that copies of a stepper share one kernel stepper.
 */
#include "KernelFixture.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkRtos.h"
#include "kernelapi/DkStepper.h"
#include "kernelapi/DkTaskProvider.h"

#include <gtest/gtest.h>

namespace
{

// Never reset, so tests compare a before value with an after value instead of checking an absolute
// count.
int contextsDestroyed = 0;

class SavedContext : public DkTaskContext
{
public:
    explicit SavedContext(uint32_t task) : task(task) {}
    ~SavedContext() override { ++contextsDestroyed; }
    // The value is the task id times 10, so the context for task 7 answers 70 in the third test.
    uint32_t GetContextValue() override { return task * 10; }
    DkStatus GetContextItems(std::vector<DkTaskContextItem>& items) override
    {
        // Returning 4 before items is touched lets the test check that a failed query leaves the
        // kernel's count as it was.
        if (failItems)
            return 4;
        DkTaskContextItem first;
        first.kind = 2;
        first.first = {0, 0, 0x20001000};
        first.second = {0, 0, 0x20001040};
        first.text = "stack";
        first.value = 64;
        first.type = 3;
        // Apart from its text, this item keeps its defaults; it exists to show how an unaccepted
        // type value crosses to the kernel record.
        DkTaskContextItem odd;
        odd.text = "odd type";
        odd.type = 9;
        items = {first, odd};
        return DkOk;
    }
    DkStatus GetContextLocation(uint32_t value, DkLocation& location) override
    {
        // A zero value fails with 3 and leaves location as the caller set it. Otherwise the
        // address is 0x08000000 plus the value, so 0x10 gives 0x08000010.
        if (value == 0)
            return 3;
        location = {0, 0, 0x08000000u + value};
        return DkOk;
    }
    bool TestContext(uint32_t first, uint32_t second) override { return first < second; }
    uint32_t task;
    bool failItems = false;
};

class ThreeTasks : public DkTaskProvider
{
public:
    DkStatus GetTaskList(std::vector<uint32_t>& tasks) override
    {
        // On failure the list is left as given and 6 is returned, which the first test sees passed
        // straight back.
        if (fail)
            return 6;
        tasks = ids;
        return DkOk;
    }
    std::string GetTaskName(uint32_t task) override { return "task " + std::to_string(task); }
    // Task 12 is the current one, which agrees with IsCurrentTask.
    uint32_t GetCurrentTask() override { return 12; }
    bool IsCurrentTask(uint32_t task) override { return task == 12; }
    // Each call allocates a new context. The kernel holds it as an opaque pointer until
    // FreeTaskContext deletes it.
    DkTaskContext* GetTaskContext(uint32_t task) override { return new SavedContext(task); }
    std::vector<uint32_t> ids{11, 12, 13};
    bool fail = false;
};

using TaskAwarenessTest = BoundKernel;

TEST_F(TaskAwarenessTest, KernelLearnsTheTasksFromTheProvider)
{
    ThreeTasks provider;
    EXPECT_TRUE(sim.Interaction().TaskProviderRegistered());
    EXPECT_EQ(DkTaskProvider::Current(), &provider);
    // Seeded with 99 to show that the list is replaced, not appended to.
    std::vector<uint32_t> tasks{99};
    ASSERT_EQ(GetTaskList(tasks), DkOk); // through the kernel and back through entries 20 and 21
    EXPECT_EQ(tasks, (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(GetTaskName(13), "task 13");
    EXPECT_EQ(GetCurrentTask(), 12u);
    EXPECT_TRUE(IsCurrentTask(12));
    EXPECT_FALSE(IsCurrentTask(11));

    provider.ids.clear();
    std::vector<uint32_t> empty;
    KsDriverInteraction host(sim);
    // An empty provider list still succeeds with 0 and gives an empty vector on the host side.
    EXPECT_EQ(host.GetTaskList(empty), 0);
    EXPECT_TRUE(empty.empty());

    provider.fail = true;
    tasks = {5};
    // Status 6 passes through, and the caller's vector keeps its old content.
    EXPECT_EQ(GetTaskList(tasks), 6);
    EXPECT_EQ(tasks, (std::vector<uint32_t>{5}));
}

TEST_F(TaskAwarenessTest, ProviderUnregistersWhenItGoes)
{
    {
        ThreeTasks provider;
    }
    EXPECT_FALSE(sim.Interaction().TaskProviderRegistered());
    EXPECT_EQ(DkTaskProvider::Current(), nullptr);
    // With no provider registered, the kernel answers from its own task list.
    sim.Interaction().SetTasks({{1, "idle"}, {2, "main"}}, 2);
    std::vector<uint32_t> tasks;
    ASSERT_EQ(GetTaskList(tasks), DkOk);
    EXPECT_EQ(tasks, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(GetTaskName(1), "idle");
    EXPECT_TRUE(IsCurrentTask(2));
}

TEST_F(TaskAwarenessTest, TaskContextAnswersItsEntries)
{
    ThreeTasks provider;
    KsDriverInteraction host(sim);
    void* context = host.GetTaskContext(7);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(host.TaskContextValue(context), 70u);
    EXPECT_TRUE(host.TaskContextTest(1, 2, context));
    EXPECT_FALSE(host.TaskContextTest(2, 1, context));

    DkLocation location{9, 9, 9};
    EXPECT_EQ(host.TaskContextLocation(0x10, location, context), 0);
    EXPECT_EQ(location.zone, 0u);
    EXPECT_EQ(location.address, 0x08000010u);
    DkLocation untouched{9, 9, 9};
    EXPECT_EQ(host.TaskContextLocation(0, untouched, context), 3);
    EXPECT_EQ(untouched.address, 9u);

    const PluginCallbackTable* table = sim.Driver().Table();
    DkTaskContextItemRecord records[4] = {};
    uint32_t count = 77;
    ASSERT_EQ(table->TaskContextItems(context, &count, records, 4), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[0].kind, 2);
    EXPECT_EQ(records[0].first.address, 0x20001000u);
    EXPECT_EQ(records[0].second.address, 0x20001040u);
    EXPECT_STREQ(records[0].text, "stack");
    EXPECT_EQ(records[0].value, 64u);
    EXPECT_EQ(records[0].type, 3u);
    EXPECT_EQ(records[1].type, 0u); // type 9 is written as 0

    // The opaque handle is the DkTaskContext pointer itself, so two casts reach the SavedContext
    // and make its item query fail.
    static_cast<SavedContext*>(static_cast<DkTaskContext*>(context))->failItems = true;
    count = 77;
    EXPECT_EQ(table->TaskContextItems(context, &count, records, 4), 4);
    // On failure, count keeps the 77 it was given.
    EXPECT_EQ(count, 77u);

    const int before = contextsDestroyed;
    host.FreeTaskContext(context);
    EXPECT_EQ(contextsDestroyed, before + 1);
}

TEST_F(TaskAwarenessTest, ContextIsDestroyedWithoutAProvider)
{
    void* context = nullptr;
    {
        ThreeTasks provider;
        // The context outlives its provider, and freeing it afterwards must still run its
        // destructor.
        context = KsDriverInteraction(sim).GetTaskContext(3);
    }
    const int before = contextsDestroyed;
    KsDriverInteraction(sim).FreeTaskContext(context);
    EXPECT_EQ(contextsDestroyed, before + 1);
}

TEST_F(TaskAwarenessTest, StepperIsFreedOnceAtTheLastCopy)
{
    sim.Interaction().SetStepperLocations({{0, 0, 0x100}, {0, 0, 0x104}});
    {
        const DkStepper first = DkStepper::NewInstructionStepOver(1);
        // The recorded create call carries 8 as its first argument and the given 1 as its third.
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Stepper_Create)[0].args[0].integer, 8);
        EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Stepper_Create)[0].args[2].integer, 1);
        DkStepper second = first;
        {
            DkStepper third = DkStepper::NewStep(1);
            // Assigning over third drops the stepper NewStep made, and that is the only free while
            // first and second still share theirs.
            third = second;
        }
        EXPECT_EQ(sim.Recorder().CountOf(DkKop_Stepper_Free), 1u); // only NewStep's stepper
        EXPECT_EQ(second.GetKind(), 2u);
        std::vector<DkLocation> locations;
        EXPECT_EQ(second.GetLocations(locations), 2);
        ASSERT_EQ(locations.size(), 2u);
        EXPECT_EQ(locations[1].address, 0x104u);
    }
    // Leaving the scope drops first, second and third, which by then share one stepper, so it is
    // freed exactly once more.
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Stepper_Free), 2u);
}

} // namespace
