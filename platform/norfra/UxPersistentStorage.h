#pragma once
// The host's persistent storages: named stores of values by section and key that outlive a
// session. The host makes a storage available (a batch run has none); the library asks for it
// by name each time it reads or writes settings. Values are kept as text; integers are written
// in decimal. Callable from any thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class UxPersistentStorage
{
public:
    // The storage of that name, or null when the host offers none.
    static UxPersistentStorage* GetStorage(const std::string& name);
    // Makes a storage available under the name (the one already there when it exists).
    static UxPersistentStorage& CreateStorage(const std::string& name);
    // Withdraws the storage and everything in it.
    static void RemoveStorage(const std::string& name);

    // False, and `value` untouched, when the key is not stored (or, for an integer, is not one).
    bool Load(const std::string& section, const std::string& key, int32_t& value) const;
    bool Load(const std::string& section, const std::string& key, std::string& value) const;
    void Store(const std::string& section, const std::string& key, int32_t value);
    void Store(const std::string& section, const std::string& key, const std::string& value);
    void DeleteSection(const std::string& section);
    bool HasSection(const std::string& section) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::string>> sections_;
};
