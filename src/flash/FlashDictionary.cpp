/*
 * Maps keys to device-file paths, filled at the first Lookup: Scan reads each "*.flashdict" file
 * that FindFiles returns for the toolkit's flashloader folder, and ReadDictionaryFile adds the
 * file's "loader" entries with their paths resolved.
 */
#include "flash/FlashDictionary.h"

#include "flash/DkFlashTexts.h"
#include "flash/FlashDescriptionFiles.h"
#include "flash/FlashLogLines.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "runtime/GeFile.h"
#include "runtime/ResString.h"
#include "ximra/PxXmlFileLoader.h"

#include <filesystem>
#include <vector>

bool FlashDictionary::Lookup(const std::string& key, std::string& path)
{
    if (!scanned_)
        Scan();
    const auto found = paths_.find(key);
    if (found == paths_.end())
        return false;
    path = found->second;
    return true;
}

void FlashDictionary::Scan()
{
    paths_.clear();
    std::string folder = "$TOOLKIT_DIR$\\config\\flashloader";
    std::vector<std::string> files;
    // When the folder's variables do not expand, no file is read and every look-up fails.
    if (ResolveFlashFilePath(folder, std::string()))
        GeFile::FindFiles("*.flashdict", folder, files, true);
    for (const std::string& file : files)
        ReadDictionaryFile(file);
    // Set even when no file was found, so later look-ups never scan again.
    scanned_ = true;
}

void FlashDictionary::ReadDictionaryFile(const std::string& file)
{
    PxXmlFileLoader loader;
    if (!loader.Load(file))
        return;
    const PxXmlNode root = loader.RootElement();
    if (!root || root.Name() != "loaders")
        return;
    // A relative path in an entry is taken from the folder of the dictionary that names it.
    const std::string folder = std::filesystem::path(file).parent_path().string();
    for (PxXmlNode element = root.FirstChild("loader"); element; element = element.NextSibling("loader"))
    {
        std::string key;
        std::string path;
        if (!element.GetValue("key", key) || !element.GetValue("path", path))
        {
            FlashLogError((ResFormat(DkFlashText::kDictEntryIncomplete) % file).Str());
            continue;
        }
        std::string resolved = path;
        if (!ResolveFlashFilePath(resolved, folder))
        {
            FlashLogError((ResFormat(DkFlashText::kDictPathNotExpanded) % path % file).Str());
            continue;
        }
        // The first key read wins; a later one, in this file or another, is logged and dropped.
        if (paths_.count(key) != 0)
        {
            FlashLogError((ResFormat(DkFlashText::kDuplicateKey) % key % file).Str());
            continue;
        }
        paths_[key] = resolved;
    }
}
