#include "kernel/model/KsInteractionModel.h"

#include <algorithm>
#include <cstdio>

KsInteractionModel::KsInteractionModel() = default;

KsInteractionModel::~KsInteractionModel() = default;

// Each factory starts from a default value and sets only the kind and its one field.
KsValue KsValue::Int(int64_t value)
{
    KsValue made;
    made.kind = Kind::Integer;
    made.integer = value;
    return made;
}

KsValue KsValue::Str(std::string value)
{
    KsValue made;
    made.kind = Kind::Text;
    made.text = std::move(value);
    return made;
}

KsValue KsValue::At(DkLocation value)
{
    KsValue made;
    made.kind = Kind::Location;
    made.location = value;
    return made;
}

// A location shows as zone and hex address, so zone 1 at 0x2000 gives "1:0x2000"; an empty value
// gives an empty string.
std::string KsValue::Formatted() const
{
    switch (kind)
    {
    case Kind::Integer:
        return std::to_string(integer);
    case Kind::Text:
        return "\"" + text + "\"";
    case Kind::Location:
    {
        // The largest zone number and a 16-digit address still fit in 40 characters.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%u:0x%llX", location.zone,
                      static_cast<unsigned long long>(location.address));
        return buffer;
    }
    case Kind::Empty:
        break;
    }
    return {};
}

// The run and refusal flags are resized to the new cores and all set to false.
void KsInteractionModel::SetCores(const std::vector<std::string>& names)
{
    std::lock_guard lock(mutex_);
    cores_ = names;
    running_.assign(names.size(), false);
    stopRefused_.assign(names.size(), false);
}

size_t KsInteractionModel::CoreCount() const
{
    std::lock_guard lock(mutex_);
    return cores_.size();
}

std::string KsInteractionModel::CoreName(uint32_t core) const
{
    std::lock_guard lock(mutex_);
    return core < cores_.size() ? cores_[core] : std::string();
}

// A negative value means any core; a core number out of range counts as not running.
bool KsInteractionModel::IsRunning(int32_t coreOrAny) const
{
    std::lock_guard lock(mutex_);
    if (coreOrAny < 0)
        return std::find(running_.begin(), running_.end(), true) != running_.end();
    return static_cast<size_t>(coreOrAny) < running_.size() && running_[static_cast<size_t>(coreOrAny)];
}

// A core number out of range is ignored without a report.
void KsInteractionModel::SetRunning(uint32_t core, bool running)
{
    std::lock_guard lock(mutex_);
    if (core < running_.size())
        running_[core] = running;
}

void KsInteractionModel::SetStopRefused(uint32_t core, bool refused)
{
    std::lock_guard lock(mutex_);
    if (core < stopRefused_.size())
        stopRefused_[core] = refused;
}

bool KsInteractionModel::StopRefused(uint32_t core) const
{
    std::lock_guard lock(mutex_);
    return core < stopRefused_.size() && stopRefused_[core];
}

uint64_t KsInteractionModel::CycleCounter() const
{
    std::lock_guard lock(mutex_);
    return cycles_;
}

void KsInteractionModel::AddCycles(uint64_t cycles)
{
    std::lock_guard lock(mutex_);
    cycles_ += cycles;
}

void KsInteractionModel::SetPendingCommand(uint32_t core, PendingCommand command)
{
    std::lock_guard lock(mutex_);
    // Each core holds at most one pending command, and a later one replaces the earlier.
    pendingCommands_[core] = command;
}

std::optional<KsInteractionModel::PendingCommand> KsInteractionModel::TakePendingCommand(uint32_t core)
{
    std::lock_guard lock(mutex_);
    const auto found = pendingCommands_.find(core);
    if (found == pendingCommands_.end())
        return std::nullopt;
    const PendingCommand command = found->second;
    pendingCommands_.erase(found);
    return command;
}

std::vector<DkLocation> KsInteractionModel::GoToTargets() const
{
    std::lock_guard lock(mutex_);
    return goToTargets_;
}

void KsInteractionModel::SetGoToTargets(std::vector<DkLocation> targets)
{
    std::lock_guard lock(mutex_);
    goToTargets_ = std::move(targets);
}

uint32_t KsInteractionModel::AddKernelBreakpoint(KsKernelBreakpoint breakpoint)
{
    std::lock_guard lock(mutex_);
    // The id given here replaces any id in the argument, and ids are never reused within one
    // model.
    breakpoint.id = nextKernelBreakpointId_++;
    kernelBreakpoints_[breakpoint.id] = breakpoint;
    return breakpoint.id;
}

bool KsInteractionModel::RemoveKernelBreakpoint(uint32_t id)
{
    std::lock_guard lock(mutex_);
    // This is true only when a breakpoint with that id was present.
    return kernelBreakpoints_.erase(id) == 1;
}

std::optional<KsKernelBreakpoint> KsInteractionModel::KernelBreakpoint(uint32_t id) const
{
    std::lock_guard lock(mutex_);
    const auto found = kernelBreakpoints_.find(id);
    if (found == kernelBreakpoints_.end())
        return std::nullopt;
    return found->second;
}

