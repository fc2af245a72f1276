/*
 * Tests user breakpoint categories and breakpoints defined on the driver side, as the kernel sees
 * them through their entries. TestCategory owns what it creates in two vectors. It registers each
 * new breakpoint with itself and reports each change, so handles, lists and sent notifications can
 * be checked. Its DeleteBreakpoint disables, unregisters and erases in that order. PlainBreakpoint
 * has no location, while DataBreakpoint keeps a DkUle and an access type, and the tests show how
 * the kernel side sees each kind.
 */
#include "KernelFixture.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkUleUserBreakpointBase.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpoints.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

class PlainBreakpoint : public DkUserBreakpointBase
{
public:
    // A non-zero flag picks the long text, which the plain test reads back whole and the clipping
    // test cuts short.
    std::string GetText(int32_t flag) override { return flag ? "plain breakpoint, long form" : "plain"; }
    bool IsEnabled() override { return enabled; }
    bool Enable(bool enable) override
    {
        enabled = enable;
        return true;
    }
    bool enabled = true;
};

class DataBreakpoint : public DkUleUserBreakpointBase
{
public:
    DkUle GetUle() override { return ule; }
    bool SetUle(const DkUle& given) override
    {
        ule = given;
        return true;
    }
    uint32_t GetAccessType() override { return access; }
    // The text follows ule, so moving the breakpoint through the kernel changes what it reports.
    std::string GetText(int32_t) override { return "data at " + ule.ToText(); }
    bool IsEnabled() override { return true; }
    bool Enable(bool) override { return true; }
    DkUle ule;
    uint32_t access = 2;
};

// Creates and deletes its breakpoints as the driver's categories do.
class TestCategory : public DkUserBreakCategoryProvider
{
public:
    std::string GetName() override { return "EMUL_DATA"; }
    std::string GetDisplayName() override { return "Data breakpoints"; }
    // Only access types 2 to 4 are accepted; the first test tries 1 and 3.
    bool AcceptsAccessType(uint16_t accessType) override { return accessType >= 2 && accessType <= 4; }
    DkUserBreakpointBase* CreateBreakpoint() override
    {
        // A null breakpoint reaches the kernel as handle 0.
        if (refuse)
            return nullptr;
        auto made = std::make_unique<PlainBreakpoint>();
        // Registering gives the breakpoint its handle before it is stored. Each creation sends one
        // notification, so two creations give the two 11s the round-trip test expects.
        made->Register(*this);
        NotifyUserBreakpointsChanged();
        plain.push_back(std::move(made));
        // The vector keeps ownership, and the raw pointer stays valid until DeleteBreakpoint
        // erases its entry.
        return plain.back().get();
    }
    DkUleUserBreakpointBase* CreateBreakpointAt(const DkUle& ule, uint16_t accessType) override
    {
        auto made = std::make_unique<DataBreakpoint>();
        made->SetUle(ule);
        made->access = accessType;
        made->Register(*this);
        NotifyUserBreakpointsChanged();
        data.push_back(std::move(made));
        return data.back().get();
    }
    bool DeleteBreakpoint(DkUserBreakpointBase* breakpoint) override
    {
        // An enabled breakpoint that refuses to be disabled is not deleted, and false is returned.
        if (breakpoint->IsEnabled() && !breakpoint->Enable(false))
            return false;
        breakpoint->Unregister();
        std::erase_if(plain, [&](const auto& held) { return held.get() == breakpoint; });
        // The breakpoint sits in only one vector, so one of the two erasures removes it. Data
        // entries are compared through the base pointer because that is what the argument is.
        std::erase_if(data, [&](const auto& held)
                      { return static_cast<DkUserBreakpointBase*>(held.get()) == breakpoint; });
        NotifyUserBreakpointsChanged();
        return true;
    }
    std::vector<std::unique_ptr<PlainBreakpoint>> plain;
    std::vector<std::unique_ptr<DataBreakpoint>> data;
    bool refuse = false;
};

using UserBreakpointTest = BoundKernel;

TEST_F(UserBreakpointTest, CategoryAnswersTheKernelThroughItsEntries)
{
    TestCategory category;
    KsDriverInteraction host(sim);
    void* object = category.KernelObject();
    EXPECT_EQ(sim.Driver().CategoryGetName(object, 64).text, "EMUL_DATA");
    EXPECT_EQ(sim.Driver().CategoryGetDisplayName(object, 64).text, "Data breakpoints");
    EXPECT_FALSE(host.CategoryAcceptsAccessType(object, 1));
    EXPECT_TRUE(host.CategoryAcceptsAccessType(object, 3));
    // Without overrides, both icons answer DEFAULT and editing is refused.
    EXPECT_EQ(host.CategoryMarkIcon(object), "DEFAULT");
    EXPECT_EQ(host.CategoryDisabledMarkIcon(object), "DEFAULT");
    EXPECT_FALSE(host.CategoryEditBreakpoint(object, nullptr));
}

