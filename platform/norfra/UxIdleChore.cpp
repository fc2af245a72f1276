#include "norfra/UxIdleChore.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

// Entries of chores that end while the chores run become null and are dropped afterwards, so
// that the run never reaches a chore that is gone.
struct IdleChores
{
    std::mutex mutex;
    std::vector<UxIdleChore*> chores;
    int running = 0;
};

IdleChores& Chores()
{
    static IdleChores chores;
    return chores;
}

} // namespace

UxIdleChore::UxIdleChore()
{
    IdleChores& all = Chores();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.chores.push_back(this);
}

UxIdleChore::~UxIdleChore()
{
    IdleChores& all = Chores();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = std::find(all.chores.begin(), all.chores.end(), this);
    if (found == all.chores.end())
        return;
    if (all.running > 0)
        *found = nullptr;
    else
        all.chores.erase(found);
}

unsigned UxRunIdleChores()
{
    IdleChores& all = Chores();
    unsigned ran = 0;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        ++all.running;
    }
    for (size_t index = 0;; ++index)
    {
        UxIdleChore* chore = nullptr;
        {
            std::lock_guard<std::mutex> lock(all.mutex);
            if (index >= all.chores.size())
                break;
            chore = all.chores[index];
        }
        if (!chore)
            continue;
        chore->OnIdle();
        ++ran;
    }
    std::lock_guard<std::mutex> lock(all.mutex);
    if (--all.running == 0)
        std::erase(all.chores, nullptr);
    return ran;
}

unsigned UxIdleChoreCount()
{
    IdleChores& all = Chores();
    std::lock_guard<std::mutex> lock(all.mutex);
    return static_cast<unsigned>(std::count_if(all.chores.begin(), all.chores.end(),
                                               [](const UxIdleChore* chore) { return chore != nullptr; }));
}