std::vector<KsKernelBreakpoint> KsInteractionModel::KernelBreakpoints() const
{
    std::lock_guard lock(mutex_);
    std::vector<KsKernelBreakpoint> all;
    for (const auto& [id, breakpoint] : kernelBreakpoints_)
        all.push_back(breakpoint);
    return all;
}

std::optional<KsKernelBreakpoint> KsInteractionModel::KernelBreakpointAt(const DkLocation& location) const
{
    std::lock_guard lock(mutex_);
    // Only zone and address are compared; when several breakpoints share a location, the first one
    // the loop reaches is returned.
    for (const auto& [id, breakpoint] : kernelBreakpoints_)
        if (breakpoint.location.zone == location.zone && breakpoint.location.address == location.address)
            return breakpoint;
    return std::nullopt;
}

void KsInteractionModel::RefuseKernelBreakpointKind(uint32_t kind)
{
    std::lock_guard lock(mutex_);
    // A kind may be added more than once, and nothing takes it out again.
    refusedKinds_.push_back(kind);
}

bool KsInteractionModel::KernelBreakpointKindRefused(uint32_t kind) const
{
    std::lock_guard lock(mutex_);
    return std::find(refusedKinds_.begin(), refusedKinds_.end(), kind) != refusedKinds_.end();
}

void KsInteractionModel::PutUle(DkHandle handle, KsUle ule)
{
    std::lock_guard lock(mutex_);
    ules_[handle] = std::move(ule);
}

std::optional<KsUle> KsInteractionModel::Ule(DkHandle handle) const
{
    std::lock_guard lock(mutex_);
    const auto found = ules_.find(handle);
    if (found == ules_.end())
        return std::nullopt;
    return found->second;
}

void KsInteractionModel::UpdateUle(DkHandle handle, const KsUle& ule)
{
    std::lock_guard lock(mutex_);
    // Update changes only an existing expression and never adds one; PutUle adds or replaces.
    if (const auto found = ules_.find(handle); found != ules_.end())
        found->second = ule;
}

void KsInteractionModel::DropUle(DkHandle handle)
{
    std::lock_guard lock(mutex_);
    ules_.erase(handle);
}

void KsInteractionModel::PutCategory(DkHandle handle, void* provider)
{
    std::lock_guard lock(mutex_);
    // The provider pointer is stored as given; this class never frees it.
    categories_[handle] = provider;
}

void KsInteractionModel::DropCategory(DkHandle handle)
{
    std::lock_guard lock(mutex_);
    categories_.erase(handle);
}

void* KsInteractionModel::Category(DkHandle handle) const
{
    std::lock_guard lock(mutex_);
    const auto found = categories_.find(handle);
    // An unknown category gives null.
    return found == categories_.end() ? nullptr : found->second;
}

std::vector<DkHandle> KsInteractionModel::Categories() const
{
    std::lock_guard lock(mutex_);
    std::vector<DkHandle> handles;
    for (const auto& [handle, provider] : categories_)
        handles.push_back(handle);
    return handles;
}

void KsInteractionModel::PutUserBreakpoint(KsUserBreakpoint breakpoint)
{
    std::lock_guard lock(mutex_);
    // Duplicates are not checked: UserBreakpoint returns the first match, and DropUserBreakpoint
    // removes every breakpoint with that handle.
    userBreakpoints_.push_back(breakpoint);
}

void KsInteractionModel::DropUserBreakpoint(DkHandle handle)
{
    std::lock_guard lock(mutex_);
    std::erase_if(userBreakpoints_,
                  [&](const KsUserBreakpoint& breakpoint) { return breakpoint.handle == handle; });
}

std::optional<KsUserBreakpoint> KsInteractionModel::UserBreakpoint(DkHandle handle) const
{
    std::lock_guard lock(mutex_);
    for (const KsUserBreakpoint& breakpoint : userBreakpoints_)
        if (breakpoint.handle == handle)
            return breakpoint;
    return std::nullopt;
}

std::optional<KsUserBreakpoint> KsInteractionModel::UserBreakpointOf(const void* object) const
{
    std::lock_guard lock(mutex_);
    for (const KsUserBreakpoint& breakpoint : userBreakpoints_)
        if (breakpoint.object == object)
            return breakpoint;
    return std::nullopt;
}

std::vector<KsUserBreakpoint> KsInteractionModel::UserBreakpoints(DkHandle category) const
{
    std::lock_guard lock(mutex_);
    std::vector<KsUserBreakpoint> matching;
    for (const KsUserBreakpoint& breakpoint : userBreakpoints_)
        if (category == 0 || breakpoint.category == category)
            matching.push_back(breakpoint);
    return matching;
}

void KsInteractionModel::RegisterMacroFunction(KsMacroFunction function)
{
    std::lock_guard lock(mutex_);
    // Registering a name again replaces the function but keeps its first place in the order.
    if (!macroFunctions_.count(function.name))
        macroFunctionOrder_.push_back(function.name);
    macroFunctions_[function.name] = std::move(function);
}