TEST_F(UserBreakpointTest, BreakpointsMadeOnTheKernelsRequestRoundTrip)
{
    TestCategory category;
    KsDriverInteraction host(sim);
    void* object = category.KernelObject();

    const DkHandle plainHandle = host.CategoryCreateBreakpoint(object);
    ASSERT_NE(plainHandle, 0u);
    KsUle at;
    at.kind = KsUle::Absolute;
    at.location = {0, 0, 0x20000010};
    const DkHandle dataHandle = host.CategoryCreateBreakpointAt(object, at, 3);
    ASSERT_NE(dataHandle, 0u);
    ASSERT_EQ(category.plain.size(), 1u);
    ASSERT_EQ(category.data.size(), 1u);
    EXPECT_EQ(category.plain[0]->GetHandle(), plainHandle);
    EXPECT_EQ(category.data[0]->GetHandle(), dataHandle);
    EXPECT_EQ(category.data[0]->GetCategory(), &category);
    // A data breakpoint's id equals its kernel handle.
    EXPECT_EQ(category.data[0]->GetId(), dataHandle);
    EXPECT_EQ(sim.Model().SentNotifications(), (std::vector<uint32_t>{11, 11}));

    std::vector<DkUserBreakpointBase*> all;
    GetAllUserBreakpoints(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], category.plain[0].get());
    // Lists come in creation order, plain first and then data.
    EXPECT_EQ(all[1], static_cast<DkUserBreakpointBase*>(category.data[0].get()));
    std::vector<DkUserBreakpointBase*> mine;
    GetCategoryUserBreakpoints(category, mine);
    EXPECT_EQ(mine.size(), 2u);
    std::vector<DkUleUserBreakpointBase*> ules;
    // Only the data breakpoint carries a DkUle, so it alone is listed here.
    GetAllUleUserBreakpoints(ules);
    ASSERT_EQ(ules.size(), 1u);
    EXPECT_EQ(ules[0], category.data[0].get());
    std::vector<DkUserBreakpointBase*> second;
    GetAllUserBreakpoints2(second);
    EXPECT_EQ(second.size(), 2u);

    // The kernel asks the data breakpoint for its place and gets its own clone.
    void* dataObject = category.data[0]->KernelObject();
    const std::optional<KsUle> place = host.BreakpointGetUle(dataObject);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->location.address, 0x20000010u);
    EXPECT_EQ(host.BreakpointGetAccessType(dataObject), 3u);
    KsUle moved = at;
    moved.location.address = 0x20000020;
    // The new ule lands in the breakpoint's own DkUle, which renders as 0x20000020.
    host.BreakpointSetUle(dataObject, moved);
    EXPECT_EQ(category.data[0]->ule.ToText(), "0x20000020");
    EXPECT_EQ(sim.Driver().BreakpointGetText(dataObject, 64, true).text, "data at 0x20000020");

    // The data breakpoint is enabled and Enable(false) succeeds, so deletion goes through and
    // leaves only the plain breakpoint.
    EXPECT_TRUE(host.CategoryDeleteBreakpoint(object, dataObject));
    EXPECT_TRUE(category.data.empty());
    all.clear();
    GetAllUserBreakpoints(all);
    EXPECT_EQ(all.size(), 1u);
}

TEST_F(UserBreakpointTest, PlainBreakpointHasNoLocationExpression)
{
    TestCategory category;
    KsDriverInteraction host(sim);
    ASSERT_NE(host.CategoryCreateBreakpoint(category.KernelObject()), 0u);
    void* object = category.plain[0]->KernelObject();
    // A breakpoint without a ule reports access type 1.
    EXPECT_EQ(host.BreakpointGetAccessType(object), 1u);
    EXPECT_FALSE(host.BreakpointGetUle(object).has_value());
    const size_t freesBefore = sim.Recorder().CountOf(DkKop_Ule_Free);
    KsUle at;
    at.kind = KsUle::Absolute;
    host.BreakpointSetUle(object, at); // the handle stays with the kernel
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_Ule_Free), freesBefore);

    EXPECT_TRUE(host.BreakpointIsEnabled(object));
    // Flag 0 disables.
    EXPECT_TRUE(host.BreakpointEnable(object, 0));
    EXPECT_FALSE(category.plain[0]->enabled);
    EXPECT_TRUE(host.BreakpointEnable(object, 0x100)); // any non-zero flag enables
    EXPECT_TRUE(category.plain[0]->enabled);
    EXPECT_STREQ(GetUserBreakpointText(*category.plain[0]), "plain breakpoint, long form");
}

TEST_F(UserBreakpointTest, BreakpointTextIsClippedToTheKernelBuffer)
{
    TestCategory category;
    KsDriverInteraction host(sim);
    host.CategoryCreateBreakpoint(category.KernelObject());
    const KsTextAnswer answer = sim.Driver().BreakpointGetText(category.plain[0]->KernelObject(), 8, true);
    // A limit of 8 leaves room for seven characters and the terminator, so the long text ends
    // after "plain b".
    EXPECT_EQ(answer.text, "plain b");
}

TEST_F(UserBreakpointTest, RefusedCreationAnswersNoHandle)
{
    TestCategory category;
    category.refuse = true;
    KsDriverInteraction host(sim);
    EXPECT_EQ(host.CategoryCreateBreakpoint(category.KernelObject()), 0u);
}

TEST_F(UserBreakpointTest, DestroyingDeletesOnlyRegisteredBreakpoints)
{
    TestCategory category;
    {
        // A breakpoint that was never registered has no kernel side, so destroying it deletes
        // nothing.
        PlainBreakpoint unregistered;
    }
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_UserBreakpoint_Delete), 0u);
    {
        // A registered breakpoint is deleted in the kernel when it is destroyed, and the kernel's
        // list is empty afterwards.
        PlainBreakpoint registered;
        registered.Register(category);
        EXPECT_NE(registered.GetHandle(), 0u);
    }
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_UserBreakpoint_Delete), 1u);
    EXPECT_TRUE(sim.Interaction().UserBreakpoints(0).empty());
}

} // namespace
