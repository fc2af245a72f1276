// The shared record behind the kernel handles: one record per family of copies, destroyed
// exactly once, when the last copy goes.
#include "kernelapi/DkShared.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// On destruction it appends its id to the vector it points to, so each test can see which records
// died and in what order. That vector must outlive every Counted.
struct Counted
{
    int id = 0;
    std::vector<int>* destroyed = nullptr;
    ~Counted() { destroyed->push_back(id); }
};

TEST(SharedRecord, CopiesShareOneRecordThatTheLastCopyDestroys)
{
    std::vector<int> destroyed;
    {
        DkShared<Counted> first(std::in_place, 1, &destroyed);
        {
            const DkShared<Counted> second = first;
            // Both handles dereference to the very same object, not to two equal copies.
            EXPECT_EQ(&*second, &*first);
            EXPECT_EQ(first.Owners(), 2u);
        }
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(first.Owners(), 1u);
    }
    EXPECT_EQ(destroyed, std::vector<int>{1});
}

TEST(SharedRecord, AssignmentDropsTheOldRecordOnlyWhenItWasTheLastOwner)
{
    std::vector<int> destroyed;
    {
        DkShared<Counted> a(std::in_place, 1, &destroyed);
        DkShared<Counted> keep = a;
        DkShared<Counted> b(std::in_place, 2, &destroyed);
        a = b; // record 1 still has `keep`
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(a->id, 2);
        keep = b; // now record 1 has no owner
        EXPECT_EQ(destroyed, std::vector<int>{1});
        // a, b and keep now all own record 2, so the count is 3.
        EXPECT_EQ(b.Owners(), 3u);
    }
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
}

TEST(SharedRecord, AssigningToItselfOrAFellowOwnerKeepsTheRecord)
{
    std::vector<int> destroyed;
    {
        DkShared<Counted> only(std::in_place, 7, &destroyed);
        DkShared<Counted>& alias = only;
        // Self-assignment through a reference must not drop the only owner's record. Dropping it
        // would push 7 into destroyed before the check below.
        only = alias;
        DkShared<Counted> fellow = only;
        fellow = only;
        EXPECT_TRUE(destroyed.empty());
        EXPECT_EQ(only->id, 7);
        // Reassigning fellow to the record it already shared neither added nor dropped an owner,
        // so the count stays at 2.
        EXPECT_EQ(only.Owners(), 2u);
    }
    EXPECT_EQ(destroyed, std::vector<int>{7});
}

} // namespace
