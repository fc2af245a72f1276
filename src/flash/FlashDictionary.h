#pragma once
// The device files that a loader's init may switch to by key: every "*.flashdict" file (root
// "loaders") under the toolkit's "config/flashloader" folder, read once, at the first look-up.
// A dictionary file never fails its caller: what is wrong in one is logged and skipped.
#include <map>
#include <string>

class FlashDictionary
{
public:
    // True with the key's device file in `path` when some dictionary defines the key.
    bool Lookup(const std::string& key, std::string& path);

private:
    void Scan();
    void ReadDictionaryFile(const std::string& file);

    bool scanned_ = false;
    std::map<std::string, std::string> paths_;
};
