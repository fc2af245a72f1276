/*
 * Records each module's announced stub generation in a mutex-guarded map and compares it with the
 * framework's own generation.
 */
#include "norfra/UxCompareStubFrameworkGeneration.h"

#include <map>
#include <mutex>

namespace
{

struct Announcements
{
    std::mutex mutex;
    std::map<HMODULE, int> generationOf;
};

Announcements& Announced()
{
    static Announcements announced;
    return announced;
}

} // namespace

int UxCompareStubFrameworkGeneration(HMODULE module, int generation)
{
    auto& announced = Announced();
    {
        std::lock_guard<std::mutex> lock(announced.mutex);
        announced.generationOf[module] = generation;
    }
    // With the framework at 7, an announced 5 gives -1, 7 gives 0 and 9 gives 1; the announcement
    // is recorded whatever the result.
    return generation < kUxStubFrameworkGeneration ? -1 : generation > kUxStubFrameworkGeneration ? 1 : 0;
}

int UxAnnouncedStubFrameworkGeneration(HMODULE module)
{
    auto& announced = Announced();
    std::lock_guard<std::mutex> lock(announced.mutex);
    const auto found = announced.generationOf.find(module);
    // A module that announced generation 0 reads the same as one that never announced.
    return found == announced.generationOf.end() ? 0 : found->second;
}
