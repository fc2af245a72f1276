#pragma once
// The kernel stand-in's state of a session: what the driver registered, what it sent and
// logged, and what the host offers it (versions, services, library support).
#include "abi/DkKernelFunctions.h"
#include "abi/PluginCallbackTable.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct KsLogLine
{
    uint32_t kind = 0;
    std::string text;
    bool operator==(const KsLogLine&) const = default;
};

class KsSessionModel
{
public:
    // Versions the kernel reports (6.26 unless a test says otherwise).
    void SetVersion(int32_t major, int32_t minor);
    int32_t VersionMajor() const;
    int32_t VersionMinor() const;

    // Plugin registration: stores the driver's callback table and assigns it `clientId`.
    int32_t RegisterDriver(PluginCallbackTable* callbacks, uint32_t* clientId);
    void UnregisterDriver();
    PluginCallbackTable* Callbacks() const;
    uint32_t AssignedClientId() const { return kAssignedClientId; }

    void AddSentNotification(uint32_t code);
    std::vector<uint32_t> SentNotifications() const;

    void AddLogLine(uint32_t kind, const std::string& text);
    std::vector<KsLogLine> LogLines() const;
    // The lines from number `first` on (none when there are no more).
    std::vector<KsLogLine> LogLinesFrom(size_t first) const;

    // The bytes Service_GetList hands out (names, each ended by a zero).
    void SetServiceNames(const std::vector<std::string>& names);
    std::string ServiceListBytes() const;

    void SetLibSupportState(uint32_t kind, int32_t state);
    int32_t LibSupportState(uint32_t kind) const;
    void SetLibSupportOption(uint32_t option, uint8_t value);
    int32_t LibSupportOption(uint32_t option) const;
    void SetLibSupportRegistration(std::optional<uint32_t> clientId);
    std::optional<uint32_t> LibSupportRegistration() const;
    // The host's functions for library support, by DkLibSupportHostFunction kind.
    void RegisterLibSupportHostFunction(uint32_t kind, DkKopUntypedFn function);
    DkKopUntypedFn LibSupportHostFunction(uint32_t kind) const;

    // The driver's alias resolver and path expander (null when none is registered).
    void SetAliasResolver(void* resolver);
    void* AliasResolver() const;
    void SetPathExpander(void* expander);
    void* PathExpander() const;

    // Where the project's settings files lie (the trace engines' file named after the program):
    // beside the program while this is empty, else in this folder, as a host that keeps them
    // with its project does.
    void SetSettingsFolder(const std::string& folder);
    std::string SettingsFolder() const;
    // The program the project builds, whose settings file is answered while no image is loaded:
    // an IDE has its project's settings file before a session starts, not only once the program
    // is loaded. Empty: none until an image is loaded.
    void SetProjectProgram(const std::string& path);
    std::string ProjectProgram() const;

    static constexpr uint32_t kAssignedClientId = 0x2A;

private:
    mutable std::mutex mutex_;
    int32_t versionMajor_ = DkKernelVersionMajor;
    int32_t versionMinor_ = DkKernelVersionMinor;
    PluginCallbackTable* callbacks_ = nullptr;
    std::vector<uint32_t> sent_;
    std::vector<KsLogLine> log_;
    std::string serviceBytes_;
    std::array<int32_t, 4> libSupportStates_{};
    std::array<int32_t, 4> libSupportOptions_{};
    std::optional<uint32_t> libSupportClient_;
    std::array<DkKopUntypedFn, 2> hostFunctions_{};
    void* aliasResolver_ = nullptr;
    void* pathExpander_ = nullptr;
    std::string settingsFolder_;
    std::string projectProgram_;
};
