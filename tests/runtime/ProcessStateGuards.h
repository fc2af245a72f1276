#pragma once
// Process state a test changes for its own purpose and gives back when it ends, so that the
// cases after it in the same process see the process as it was.
#include "runtime/GeUnicode.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

// Sets or removes an environment variable for the guard's lifetime.
class ScopedEnvironmentVariable
{
public:
    explicit ScopedEnvironmentVariable(const char* name) : name_(name)
    {
        if (const char* value = std::getenv(name))
            saved_ = value;
    }
    ScopedEnvironmentVariable(const char* name, const std::string& value) : ScopedEnvironmentVariable(name)
    {
        Set(value);
    }
    ~ScopedEnvironmentVariable()
    {
        if (saved_)
            setenv(name_.c_str(), saved_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    void Set(const std::string& value) { setenv(name_.c_str(), value.c_str(), 1); }
    void Unset() { unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Gives back the conversion locale the guard found.
class ScopedSystemLocaleName
{
public:
    ScopedSystemLocaleName() : saved_(GeUnicode::StoredSystemLocaleName()) {}
    ~ScopedSystemLocaleName() { GeUnicode::SetSystemLocaleName(saved_); }
    ScopedSystemLocaleName(const ScopedSystemLocaleName&) = delete;
    ScopedSystemLocaleName& operator=(const ScopedSystemLocaleName&) = delete;

private:
    std::string saved_;
};

// Returns to the working directory the guard found.
class ScopedWorkingDirectory
{
public:
    ScopedWorkingDirectory()
    {
        char* current = getcwd(nullptr, 0);
        if (current)
            saved_ = current;
        std::free(current);
    }
    ~ScopedWorkingDirectory()
    {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0)
            std::abort(); // every later case would run in a removed directory
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::string saved_;
};
