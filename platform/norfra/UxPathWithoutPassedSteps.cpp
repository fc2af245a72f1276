#include "norfra/UxPathWithoutPassedSteps.h"

#include <cstddef>
#include <filesystem>
#include <system_error>

std::string UxPathWithoutPassedSteps(const std::string& path)
{
    const std::filesystem::path given(path);
    std::filesystem::path out = given.root_path();
    bool lastIsName = false; // `out` ends in a step a ".." may take out (not its root, not "..")
    size_t kept = 0;         // steps in `out` after its root
    for (const std::filesystem::path& step : given.relative_path())
    {
        if (step.empty() || step == ".")
            continue;
        if (step != "..")
        {
            out /= step;
            lastIsName = true;
            ++kept;
            continue;
        }
        std::error_code failure;
        if (lastIsName && !std::filesystem::is_symlink(std::filesystem::symlink_status(out, failure)))
        {
            out = out.parent_path();
            --kept;
            // What is left ends in a name unless it is only its root or ends in a kept "..".
            lastIsName = kept > 0 && out.filename() != "..";
        }
        else if (kept > 0 || !out.has_root_directory()) // "/.." is "/"
        {
            out /= step;
            lastIsName = false;
            ++kept;
        }
    }
    return out.generic_string();
}
