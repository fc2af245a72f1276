#include "norfra/UxMakeRelativePath.h"

#include "norfra/UxIndexedArgVarExpander.h"

#include <filesystem>

int UxMakeRelativePath(const std::string& path, bool toolkit, std::string& out)
{
    out = path;
    const std::string name = toolkit ? "TOOLKIT_DIR" : "PROJ_DIR";
    std::string base;
    if (!UxIndexedArgVarExpander::Find(name, base) || base.empty())
        return kUxUnrelatedPathRank;
    const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path dir = std::filesystem::path(base).lexically_normal();
    if (!file.is_absolute() || !dir.is_absolute())
        return kUxUnrelatedPathRank;
    const std::filesystem::path relative = file.lexically_relative(dir);
    if (relative.empty())
        return kUxUnrelatedPathRank;
    int rank = 0;
    for (const std::filesystem::path& element : relative)
        if (element == "..")
            ++rank;
    out = "$" + name + "$/" + relative.generic_string();
    return rank;
}
