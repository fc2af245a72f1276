// Fails a test case in which the kernel stand-in saw the driver free something twice or never,
// release what the kernel never handed out, call an operation the stand-in does not answer, or
// write past a buffer; what it saw outside any case fails the program at its end. A program that
// runs many cases in one process so still names the case. The stand-in's library adds this file
// to every test program that links it.
#include "kernel/KsProblems.h"

#include <gtest/gtest.h>

namespace
{

void FailOnProblemsSeen()
{
    for (const std::string& problem : KsProblems::TakeAll())
        ADD_FAILURE() << "kernel stand-in: " << problem;
}

// The end of a case is announced to listeners in the reverse order of their appending: this
// one, appended after the result printer, fails the case before the printer reports it.
class KernelProblemsCaseCheck : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo&) override { FailOnProblemsSeen(); }
};

class KernelProblemsRunCheck : public ::testing::Environment
{
public:
    void TearDown() override { FailOnProblemsSeen(); }
};

[[maybe_unused]] ::testing::Environment* const kRunCheck =
    ::testing::AddGlobalTestEnvironment(new KernelProblemsRunCheck);

[[maybe_unused]] const bool kCaseCheck = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new KernelProblemsCaseCheck);
    return true;
}();

} // namespace
