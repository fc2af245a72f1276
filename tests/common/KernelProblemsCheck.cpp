// Fails the test program when the kernel stand-in saw the driver free something twice or
// never, release what the kernel never handed out, call an operation the stand-in does not
// answer, or write past a buffer, anywhere in the run. The stand-in's library adds this file
// to every test program that links it.
#include "kernel/KsProblems.h"

#include <gtest/gtest.h>

namespace
{

class KernelProblemsCheck : public ::testing::Environment
{
public:
    void TearDown() override
    {
        for (const std::string& problem : KsProblems::All())
            ADD_FAILURE() << "kernel stand-in: " << problem;
    }
};

[[maybe_unused]] ::testing::Environment* const kCheck =
    ::testing::AddGlobalTestEnvironment(new KernelProblemsCheck);

} // namespace
