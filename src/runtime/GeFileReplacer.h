#pragma once
// Writes a file whole under a temporary name next to it and renames it over the target only
// when everything was written, so that a failed or interrupted write never leaves half a
// file behind and an old file stays as it was. A target that is a symbolic link is written
// through: the file the link names is replaced, the link stays.
#include <string>

class GeFileReplacer
{
public:
    explicit GeFileReplacer(const std::string& target);
    ~GeFileReplacer();
    GeFileReplacer(const GeFileReplacer&) = delete;
    GeFileReplacer& operator=(const GeFileReplacer&) = delete;

    // Creates the temporary file; false (with errno set) when the target may not be written
    // or the temporary file cannot be made.
    bool Create();
    // The temporary file's name, valid after Create.
    const std::string& TempName() const { return tempName_; }
    // Renames the temporary file over the target; false (temporary file removed) on failure.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::string target_;
    std::string tempName_;
};
