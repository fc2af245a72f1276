/*
 * Implements the scratch directory and warning capture helpers for the device description tests.
 * WarningLog installs CaptureHostLog as the host log writer and shares file-scope vectors with it.
 * While capturingExpectation is set, lines go to expectationLines instead, so Expected can compose
 * a warning without it appearing among the captured lines. All WarningLog instances share these
 * vectors, and any destructor removes the writer for all of them.
 */
#include "DeviceDescTestSupport.h"
#include "norfra/UxUsingMode.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace
{

std::vector<std::string> capturedLines;
std::vector<std::string> expectationLines;
bool capturingExpectation = false;

void CaptureHostLog(int kind, const std::string& text)
{
    // Only host log messages of kind 2 are kept; every other kind is dropped.
    if (kind != 2)
        return;
    (capturingExpectation ? expectationLines : capturedLines).push_back(text);
}

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "devicedesc-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created directory's name
    // afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code error;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, error);
}

std::string TempDir::Write(const std::string& relativeName, const std::string& content) const
{
    const std::filesystem::path file = path_ / relativeName;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
}

WarningLog::WarningLog()
{
    // Lines left by an earlier instance are dropped, so Lines shows only what arrives during this
    // instance's life.
    capturedLines.clear();
    // Outside batch use warnings reach the host log, where this log reads them.
    UxSetUsingMode(UxUsingMode::Testing);
    SetHostLogWriter(&CaptureHostLog);
}

WarningLog::~WarningLog()
{
    SetHostLogWriter(nullptr);
}

const std::vector<std::string>& WarningLog::Lines() const
{
    return capturedLines;
}
void WarningLog::Clear()
{
    capturedLines.clear();
}

bool WarningLog::Contains(const std::string& line) const
{
    for (const std::string& captured : capturedLines)
        if (captured == line)
            return true;
    return false;
}

void WarningLog::BeginExpectation()
{
    expectationLines.clear();
    capturingExpectation = true;
}

std::string WarningLog::EndExpectation()
{
    capturingExpectation = false;
    // Gives the last line written during the expectation, or an empty string if the reporter wrote
    // none.
    return expectationLines.empty() ? std::string() : expectationLines.back();
}

std::filesystem::path DeviceDescDataDir()
{
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    // Without ZEL_SOURCE_DIR the data directory is taken relative to the current directory.
    const std::filesystem::path root = source ? source : ".";
    return root / "tests" / "devicedesc" / "data";
}
