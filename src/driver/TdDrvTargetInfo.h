#pragma once
// Target information of a driver: reset and vector-table options, the application image and
// the settings file kept beside it.
#include "driver/TdTargetInfo.h"

#include <string>

class TdDrvTargetInfo : public TdTargetInfo
{
protected:
    TdDrvTargetInfo() = default;

public:
    int ParseOptions(int argc, const char* const* argv) override;

    // Stores the image path and rebuilds the settings-file path from it.
    void SetImagePath(const std::string& path);
    std::string GetImagePath() const { return imagePath; }
    const std::string& GetSettingsPath() const { return settingsPath; }

    // The settings file of an image: the image's folder and its file name up to the first
    // dot, followed by ".ini" (app.v2.out gives app.ini).
    static std::string BuildIniPath(const std::string& imagePath);

    bool resetToProgramStart = true;
    std::string imagePath;
    std::string settingsPath;
    std::string vectorTableBase;
};
