/*
 * Checks that an alias resolver and a path expander enrol with the kernel when they are built and
 * withdraw when they are destroyed. Both stubs decline every request, because only the
 * registration calls are observed. After the block ends there must be one unregister call of each
 * kind, and the model must hold neither object.
 */
#include "KernelFixture.h"
#include "kernelapi/DkAliasResolver.h"
#include "kernelapi/DkPathExpander.h"

#include <gtest/gtest.h>

namespace
{

struct NoAlias : DkAliasResolver
{
    bool Resolve(const std::string&, std::string&) override { return false; }
};

struct NoExpansion : DkPathExpander
{
    bool Expand(const std::string&, std::string&) override { return false; }
    bool ExpandWith(const std::string&, const std::string&, std::string&) override { return false; }
};

TEST_F(BoundKernel, ResolversRegisterUnderTheClientIdForTheirLifetime)
{
    {
        NoAlias resolver;
        NoExpansion expander;
        const std::vector<KsCall> aliases = sim.Recorder().CallsTo(DkKop_AliasResolver_Register);
        const std::vector<KsCall> expanders = sim.Recorder().CallsTo(DkKop_PathExpander_Register);
        ASSERT_EQ(aliases.size(), 1u);
        ASSERT_EQ(expanders.size(), 1u);
        EXPECT_EQ(aliases[0].args[0].integer, KsSessionModel::kAssignedClientId);
        // The recorded pointer is compared with the base-class address, since the base pointer is
        // what reaches the kernel.
        EXPECT_EQ(aliases[0].args[1].pointer, static_cast<DkAliasResolver*>(&resolver));
        EXPECT_EQ(expanders[0].args[1].pointer, static_cast<DkPathExpander*>(&expander));
    }
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_AliasResolver_Unregister), 1u);
    EXPECT_EQ(sim.Recorder().CountOf(DkKop_PathExpander_Unregister), 1u);
    EXPECT_EQ(sim.Model().AliasResolver(), nullptr);
    EXPECT_EQ(sim.Model().PathExpander(), nullptr);
}

} // namespace
