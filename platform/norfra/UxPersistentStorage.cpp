#include "norfra/UxPersistentStorage.h"

#include <charconv>
#include <memory>

namespace
{
struct Storages
{
    std::mutex mutex;
    // Storages are never destroyed while the process runs, so pointers to them stay valid.
    std::map<std::string, std::unique_ptr<UxPersistentStorage>> byName;
    std::map<std::string, bool> open;
};

Storages& AllStorages()
{
    static Storages storages;
    return storages;
}
} // namespace

UxPersistentStorage* UxPersistentStorage::GetStorage(const std::string& name)
{
    Storages& storages = AllStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    const auto open = storages.open.find(name);
    if (open == storages.open.end() || !open->second)
        return nullptr;
    return storages.byName[name].get();
}

UxPersistentStorage& UxPersistentStorage::Open(const std::string& name)
{
    Storages& storages = AllStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    auto& storage = storages.byName[name];
    if (!storage)
        storage.reset(new UxPersistentStorage);
    storages.open[name] = true;
    return *storage;
}

void UxPersistentStorage::Close(const std::string& name)
{
    Storages& storages = AllStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    const auto found = storages.byName.find(name);
    if (found != storages.byName.end())
        found->second->Clear();
    storages.open[name] = false;
}

void UxPersistentStorage::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    sections_.clear();
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, std::string& value) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto keys = sections_.find(section);
    if (keys == sections_.end())
        return false;
    const auto found = keys->second.find(key);
    if (found == keys->second.end())
        return false;
    value = found->second;
    return true;
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, uint32_t& value) const
{
    std::string text;
    if (!Load(section, key, text) || text.empty())
        return false;
    uint32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error != std::errc() || stop != end)
        return false;
    value = number;
    return true;
}

void UxPersistentStorage::Store(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sections_[section][key] = value;
}

void UxPersistentStorage::Store(const std::string& section, const std::string& key, uint32_t value)
{
    Store(section, key, std::to_string(value));
}

void UxPersistentStorage::DeleteSection(const std::string& section)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sections_.erase(section);
}