void KsInteractionModel::UnregisterMacroFunction(const std::string& name)
{
    std::lock_guard lock(mutex_);
    macroFunctions_.erase(name);
    // Both the map and the order list drop the name, so the at() in MacroFunctions finds every
    // name it lists.
    std::erase(macroFunctionOrder_, name);
}

std::optional<KsMacroFunction> KsInteractionModel::MacroFunction(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    const auto found = macroFunctions_.find(name);
    if (found == macroFunctions_.end())
        return std::nullopt;
    return found->second;
}

std::vector<KsMacroFunction> KsInteractionModel::MacroFunctions() const
{
    std::lock_guard lock(mutex_);
    std::vector<KsMacroFunction> all;
    for (const std::string& name : macroFunctionOrder_)
        all.push_back(macroFunctions_.at(name));
    return all;
}

void KsInteractionModel::AddMacroFile(const std::string& file)
{
    std::lock_guard lock(mutex_);
    // Each name lives in its own heap string, so pointers from MacroFileName stay valid when the
    // vector grows, until that file is removed.
    macroFiles_.push_back(std::make_unique<std::string>(file));
}

bool KsInteractionModel::RemoveMacroFile(const std::string& file)
{
    std::lock_guard lock(mutex_);
    // Every entry equal to file is removed; the result is true if any was.
    return std::erase_if(macroFiles_, [&](const auto& held) { return *held == file; }) > 0;
}

void KsInteractionModel::RemoveAllMacroFiles()
{
    std::lock_guard lock(mutex_);
    macroFiles_.clear();
}

std::vector<std::string> KsInteractionModel::MacroFiles() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> files;
    for (const auto& held : macroFiles_)
        files.push_back(*held);
    return files;
}

const char* KsInteractionModel::MacroFileName(size_t index) const
{
    std::lock_guard lock(mutex_);
    // The pointer is returned after the lock is released and refers to a string that a later
    // removal frees.
    return index < macroFiles_.size() ? macroFiles_[index]->c_str() : nullptr;
}

void KsInteractionModel::AddMacroOutcome(KsMacroOutcome outcome)
{
    std::lock_guard lock(mutex_);
    macroOutcomes_.push_back(std::move(outcome));
}

std::vector<KsMacroOutcome> KsInteractionModel::MacroOutcomes() const
{
    std::lock_guard lock(mutex_);
    return macroOutcomes_;
}

void KsInteractionModel::SetMacroResult(uint32_t callId, KsValue value)
{
    std::lock_guard lock(mutex_);
    // A result for the same call id replaces the earlier one until it is taken.
    macroResults_[callId] = std::move(value);
}

std::optional<KsValue> KsInteractionModel::TakeMacroResult(uint32_t callId)
{
    std::lock_guard lock(mutex_);
    const auto found = macroResults_.find(callId);
    if (found == macroResults_.end())
        return std::nullopt;
    KsValue value = std::move(found->second);
    macroResults_.erase(found);
    return value;
}

uint32_t KsInteractionModel::NextCallId()
{
    std::lock_guard lock(mutex_);
    // The id is returned before the counter is incremented, so successive calls get successive
    // ids.
    return nextCallId_++;
}

void KsInteractionModel::SetTasks(std::vector<std::pair<uint32_t, std::string>> tasks, uint32_t current)
{
    std::lock_guard lock(mutex_);
    tasks_ = std::move(tasks);
    // The current task is stored as given and is not checked against the list.
    currentTask_ = current;
}

std::vector<std::pair<uint32_t, std::string>> KsInteractionModel::Tasks() const
{
    std::lock_guard lock(mutex_);
    return tasks_;
}

uint32_t KsInteractionModel::CurrentTask() const
{
    std::lock_guard lock(mutex_);
    return currentTask_;
}

void KsInteractionModel::SetTaskProviderRegistered(bool registered)
{
    std::lock_guard lock(mutex_);
    taskProvider_ = registered;
}

bool KsInteractionModel::TaskProviderRegistered() const
{
    std::lock_guard lock(mutex_);
    return taskProvider_;
}

void KsInteractionModel::PutStepper(DkHandle handle, KsStepper stepper)
{
    std::lock_guard lock(mutex_);
    // A stepper under an existing handle is replaced.
    steppers_[handle] = std::move(stepper);
}

std::optional<KsStepper> KsInteractionModel::Stepper(DkHandle handle) const
{
    std::lock_guard lock(mutex_);
    const auto found = steppers_.find(handle);
    if (found == steppers_.end())
        return std::nullopt;
    return found->second;
}

void KsInteractionModel::DropStepper(DkHandle handle)
{
    std::lock_guard lock(mutex_);
    steppers_.erase(handle);
}

void KsInteractionModel::SetStepperLocations(std::vector<DkLocation> locations)
{
    std::lock_guard lock(mutex_);
    stepperLocations_ = std::move(locations);
}

std::vector<DkLocation> KsInteractionModel::StepperLocations() const
{
    std::lock_guard lock(mutex_);
    return stepperLocations_;
}
