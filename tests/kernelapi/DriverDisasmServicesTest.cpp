// The disassembler's kernel services as the driver answers them: through the binding's
// wrappers, with the binding's reading of the kernel's statuses.
#include "TargetFixture.h"
#include "driver/TdDriverDisasmServices.h"
#include "image/ImRegisterSet.h"
#include "image/ImZoneTable.h"

#include <gtest/gtest.h>

namespace
{

TEST_F(TargetKernel, DisassemblerFindsTheThumbBitByNameAndNothingForAnUnknownName)
{
    TdDriverDisasmServices services;
    DkLocation found{};
    ASSERT_TRUE(services.FindRegisterLocation("EPSR.T", found));
    EXPECT_EQ(found.zone, static_cast<uint32_t>(ImZoneRegisters));
    EXPECT_EQ(found.address, ImRegisterSet::kXpsrAddress);
    EXPECT_EQ(sim.Recorder().CallsTo(DkKop_Register_FindByName).back().args[2].integer, 0);

    DkLocation untouched{7, 0, 0x77};
    EXPECT_FALSE(services.FindRegisterLocation("NoSuchField", untouched));
    EXPECT_EQ(untouched.zone, 7u);
    EXPECT_EQ(untouched.address, 0x77u);
}

} // namespace
