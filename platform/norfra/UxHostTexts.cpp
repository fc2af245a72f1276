#include "norfra/UxHostTexts.h"

#include <map>
#include <mutex>

namespace
{

struct Published
{
    std::mutex mutex;
    std::map<std::string, std::function<std::string()>> texts;
};

Published& ThePublished()
{
    static Published published;
    return published;
}

} // namespace

void UxPublishHostText(const std::string& name, std::function<std::string()> make)
{
    Published& published = ThePublished();
    std::lock_guard lock(published.mutex);
    published.texts[name] = std::move(make);
}

std::optional<std::string> UxHostText(const std::string& name)
{
    std::function<std::string()> make;
    {
        Published& published = ThePublished();
        std::lock_guard lock(published.mutex);
        const auto found = published.texts.find(name);
        if (found == published.texts.end() || !found->second)
            return std::nullopt;
        make = found->second;
    }
    return make();
}
