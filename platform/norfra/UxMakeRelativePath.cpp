#include "norfra/UxMakeRelativePath.h"

#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxPathWithoutPassedSteps.h"

#include <filesystem>

int UxMakeRelativePath(const std::string& path, bool toolkit, std::string& out)
{
    out = path;
    const std::string name = toolkit ? "TOOLKIT_DIR" : "PROJ_DIR";
    std::string base;
    if (!UxIndexedArgVarExpander::Find(name, base) || base.empty())
        return kUxUnrelatedPathRank;
    const std::filesystem::path file(UxPathWithoutPassedSteps(path));
    const std::filesystem::path dir(UxPathWithoutPassedSteps(base));
    if (!file.is_absolute() || !dir.is_absolute())
        return kUxUnrelatedPathRank;
    const std::filesystem::path relative = file.lexically_relative(dir);
    // A form that climbs out of the folder over a symbolic link would, read back, name a file
    // beside the link's target: the path is no relation of the folder then.
    if (relative.empty() || UxPathWithoutPassedSteps((dir / relative).string()) != file.generic_string())
        return kUxUnrelatedPathRank;
    int rank = 0;
    for (const std::filesystem::path& element : relative)
        if (element == "..")
            ++rank;
    out = "$" + name + "$/" + relative.generic_string();
    return rank;
}
