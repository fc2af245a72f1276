#pragma once
// The J-Link library as the probe driver reaches it: loaded once, by full path, from a configured
// directory (the driver's own by default), every function of the function table bound by name
// and its version checked. Every call goes through Call, which afterwards hands on what the
// library reported meanwhile: its log lines and warnings go to the host's log, and an error it
// reported ends the operation here, on the driver's thread, never inside the library.
#include "jlink/JLinkFunctions.h"
#include "jlink/JLinkOutput.h"

#include <cstdint>
#include <string>
#include <type_traits>

struct WinModule;

class JLinkLibrary
{
public:
    static constexpr const char* kLibraryFile = "libjlinkarm.so";
    // The oldest library whose functions behave as this driver expects.
    static constexpr uint32_t kMinimumVersion = 40000;

    enum class LoadResult
    {
        Ok,
        NotFound,        // no loadable library at the path
        MissingFunction, // the library lacks a function of the table (MissingName)
        TooOld,          // its version is below kMinimumVersion (Version)
    };

    JLinkLibrary() = default;
    ~JLinkLibrary();
    JLinkLibrary(const JLinkLibrary&) = delete;
    JLinkLibrary& operator=(const JLinkLibrary&) = delete;

    // Loads and binds the library in `directory` (the directory of the module this code is linked
    // into when empty). A library that bound once stays bound; one that failed is let go, so
    // that a later call may try again.
    LoadResult Load(const std::string& directory);
    bool IsBound() const { return bound_; }
    const std::string& Path() const { return path_; }
    const std::string& MissingName() const { return missing_; }
    uint32_t Version() const { return version_; }

    // Calls the library function `slot` with the arguments, then hands on the library's output
    // (DeliverJLinkOutput): a reported error is raised as the driver's error exception.
    template <typename Function, typename... Arguments>
    auto Call(Function JLinkFunctions::*slot, Arguments... arguments)
    {
        if (!bound_)
            RaiseNotBound();
        if constexpr (std::is_void_v<decltype((functions_.*slot)(arguments...))>)
        {
            (functions_.*slot)(arguments...);
            DeliverJLinkOutput();
        }
        else
        {
            auto result = (functions_.*slot)(arguments...);
            DeliverJLinkOutput();
            return result;
        }
    }

    // The same without raising: for the calls that end a session, which must go through
    // whatever the library reports; its errors are only logged.
    template <typename Function, typename... Arguments>
    auto CallQuietly(Function JLinkFunctions::*slot, Arguments... arguments)
    {
        if (!bound_)
            RaiseNotBound();
        if constexpr (std::is_void_v<decltype((functions_.*slot)(arguments...))>)
        {
            (functions_.*slot)(arguments...);
            LogJLinkOutput();
        }
        else
        {
            auto result = (functions_.*slot)(arguments...);
            LogJLinkOutput();
            return result;
        }
    }

private:
    void Release();
    // Before a library is bound there is nothing to call: message 32740, raised.
    [[noreturn]] void RaiseNotBound() const;

    JLinkFunctions functions_;
    WinModule* module_ = nullptr;
    bool bound_ = false;
    std::string path_;
    std::string missing_;
    uint32_t version_ = 0;
};

// "4.98c": a library version number as text.
std::string JLinkVersionText(uint32_t version);
// The letter of a version's last two digits: 1 "a", 2 "b", ...; empty for 0.
std::string JLinkVersionLetter(uint32_t version);
