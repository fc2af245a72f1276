#pragma once
// The ST-LINK probe driver on the simulated board with the driver's breakpoint tables live: the
// probe driver registered and bound, the kernel stand-in bound, and breakpoints handled by the
// probe.
#include "STLinkDriverFixture.h"

#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdJtagFacade.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include <gtest/gtest.h>

#include <memory>

class STLinkBoardBreaksFixture : public STLinkDriverFixture
{
protected:
    // A fixture deriving from this one returns at once when this reports a fatal failure.
    void SetUp() override
    {
        STLinkDriverFixture::SetUp();
        Attach();
        Connected();
        registration_ = std::make_unique<TdProbeDriverRegistration>(*m_driver, TdDriverType::StLink);
        int type = 0;
        JtagBindDriver(type);
        ASSERT_EQ(BindKernel(kernel_.Table()), 0);
        InitDriverBreaks();
        SetProbeHandlesBreakpoints();
    }
    void TearDown() override
    {
        FreeBreakTables();
        registration_.reset();
        int type = 0;
        JtagBindDriver(type);
        STLinkDriverFixture::TearDown();
    }

    KernelSim kernel_;

private:
    std::unique_ptr<TdProbeDriverRegistration> registration_;
};
