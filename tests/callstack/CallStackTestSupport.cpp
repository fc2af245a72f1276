/*
 * Finds a test-firmware function's start address by name: the first matching symbol with a
 * location gives it, and finding none fails the test and returns 0.
 */
#include "CallStackTestSupport.h"

#include "kernelapi/DkSymbolLookup.h"

namespace CallStackTest
{

uint32_t CallStackFixture::FunctionAddress(const std::string& name)
{
    std::vector<DkFunctionSymbol> functions;
    FindFunctionSymbolsByName(name, functions);
    for (const DkFunctionSymbol& function : functions)
    {
        DkLocation start{};
        if (function.GetLocation(start))
            return static_cast<uint32_t>(start.address);
    }
    ADD_FAILURE() << "no function " << name;
    return 0;
}

} // namespace CallStackTest
