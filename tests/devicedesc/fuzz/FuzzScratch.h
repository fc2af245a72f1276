/*
 * Gives each fuzzing process one scratch directory, made on first use, and writes input bytes into
 * named files there, replacing earlier content. The first use also installs a host log writer that
 * discards every message.
 */
#pragma once
// A scratch directory for one fuzzing process and a host log that swallows warnings.
#include "runtime/DbuMessages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

inline const std::filesystem::path& FuzzScratchDir()
{
    static const std::filesystem::path dir = []
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "devicedesc-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so the string's own buffer is passed. If it fails,
        // no file could be written, so the process aborts.
        if (!mkdtemp(pattern.data()))
            std::abort();
        SetHostLogWriter([](int, const std::string&) {});
        return std::filesystem::path(pattern);
    }();
    return dir;
}

inline std::string WriteFuzzFile(const std::string& name, const char* data, size_t size)
{
    const std::filesystem::path file = FuzzScratchDir() / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
    return file.string();
}
