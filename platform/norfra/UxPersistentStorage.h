#pragma once
// The host's settings storages, by name: "Debug" belongs to the open project, "Global" to the
// user. A storage holds sections of keys with text values. The host opens the storages it has;
// one it has not opened is missing, and the library then keeps its settings to itself. The
// storages live in the host process for as long as it runs. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class UxPersistentStorage
{
public:
    // The storage of that name, or null when the host has none.
    static UxPersistentStorage* GetStorage(const std::string& name = "Debug");
    // The host's side: makes the storage exist (an open one keeps what it holds).
    static UxPersistentStorage& Open(const std::string& name);
    // The host's side: the storage goes missing and forgets what it held. Pointers handed out
    // before stay valid; GetStorage answers null until it is opened again.
    static void Close(const std::string& name);

    UxPersistentStorage(const UxPersistentStorage&) = delete;
    UxPersistentStorage& operator=(const UxPersistentStorage&) = delete;

    // False, and the value untouched, when the key is not stored.
    bool Load(const std::string& section, const std::string& key, std::string& value) const;
    // False, and the value untouched, when the key is not stored or its text is not an unsigned
    // decimal number that fits 32 bits.
    bool Load(const std::string& section, const std::string& key, uint32_t& value) const;
    void Store(const std::string& section, const std::string& key, const std::string& value);
    void Store(const std::string& section, const std::string& key, uint32_t value);
    void DeleteSection(const std::string& section);

private:
    UxPersistentStorage() = default;
    void Clear();

    mutable std::mutex mutex_;
    std::map<std::string, std::map<std::string, std::string>> sections_;
};
