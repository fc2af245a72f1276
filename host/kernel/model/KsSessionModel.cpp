/*
 * Holds session-wide settings and records behind one mutex: version numbers, the driver's callback
 * table, sent notification codes, log lines, the service list, library-support states, options and
 * host functions indexed by kind, two opaque pointers, the settings folder and the project program
 * path. Each getter returns a copy taken under the lock, so later setters do not change what a
 * caller already holds. Pointers are only stored and handed back, never called or freed here.
 */
#include "kernel/model/KsSessionModel.h"

void KsSessionModel::SetVersion(int32_t major, int32_t minor)
{
    std::lock_guard lock(mutex_);
    versionMajor_ = major;
    versionMinor_ = minor;
}

int32_t KsSessionModel::VersionMajor() const
{
    std::lock_guard lock(mutex_);
    return versionMajor_;
}

int32_t KsSessionModel::VersionMinor() const
{
    std::lock_guard lock(mutex_);
    return versionMinor_;
}

// Both pointers must be non-null; otherwise the answer is -1 and nothing changes. A later
// registration replaces the earlier table, and the client id handed out is always
// kAssignedClientId.
int32_t KsSessionModel::RegisterDriver(PluginCallbackTable* callbacks, uint32_t* clientId)
{
    if (!callbacks || !clientId)
        return -1;
    std::lock_guard lock(mutex_);
    callbacks_ = callbacks;
    *clientId = kAssignedClientId;
    return 0;
}

void KsSessionModel::UnregisterDriver()
{
    std::lock_guard lock(mutex_);
    callbacks_ = nullptr;
}

PluginCallbackTable* KsSessionModel::Callbacks() const
{
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void KsSessionModel::AddSentNotification(uint32_t code)
{
    std::lock_guard lock(mutex_);
    sent_.push_back(code);
}

std::vector<uint32_t> KsSessionModel::SentNotifications() const
{
    std::lock_guard lock(mutex_);
    return sent_;
}

void KsSessionModel::AddLogLine(uint32_t kind, const std::string& text)
{
    std::lock_guard lock(mutex_);
    log_.push_back(KsLogLine{kind, text});
}

std::vector<KsLogLine> KsSessionModel::LogLines() const
{
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<KsLogLine> KsSessionModel::LogLinesFrom(size_t first) const
{
    std::lock_guard lock(mutex_);
    if (first >= log_.size())
        return {};
    return {log_.begin() + static_cast<std::ptrdiff_t>(first), log_.end()};
}

// Each name is followed by a NUL, so {"a", "bc"} gives "a\0bc\0" (5 bytes) and an empty list gives
// an empty string. It is built before taking the lock.
void KsSessionModel::SetServiceNames(const std::vector<std::string>& names)
{
    std::string bytes;
    for (const std::string& name : names)
    {
        bytes += name;
        bytes.push_back('\0');
    }
    std::lock_guard lock(mutex_);
    serviceBytes_ = bytes;
}

std::string KsSessionModel::ServiceListBytes() const
{
    std::lock_guard lock(mutex_);
    return serviceBytes_;
}

void KsSessionModel::SetLibSupportState(uint32_t kind, int32_t state)
{
    std::lock_guard lock(mutex_);
    // A kind past the table is ignored, and reading it answers 0.
    if (kind < libSupportStates_.size())
        libSupportStates_[kind] = state;
}

int32_t KsSessionModel::LibSupportState(uint32_t kind) const
{
    std::lock_guard lock(mutex_);
    return kind < libSupportStates_.size() ? libSupportStates_[kind] : 0;
}

void KsSessionModel::SetLibSupportOption(uint32_t option, uint8_t value)
{
    std::lock_guard lock(mutex_);
    if (option < libSupportOptions_.size())
        libSupportOptions_[option] = value;
}

// The stored byte is widened to int32_t; an option past the table answers 0.
int32_t KsSessionModel::LibSupportOption(uint32_t option) const
{
    std::lock_guard lock(mutex_);
    return option < libSupportOptions_.size() ? libSupportOptions_[option] : 0;
}

// nullopt stands for no registration.
void KsSessionModel::SetLibSupportRegistration(std::optional<uint32_t> clientId)
{
    std::lock_guard lock(mutex_);
    libSupportClient_ = clientId;
}

std::optional<uint32_t> KsSessionModel::LibSupportRegistration() const
{
    std::lock_guard lock(mutex_);
    return libSupportClient_;
}

void KsSessionModel::RegisterLibSupportHostFunction(uint32_t kind, DkKopUntypedFn function)
{
    std::lock_guard lock(mutex_);
    // A kind past the table is ignored; reading it answers nullptr.
    if (kind < hostFunctions_.size())
        hostFunctions_[kind] = function;
}

DkKopUntypedFn KsSessionModel::LibSupportHostFunction(uint32_t kind) const
{
    std::lock_guard lock(mutex_);
    return kind < hostFunctions_.size() ? hostFunctions_[kind] : nullptr;
}

void KsSessionModel::SetAliasResolver(void* resolver)
{
    std::lock_guard lock(mutex_);
    aliasResolver_ = resolver;
}

void* KsSessionModel::AliasResolver() const
{
    std::lock_guard lock(mutex_);
    return aliasResolver_;
}

void KsSessionModel::SetPathExpander(void* expander)
{
    std::lock_guard lock(mutex_);
    pathExpander_ = expander;
}

void* KsSessionModel::PathExpander() const
{
    std::lock_guard lock(mutex_);
    return pathExpander_;
}

void KsSessionModel::SetSettingsFolder(const std::string& folder)
{
    std::lock_guard lock(mutex_);
    settingsFolder_ = folder;
}

std::string KsSessionModel::SettingsFolder() const
{
    std::lock_guard lock(mutex_);
    return settingsFolder_;
}

void KsSessionModel::SetProjectProgram(const std::string& path)
{
    std::lock_guard lock(mutex_);
    projectProgram_ = path;
}

std::string KsSessionModel::ProjectProgram() const
{
    std::lock_guard lock(mutex_);
    return projectProgram_;
}
