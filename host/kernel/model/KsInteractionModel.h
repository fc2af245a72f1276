#pragma once
// The stand-in's state for running the target and for what the user and the driver place in
// it: cores and their run state, kernel breakpoints with their callback receivers, location
// expressions, user-breakpoint categories and breakpoints, macro files and the driver's macro
// functions and their outcomes, tasks and steppers; images and values are the target model's.
// Nothing here calls the driver: the ops and KsDriverCallbacks do that outside the model's lock.
#include "abi/DkLocation.h"
#include "abi/DkRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A value the stand-in hands out by handle: an integer, a text or a location.
struct KsValue
{
    enum class Kind
    {
        Empty,
        Integer,
        Text,
        Location,
    };
    Kind kind = Kind::Empty;
    int64_t integer = 0;
    std::string text;
    DkLocation location{};

    static KsValue Int(int64_t value);
    static KsValue Str(std::string value);
    static KsValue At(DkLocation value);
    // The value as the kernel prints it: texts in double quotes, integers in decimal, locations
    // as "zone:0xADDRESS".
    std::string Formatted() const;
};

// A parsed location expression. Source positions keep their file, line and column; absolute
// ones their location; expressions their text.
struct KsUle
{
    enum Kind : int32_t
    {
        Source = 0,
        Absolute = 1,
        Expression = 2,
    };
    Kind kind = Source;
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    DkLocation location{};
    std::string expression;
    uint32_t size = 0; // 0: the default size
    std::string function;
};

struct KsKernelBreakpoint
{
    uint32_t id = 0;
    DkLocation location{};
    uint32_t kind = 0;
    std::string name;
    uint8_t request = 0;
    void* receiver = nullptr;
    // With a driver attached the breakpoint is in the target: the driver's handle of it.
    bool inTarget = false;
    uint32_t driverHandle = 0;
};

struct KsUserBreakpoint
{
    DkHandle handle = 0;
    DkHandle category = 0;
    void* object = nullptr;
    bool uleForm = false;
};

struct KsMacroFunction
{
    std::string name;
    std::string argumentText;
    uint32_t argumentCount = 0;
    const void* record = nullptr;
};

// One call of a macro file: `__name(argument, ...);`.
struct KsMacroCall
{
    std::string name;
    std::vector<std::string> arguments;
};

// What a macro function call produced.
struct KsMacroOutcome
{
    std::string name;
    int32_t status = 0;
    std::optional<KsValue> result;
};

struct KsStepper
{
    uint32_t kind = 0;
    DkHandle context = 0;
    std::vector<DkLocation> locations;
};

class KsInteractionModel
{
public:
    static constexpr uint32_t kDefaultZone = 0;

    KsInteractionModel();
    ~KsInteractionModel();

    // Cores: their names and whether they run. A core stops when asked to.
    void SetCores(const std::vector<std::string>& names);
    size_t CoreCount() const;
    std::string CoreName(uint32_t core) const;
    bool IsRunning(int32_t coreOrAny) const;
    void SetRunning(uint32_t core, bool running);
    // Cores that refuse to stop (for a hung target).
    void SetStopRefused(uint32_t core, bool refused);
    bool StopRefused(uint32_t core) const;
    uint64_t CycleCounter() const;
    void AddCycles(uint64_t cycles);
    // The executor of the last step or stop command on a core, with the callback entry that
    // reports its completion.
    struct PendingCommand
    {
        void* executor = nullptr;
        uint16_t entry = 0;
    };
    void SetPendingCommand(uint32_t core, PendingCommand command);
    std::optional<PendingCommand> TakePendingCommand(uint32_t core);
    std::vector<DkLocation> GoToTargets() const;
    void SetGoToTargets(std::vector<DkLocation> targets);

    // Kernel breakpoints.
    uint32_t AddKernelBreakpoint(KsKernelBreakpoint breakpoint);
    bool RemoveKernelBreakpoint(uint32_t id);
    std::vector<KsKernelBreakpoint> KernelBreakpoints() const;
    std::optional<KsKernelBreakpoint> KernelBreakpointAt(const DkLocation& location) const;
    std::optional<KsKernelBreakpoint> KernelBreakpoint(uint32_t id) const;
    // Kernel kinds refused by Breakpoint_Set (as a target with too few comparators would).
    void RefuseKernelBreakpointKind(uint32_t kind);
    bool KernelBreakpointKindRefused(uint32_t kind) const;

