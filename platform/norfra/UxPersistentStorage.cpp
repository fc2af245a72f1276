#include "norfra/UxPersistentStorage.h"

#include <charconv>
#include <memory>

namespace
{

struct Storages
{
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<UxPersistentStorage>> byName;
};

Storages& TheStorages()
{
    static Storages storages;
    return storages;
}

} // namespace

UxPersistentStorage* UxPersistentStorage::GetStorage(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard lock(storages.mutex);
    const auto found = storages.byName.find(name);
    return found == storages.byName.end() ? nullptr : found->second.get();
}

UxPersistentStorage& UxPersistentStorage::CreateStorage(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard lock(storages.mutex);
    std::unique_ptr<UxPersistentStorage>& storage = storages.byName[name];
    if (!storage)
        storage = std::make_unique<UxPersistentStorage>();
    return *storage;
}

void UxPersistentStorage::RemoveStorage(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard lock(storages.mutex);
    storages.byName.erase(name);
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, int32_t& value) const
{
    std::string text;
    if (!Load(section, key, text))
        return false;
    int32_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, std::string& value) const
{
    std::lock_guard lock(mutex_);
    const auto inSection = sections_.find(section);
    if (inSection == sections_.end())
        return false;
    const auto found = inSection->second.find(key);
    if (found == inSection->second.end())
        return false;
    value = found->second;
    return true;
}

void UxPersistentStorage::Store(const std::string& section, const std::string& key, int32_t value)
{
    Store(section, key, std::to_string(value));
}

void UxPersistentStorage::Store(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard lock(mutex_);
    sections_[section][key] = value;
}

void UxPersistentStorage::DeleteSection(const std::string& section)
{
    std::lock_guard lock(mutex_);
    sections_.erase(section);
}

bool UxPersistentStorage::HasSection(const std::string& section) const
{
    std::lock_guard lock(mutex_);
    return sections_.count(section) != 0;
}
