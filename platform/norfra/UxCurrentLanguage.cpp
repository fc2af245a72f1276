/*
 * Holds the current language code in a mutex-guarded static, so the host can set it while other
 * threads read it.
 */
#include "norfra/UxCurrentLanguage.h"

#include <mutex>

namespace
{

struct CurrentLanguage
{
    std::mutex mutex;
    std::string code = "ENU";
};

CurrentLanguage& Language()
{
    static CurrentLanguage language;
    return language;
}

} // namespace

std::string UxGetCurrentLanguage()
{
    auto& language = Language();
    std::lock_guard<std::mutex> lock(language.mutex);
    // Returns a copy, so the caller's string stays valid after a later change.
    return language.code;
}

void UxSetCurrentLanguage(const std::string& code)
{
    auto& language = Language();
    std::lock_guard<std::mutex> lock(language.mutex);
    language.code = code;
}
