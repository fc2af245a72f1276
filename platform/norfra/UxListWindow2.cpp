/*
 * Keeps a mutex-guarded map from view class name to maker function. Registration ignores a null
 * maker, and emplace keeps the first maker under a name. Creation copies the maker out under the
 * lock and calls it after the lock is released, so a maker that registers classes itself does not
 * deadlock.
 */
#include "norfra/UxListWindow2.h"

#include <map>
#include <mutex>

namespace
{

struct UxListViewClasses
{
    std::mutex mutex;
    std::map<std::string, UxListViewMaker> makers;
};

UxListViewClasses& ListViewClasses()
{
    static UxListViewClasses classes;
    return classes;
}

} // namespace

void UxRegisterListViewClass(const std::string& className, UxListViewMaker maker)
{
    if (!maker)
        return;
    auto& classes = ListViewClasses();
    std::lock_guard<std::mutex> lock(classes.mutex);
    classes.makers.emplace(className, maker);
}

std::unique_ptr<UxListWindow2> UxCreateListView(const std::string& className)
{
    UxListViewMaker maker = nullptr;
    {
        auto& classes = ListViewClasses();
        std::lock_guard<std::mutex> lock(classes.mutex);
        const auto found = classes.makers.find(className);
        if (found == classes.makers.end())
            return nullptr;
        maker = found->second;
    }
    return maker();
}
