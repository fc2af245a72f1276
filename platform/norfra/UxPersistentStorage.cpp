/*
 * Keeps named storages in a process-wide map guarded by its own mutex, each storage owned by the
 * map and holding its sections under a second mutex of its own. Every value is kept as text:
 * integers are written with std::to_string and parsed back strictly on load. ToText and
 * ReplaceFromText turn the whole section map into one stream text and back.
 */
#include "norfra/UxPersistentStorage.h"

#include "norfra/UxPersistentStream.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace
{

struct Storages
{
    std::mutex mutex;
    // Held by unique_ptr, so a storage keeps its address while other names are opened or closed.
    std::map<std::string, std::unique_ptr<UxPersistentStorage>> open;
};

Storages& TheStorages()
{
    static Storages storages;
    return storages;
}

// Decimal, with an optional sign; the whole text must be the number.
bool ParseInteger(const std::string& text, long long& number)
{
    // Example: "-12" gives -12; "12x" stops before the x and fails; an empty text fails here; a
    // value out of range sets errno and fails.
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    number = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

} // namespace

UxPersistentStorage* UxPersistentStorage::GetStorage(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    const auto it = storages.open.find(name);
    return it == storages.open.end() ? nullptr : it->second.get();
}

UxPersistentStorage& UxPersistentStorage::Open(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    // operator[] adds an empty slot for a new name, which is then filled, so opening a name twice
    // answers the same storage.
    std::unique_ptr<UxPersistentStorage>& storage = storages.open[name];
    if (!storage)
        storage = std::make_unique<UxPersistentStorage>();
    return *storage;
}

void UxPersistentStorage::Close(const std::string& name)
{
    Storages& storages = TheStorages();
    std::lock_guard<std::mutex> lock(storages.mutex);
    // Destroys the storage; erasing a name that is not open does nothing.
    storages.open.erase(name);
}

bool UxPersistentStorage::Text(const std::string& section, const std::string& key, std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto sectionIt = sections_.find(section);
    if (sectionIt == sections_.end())
        return false;
    const auto keyIt = sectionIt->second.find(key);
    if (keyIt == sectionIt->second.end())
        return false;
    text = keyIt->second;
    return true;
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, int32_t& value) const
{
    std::string text;
    long long number = 0;
    // "3000000000" parses as a long long but is above INT32_MAX, so nothing is loaded.
    if (!Text(section, key, text) || !ParseInteger(text, number) || number < INT32_MIN || number > INT32_MAX)
        return false;
    value = static_cast<int32_t>(number);
    return true;
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, uint32_t& value) const
{
    std::string text;
    long long number = 0;
    // A leading minus is refused before parsing, since strtoll accepts negatives; an empty value
    // reaches text[0] as the terminating null and then fails in ParseInteger.
    if (!Text(section, key, text) || text[0] == '-' || !ParseInteger(text, number) || number > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(number);
    return true;
}

bool UxPersistentStorage::Load(const std::string& section, const std::string& key, std::string& value) const
{
    return Text(section, key, value);
}

bool UxPersistentStorage::Store(const std::string& section, const std::string& key, int32_t value)
{
    return Store(section, key, std::to_string(value));
}

bool UxPersistentStorage::Store(const std::string& section, const std::string& key, uint32_t value)
{
    return Store(section, key, std::to_string(value));
}

bool UxPersistentStorage::Store(const std::string& section, const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (readOnly_)
        return false;
    sections_[section][key] = value;
    return true;
}

bool UxPersistentStorage::DeleteSection(const std::string& section)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (readOnly_)
        return false;
    // Deleting a section that does not exist still answers true unless the storage is read-only.
    sections_.erase(section);
    return true;
}

size_t UxPersistentStorage::KeyCount(const std::string& section) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sections_.find(section);
    return it == sections_.end() ? 0 : it->second.size();
}

void UxPersistentStorage::SetReadOnly(bool readOnly)
{
    std::lock_guard<std::mutex> lock(mutex_);
    readOnly_ = readOnly;
}

// Section count, then each section's name and key count, then its keys and values.
std::string UxPersistentStorage::ToText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    UxPerOStream out;
    // std::map iterates sections and keys in sorted order, so equal contents give the same text.
    out.Write(static_cast<uint32_t>(sections_.size()));
    for (const auto& [name, keys] : sections_)
    {
        out.Write(name);
        out.Write(static_cast<uint32_t>(keys.size()));
        for (const auto& [key, value] : keys)
        {
            out.Write(key);
            out.Write(value);
        }
    }
    return out.Text();
}

bool UxPersistentStorage::ReplaceFromText(const std::string& text)
{
    UxPerIStream in(text);
    // Parsing fills a local map without the lock; the storage changes only at the end, so any
    // failure leaves it as it was.
    std::map<std::string, std::map<std::string, std::string>> read;
    uint32_t sectionCount = 0;
    // An empty text is an empty storage.
    if (!text.empty() && !in.Read(sectionCount))
        return false;
    for (uint32_t i = 0; i < sectionCount; ++i)
    {
        std::string name;
        uint32_t keyCount = 0;
        if (!in.Read(name) || !in.Read(keyCount))
            return false;
        // A section name repeated in the text merges its keys, and for a repeated key the later
        // value wins.
        std::map<std::string, std::string>& keys = read[name];
        for (uint32_t k = 0; k < keyCount; ++k)
        {
            std::string key;
            std::string value;
            if (!in.Read(key) || !in.Read(value))
                return false;
            keys[key] = value;
        }
    }
    // Data left after the last section makes the whole text fail.
    if (!text.empty() && !in.AtEnd())
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // Read-only is checked only after parsing, under the lock that guards the swap.
    if (readOnly_)
        return false;
    sections_ = std::move(read);
    return true;
}

bool UxPersistentStorage::HasKey(const std::string& section, const std::string& key) const
{
    std::string text;
    return Text(section, key, text);
}
