#pragma once
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include <gtest/gtest.h>

// A kernel stand-in bound to the driver as the host binds it at initialisation.
class BoundKernel : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(BindKernel(sim.Table()), DkOk); }

    KernelSim sim;
};
