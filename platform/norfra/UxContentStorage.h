#pragma once
// The storage the host hands a docking window's factory when it saves or restores the window's
// content with its layout: keys with values of a few types, each saved with a kind number whose
// meaning is the host's.
#include <cstdint>
#include <map>
#include <string>

class UxContentStorage
{
public:
    void Save(int kind, const std::string& key, const std::string& value);
    void Save(int kind, const std::string& key, const char* value) { Save(kind, key, std::string(value)); }
    void Save(int kind, const std::string& key, uint64_t value);
    void Save(int kind, const std::string& key, bool value);
    void Save(int kind, const std::string& key, int value);

    // The stored value, or `fallback` when the key is missing or does not read as the type.
    void Restore(const std::string& key, std::string& value, const std::string& fallback) const;
    void Restore(const std::string& key, uint64_t& value, uint64_t fallback) const;
    void Restore(const std::string& key, bool& value, bool fallback) const;
    void Restore(const std::string& key, int& value, int fallback) const;

    // The kind a key was saved with; -1 when it was not.
    int KindOf(const std::string& key) const;
    size_t Size() const { return values_.size(); }

private:
    struct Entry
    {
        int kind = 0;
        std::string text;
    };
    std::map<std::string, Entry> values_;
};
