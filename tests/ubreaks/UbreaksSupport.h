#pragma once
// What the user-breakpoint tests share: the recording probe and the kernel stand-in bound (from
// the driver's breakpoint fixture), the test firmware's symbols and line tables loaded into the
// stand-in, the standard categories created, and the kernel's view of them.
#include "BreakTestSupport.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "breakpoints/DbpStandardCategories.h"
#include "breakpoints/PhysicalBreakTable.h"
#include "firmware/ZelFirmwarePaths.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkUserBreakpoints.h"

#include <string>
#include <vector>

// The breakpoint unit's control register, where the recording probe reports its comparators.
inline constexpr uint32_t kFpCtrl = 0xE0002000;

class UserBreakTest : public BreakTest
{
protected:
    void SetUp() override
    {
        BreakTest::SetUp();
        std::string error;
        ASSERT_TRUE(kernel.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
    }
    void TearDown() override
    {
        DestroyBreakpointCategories();
        BreakTest::TearDown();
    }

    // The host's side of the category and breakpoint callbacks.
    KsDriverInteraction Host() { return KsDriverInteraction(kernel); }
    // What the kernel holds for a created category.
    static void* CategoryObject(const std::string& key)
    {
        DkUserBreakCategoryProvider* category = FindBreakpointCategory(key);
        return category ? category->KernelObject() : nullptr;
    }
    // A breakpoint the kernel created in a category at a location, as the editor's toggle does.
    Dbp::UserBreakpoint* ToggleAt(const std::string& key, const std::string& location, uint16_t kind = 1)
    {
        const KsUle ule = ParseUle(location);
        const DkHandle handle = Host().CategoryCreateBreakpointAt(CategoryObject(key), ule, kind);
        return handle ? Breakpoint(handle) : nullptr;
    }
    KsUle ParseUle(const std::string& text)
    {
        const DkUle parsed = DkUle::Parse(text, false, 0, nullptr);
        EXPECT_NE(parsed.GetHandle(), 0u) << text;
        return kernel.Interaction().Ule(parsed.GetHandle()).value_or(KsUle{});
    }
    // The driver's breakpoint behind a kernel handle.
    Dbp::UserBreakpoint* Breakpoint(DkHandle handle)
    {
        const std::optional<KsUserBreakpoint> known = kernel.Interaction().UserBreakpoint(handle);
        if (!known)
            return nullptr;
        return dynamic_cast<Dbp::UserBreakpoint*>(DkUserBreakpointBase::FromKernelObject(known->object));
    }
    static std::vector<DkUserBreakpointBase*> AllBreakpoints()
    {
        std::vector<DkUserBreakpointBase*> all;
        GetAllUserBreakpoints(all);
        return all;
    }
    // Kernel notifications of changed user breakpoints sent so far.
    size_t ChangeNotifications()
    {
        size_t count = 0;
        for (const KsCall& call : kernel.Recorder().CallsTo(DkKop_Notify_Send))
            if (!call.args.empty() && call.args[0].integer == 11)
                ++count;
        return count;
    }
    // The address a symbol's code starts at.
    uint64_t CodeOf(const std::string& function)
    {
        const DkUle parsed = DkUle::Parse(function, false, 0, nullptr);
        const std::vector<DkLocation> at = parsed.Resolve(0);
        EXPECT_EQ(at.size(), 1u) << function;
        return at.empty() ? 0 : at[0].address;
    }
};
