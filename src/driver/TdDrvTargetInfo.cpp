#include "driver/TdDrvTargetInfo.h"

#include "driver/TdDriverTexts.h"
#include "driver/TdOptionList.h"
#include "runtime/DbuMessages.h"

int TdDrvTargetInfo::ParseOptions(int argc, const char* const* argv)
{
    TdTargetInfo::ParseOptions(argc, argv);
    const TdOptionList options(argc, argv);
    if (options.Has("--drv_reset_to_pgm_start"))
        resetToProgramStart = true;
    // Read after the program-start option, so that it wins when both are given.
    if (options.Has("--drv_reset_to_cpu_start"))
        resetToProgramStart = false;
    if (options.Has("--drv_vector_table_base"))
    {
        vectorTableBase = options.Value("--drv_vector_table_base");
        if (vectorTableBase.empty())
            ThrowErrorRes(TdText::VectorTableBaseEmpty);
    }
    return 0;
}

void TdDrvTargetInfo::SetImagePath(const std::string& path)
{
    imagePath = path;
    settingsPath = BuildIniPath(path);
}

std::string TdDrvTargetInfo::BuildIniPath(const std::string& imagePath)
{
    // A backslash from a project file is a separator as well as the slash.
    const size_t lastSeparator = imagePath.find_last_of("/\\");
    const size_t nameStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    std::string name = imagePath.substr(nameStart);
    // The name is cut at its first dot, not its last: settings files stored beside images
    // such as app.v2.out are named app.ini and must still be found.
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    std::string path = imagePath.substr(0, nameStart) + name + ".ini";
    if (path.size() >= kPathCapacity)
        path.clear();
    return path;
}
