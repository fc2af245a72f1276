#pragma once
// The host's persistent settings: named storages ("Debug" holds the project's debug settings,
// "Global" those of the user), each of sections of keys with values. A storage exists only
// while the host has it open; a key that is missing, or whose value does not read as the type
// asked for, loads nothing.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class UxPersistentStorage
{
public:
    // The storage of that name, or null when the host has none open.
    static UxPersistentStorage* GetStorage(const std::string& name = "Debug");
    // The host opens a storage (an empty one, or the one already open) and closes it again.
    // Closing forgets its settings and makes pointers to it invalid.
    static UxPersistentStorage& Open(const std::string& name);
    static void Close(const std::string& name);

    // True when the key holds a value of the type asked for; `value` is then set, otherwise
    // left as it was.
    bool Load(const std::string& section, const std::string& key, int32_t& value) const;
    bool Load(const std::string& section, const std::string& key, uint32_t& value) const;
    bool Load(const std::string& section, const std::string& key, std::string& value) const;
    // False, changing nothing, when the storage is read-only.
    bool Store(const std::string& section, const std::string& key, int32_t value);
    bool Store(const std::string& section, const std::string& key, uint32_t value);
    bool Store(const std::string& section, const std::string& key, const std::string& value);
    bool DeleteSection(const std::string& section);
    bool HasKey(const std::string& section, const std::string& key) const;
    size_t KeyCount(const std::string& section) const;

    // A project whose settings cannot be written (a write-protected file): every change fails.
    void SetReadOnly(bool readOnly);

    // The whole storage as one text, and back: how the host keeps a project's settings from one
    // session to the next. Replacing fails, changing nothing, on a text that is not one; an empty
    // text is an empty storage.
    std::string ToText() const;
    bool ReplaceFromText(const std::string& text);

private:
    bool Text(const std::string& section, const std::string& key, std::string& text) const;

    mutable std::mutex mutex_;
    bool readOnly_ = false;
    std::map<std::string, std::map<std::string, std::string>> sections_;
};
