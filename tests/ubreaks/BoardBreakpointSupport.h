#pragma once
// What the user-breakpoint tests on the simulated board share: the ST-LINK probe driver bound
// to the board with its breakpoint tables, the kernel stand-in bound with the test firmware's
// symbols, the kernel's memory reads routed through the probe to the board, the standard code
// category created and the breakpoint system live, and a breakpoint made the way the editor's
// toggle makes it.
#include "STLinkBoardBreaksFixture.h"

#include "breakpoints/DbpBreakpointBase.h"
#include "breakpoints/DbpCategoryRegistry.h"
#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdJtagFacade.h"
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernelapi/DkKernel.h"
#include "kernelapi/DkUle.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class BoardBreakpointTest : public STLinkBoardBreaksFixture
{
protected:
    static constexpr const char* kCode = "zel_std_breakpoint_code_nosize";

    void SetUp() override
    {
        STLinkBoardBreaksFixture::SetUp();
        if (HasFatalFailure())
            return;
        std::string error;
        ASSERT_TRUE(kernel_.Target().LoadImage(ZEL_FIRMWARE_ELF, error)) << error;
        Probe() = m_driver.get();
        entries_.DbMemoryRead = &ReadThroughProbe;
        kernel_.Target().Route().RouteToDriver(&entries_);
        CreateBreakpointCategory(kCode);
        Dbp::SetBreakpointSystemLive();
    }
    void TearDown() override
    {
        DestroyBreakpointCategories();
        kernel_.Target().Route().RouteToDriver(nullptr);
        Probe() = nullptr;
        STLinkBoardBreaksFixture::TearDown();
    }

    // A breakpoint the kernel created in the code category at the location.
    Dbp::UserBreakpoint* ToggleAt(const std::string& location)
    {
        const DkUle parsed = DkUle::Parse(location, false, 0, nullptr);
        const KsUle ule = kernel_.Interaction().Ule(parsed.GetHandle()).value_or(KsUle{});
        void* category = FindBreakpointCategory(kCode)->KernelObject();
        const DkHandle handle = KsDriverInteraction(kernel_).CategoryCreateBreakpointAt(category, ule, 1);
        const std::optional<KsUserBreakpoint> known = kernel_.Interaction().UserBreakpoint(handle);
        return known
                   ? dynamic_cast<Dbp::UserBreakpoint*>(DkUserBreakpointBase::FromKernelObject(known->object))
                   : nullptr;
    }

private:
    // The kernel reads target memory the way a host does, through the driver's memory entry;
    // here the entry goes straight to the probe driver, and so to the board.
    static TdEmulDriver*& Probe()
    {
        static TdEmulDriver* probe = nullptr;
        return probe;
    }
    static int16_t ReadThroughProbe(uint32_t, const DkLocation* location, uint32_t count, uint8_t* buffer,
                                    uint8_t* status)
    {
        return Probe() ? Probe()->ReadMemory(location, count, buffer, status) : int16_t{-1};
    }

    DkDriverFunctions entries_{};
};