    // Location expressions by handle.
    void PutUle(DkHandle handle, KsUle ule);
    std::optional<KsUle> Ule(DkHandle handle) const;
    void UpdateUle(DkHandle handle, const KsUle& ule);
    void DropUle(DkHandle handle);

    // User-breakpoint categories and breakpoints.
    void PutCategory(DkHandle handle, void* provider);
    void DropCategory(DkHandle handle);
    void* Category(DkHandle handle) const;
    std::vector<DkHandle> Categories() const;
    void PutUserBreakpoint(KsUserBreakpoint breakpoint);
    void DropUserBreakpoint(DkHandle handle);
    std::optional<KsUserBreakpoint> UserBreakpoint(DkHandle handle) const;
    std::optional<KsUserBreakpoint> UserBreakpointOf(const void* object) const;
    // In creation order; `category` 0 gives all.
    std::vector<KsUserBreakpoint> UserBreakpoints(DkHandle category) const;

    // The driver's macro functions and loaded macro files.
    void RegisterMacroFunction(KsMacroFunction function);
    void UnregisterMacroFunction(const std::string& name);
    std::optional<KsMacroFunction> MacroFunction(const std::string& name) const;
    std::vector<KsMacroFunction> MacroFunctions() const;
    void AddMacroFile(const std::string& file);
    bool RemoveMacroFile(const std::string& file);
    void RemoveAllMacroFiles();
    std::vector<std::string> MacroFiles() const;
    // The kernel's own copy of a file name, valid while the file stays loaded; null past the end.
    const char* MacroFileName(size_t index) const;
    void AddMacroOutcome(KsMacroOutcome outcome);
    std::vector<KsMacroOutcome> MacroOutcomes() const;
    // The result stored by Macro_SetResult for a call id.
    void SetMacroResult(uint32_t callId, KsValue value);
    std::optional<KsValue> TakeMacroResult(uint32_t callId);
    uint32_t NextCallId();

    // Tasks the kernel knows of its own, and the registration of a driver task provider.
    void SetTasks(std::vector<std::pair<uint32_t, std::string>> tasks, uint32_t current);
    std::vector<std::pair<uint32_t, std::string>> Tasks() const;
    uint32_t CurrentTask() const;
    void SetTaskProviderRegistered(bool registered);
    bool TaskProviderRegistered() const;

    // Steppers by handle; a new stepper stands for the locations set here.
    void SetStepperLocations(std::vector<DkLocation> locations);
    std::vector<DkLocation> StepperLocations() const;
    void PutStepper(DkHandle handle, KsStepper stepper);
    std::optional<KsStepper> Stepper(DkHandle handle) const;
    void DropStepper(DkHandle handle);

private:
    mutable std::mutex mutex_;
    std::vector<std::string> cores_{"Core 0"};
    std::vector<bool> running_{false};
    std::vector<bool> stopRefused_{false};
    uint64_t cycles_ = 0;
    std::map<uint32_t, PendingCommand> pendingCommands_;
    std::vector<DkLocation> goToTargets_;
    uint32_t nextKernelBreakpointId_ = 1;
    std::map<uint32_t, KsKernelBreakpoint> kernelBreakpoints_;
    std::vector<uint32_t> refusedKinds_;
    std::map<DkHandle, KsUle> ules_;
    std::map<DkHandle, void*> categories_;
    std::vector<KsUserBreakpoint> userBreakpoints_;
    std::map<std::string, KsMacroFunction> macroFunctions_;
    std::vector<std::string> macroFunctionOrder_;
    std::vector<std::unique_ptr<std::string>> macroFiles_;
    std::vector<KsMacroOutcome> macroOutcomes_;
    std::map<uint32_t, KsValue> macroResults_;
    uint32_t nextCallId_ = 1;
    std::vector<std::pair<uint32_t, std::string>> tasks_;
    uint32_t currentTask_ = 0;
    bool taskProvider_ = false;
    std::map<DkHandle, KsStepper> steppers_;
    std::vector<DkLocation> stepperLocations_;
};
