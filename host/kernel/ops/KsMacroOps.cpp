// Macro files and the driver's macro functions. Loading a file runs its calls in order: each
// goes to the driver through callback entry 19 with values made from its arguments, and what
// the driver stores with Macro_SetResult is kept as the call's outcome. The first call that
// cannot be made or fails stops the file with an error text.
#include "kernel/KernelSim.h"
#include "kernel/KsDriverInteraction.h"
#include "kernel/KsOpRegistry.h"
#include "kernel/model/KsMacroFile.h"
#include "kernel/ops/KsUleResolution.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace
{

void CopyError(const std::string& text, char* buffer, uint32_t size)
{
    // A null buffer or a zero size writes nothing. Otherwise at most size-1 bytes are copied and a
    // terminator always follows. For example, size 5 with "cannot open" leaves "cann".
    if (!buffer || size == 0)
        return;
    const size_t length = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

void MacroRegister(uint32_t clientId, const char* name, const char* argumentText, uint32_t argumentCount,
                   const DkMacroFunctionRecord* record)
{
    KsHandleVoid(DkKop_Macro_Register,
                 {KsArg::Int(clientId), KsArg::Str(name), KsArg::Str(argumentText), KsArg::Int(argumentCount),
                  KsArg::Ptr(record)},
                 [&](KernelSim& sim)
                 {
                     // A null name, or a client id other than the one the model assigned, is
                     // dropped silently, with no status for the caller.
                     if (!name || clientId != sim.Model().AssignedClientId())
                         return;
                     // A null argument text is stored as an empty string; the record pointer is
                     // kept as given.
                     sim.Interaction().RegisterMacroFunction(
                         {name, argumentText ? argumentText : "", argumentCount, record});
                 });
}

void MacroUnregister(const char* name)
{
    KsHandleVoid(DkKop_Macro_Unregister, {KsArg::Str(name)},
                 [&](KernelSim& sim)
                 {
                     if (name)
                         sim.Interaction().UnregisterMacroFunction(name);
                 });
}

// Runs the calls; an empty text on success, else what went wrong.
std::string RunCalls(KernelSim& sim, const std::vector<KsMacroStatement>& statements,
                     const std::function<bool()>& interrupted)
{
    // One driver interaction serves every call in the file.
    KsDriverInteraction host(sim);
    for (size_t made = 0; made < statements.size(); ++made)
    {
        const KsMacroStatement& statement = statements[made];
        const std::string where = "line " + std::to_string(statement.line) + ": ";
        // The interrupt check runs before each call, so a file can stop only between calls.
        // Stopping before the third of five calls reports "2 of 5 calls made".
        if (interrupted && interrupted())
            return where + "interrupted before this call (" + std::to_string(made) + " of " +
                   std::to_string(statements.size()) + " calls made)";
        // The name is checked before any argument is evaluated, so an unknown function is reported
        // even when its arguments would also fail.
        if (!sim.Interaction().MacroFunction(statement.call.name))
            return where + "unknown macro function '" + statement.call.name + "'";
        std::vector<KsValue> arguments;
        for (const std::string& text : statement.call.arguments)
        {
            std::string error;
            // Arguments are evaluated one by one. The first one that fails returns its own error
            // text, and the call is not made.
            const std::optional<KsValue> value = KsEvaluateArgument(sim, text, error);
            if (!value)
                return where + error;
            arguments.push_back(*value);
        }
        const KsMacroOutcome outcome = host.CallMacroFunction(statement.call.name, arguments);
        // The outcome is recorded before its status is checked, so a failing call's outcome stays
        // in the interaction's list.
        sim.Interaction().AddMacroOutcome(outcome);
        if (outcome.status != 0)
            return where + statement.call.name + " failed with status " + std::to_string(outcome.status);
    }
    return {};
}

int32_t MacroLoadFile(const char* file, uint8_t flag, char* errorBuffer, uint32_t errorBufferSize)
{
    return KsHandle<int32_t>(
        DkKop_Macro_LoadFile,
        {KsArg::Str(file), KsArg::Int(flag), KsArg::Ptr(errorBuffer), KsArg::Int(errorBufferSize)}, -1,
        [&](KernelSim& sim)
        {
            std::string error;
            // A null file becomes an empty name, which KsLoadMacroFile reports as unopenable; the
            // flag is not used. The error is copied even on success, which leaves an empty string
            // in the buffer.
            const int32_t status = KsLoadMacroFile(sim, file ? file : "", error);
            CopyError(error, errorBuffer, errorBufferSize);
            return status;
        });
}

int32_t MacroUnloadFile(const char* file, uint8_t flag)
{
    // A null name, or a file not currently recorded, gives -1.
    return KsHandle<int32_t>(DkKop_Macro_UnloadFile, {KsArg::Str(file), KsArg::Int(flag)}, -1,
                             [&](KernelSim& sim)
                             { return file && sim.Interaction().RemoveMacroFile(file) ? 0 : -1; });
}

// The name stays the kernel's: the driver copies it and hands nothing back.
const char* MacroGetFileName(uint32_t index)
{
    return KsHandle<const char*>(DkKop_Macro_GetFileName, {KsArg::Int(index)}, nullptr,
                                 [&](KernelSim& sim) -> const char*
                                 { return sim.Interaction().MacroFileName(index); });
}

int32_t MacroUnloadAllFiles()
{
    return KsHandle<int32_t>(DkKop_Macro_OpF0, {}, -1,
                             [](KernelSim& sim)
                             {
                                 // Only the list of loaded files is cleared; the function always
                                 // reports 0.
                                 sim.Interaction().RemoveAllMacroFiles();
                                 return 0;
                             });
}

// The stand-in's macro files hold calls only: the macros it knows are the driver's functions.
int32_t MacroCount()
{
    return KsHandle<int32_t>(DkKop_Macro_OpFC, {}, 0,
                             [](KernelSim& sim)
                             { return static_cast<int32_t>(sim.Interaction().MacroFunctions().size()); });
}

// Runs a macro the stand-in knows by name, without arguments; -1 for an unknown name.
int32_t MacroExecute(const char* name)
{
    return KsHandle<int32_t>(DkKop_Macro_Execute, {KsArg::Str(name)}, -1,
                             [&](KernelSim& sim)
                             {
                                 if (!name || !sim.Interaction().MacroFunction(name))
                                     return -1;
                                 const KsMacroOutcome outcome =
                                     KsDriverInteraction(sim).CallMacroFunction(name, {});
                                 sim.Interaction().AddMacroOutcome(outcome);
                                 return outcome.status;
                             });
}

int32_t MacroFileCount()
{
    // The count includes files whose calls failed, because AddMacroFile runs before the calls do.
    return KsHandle<int32_t>(DkKop_Macro_OpF4, {}, 0,
                             [](KernelSim& sim)
                             { return static_cast<int32_t>(sim.Interaction().MacroFiles().size()); });
}

int32_t MacroSetResult(uint32_t callId, DkHandle value)
{
    return KsHandle<int32_t>(DkKop_Macro_SetResult, {KsArg::Int(callId), KsArg::Int(value)}, -1,
                             [&](KernelSim& sim)
                             {
                                 // The handle is looked up among the target's values, not among
                                 // the KsValue store used by Value_Create. An unknown handle
                                 // stores nothing and gives -1.
                                 const ImValue* held = sim.Target().Value(value);
                                 if (!held)
                                     return -1;
                                 sim.Interaction().SetMacroResult(callId, KsFromImValue(sim, *held));
                                 return 0;
                             });
}

} // namespace

int32_t KsLoadMacroFile(KernelSim& sim, const std::string& file, std::string& error,
                        const std::function<bool()>& interrupted)
{
    // The error is cleared first, so a successful load leaves it empty.
    error.clear();
    // A folder opens as a file does and reads as nothing: a macro file that runs nothing.
    std::error_code failure;
    // The error_code overload of is_directory does not throw; if the check itself fails it answers
    // false and the open attempt below decides.
    if (!file.empty() && std::filesystem::is_directory(file, failure))
    {
        error = "cannot open macro file '" + file + "': it is a folder";
        return -1;
    }
    std::ifstream stream(file, std::ios::binary);
    if (file.empty() || !stream)
    {
        error = "cannot open macro file '" + file + "'";
        return -1;
    }
    std::ostringstream contents;
    // The whole file is read in binary mode, so line endings reach the parser unchanged.
    contents << stream.rdbuf();
    std::string text = contents.str();
    // An editor that marks its text as UTF-8 begins it with the byte-order mark, which is no part
    // of the first statement.
    constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
    // Comparing from position 0 is also correct for texts shorter than three bytes: they compare
    // unequal and nothing is erased.
    if (text.compare(0, kUtf8ByteOrderMark.size(), kUtf8ByteOrderMark) == 0)
        text.erase(0, kUtf8ByteOrderMark.size());
    std::vector<KsMacroStatement> statements;
    // A parse error returns before the file is recorded, so no call in a badly formed file ever
    // runs.
    if (!KsParseMacroText(text, statements, error))
        return -1;
    // The file is recorded before its calls run, so a file whose calls fail still counts as loaded
    // and can be unloaded by name.
    sim.Interaction().AddMacroFile(file);
    error = RunCalls(sim, statements, interrupted);
    return error.empty() ? 0 : -1;
}

void KsRegisterMacroOps(KsOpRegistry& registry)
{
    KS_OP(registry, Macro_Register, MacroRegister);
    KS_OP(registry, Macro_Unregister, MacroUnregister);
    KS_OP(registry, Macro_LoadFile, MacroLoadFile);
    KS_OP(registry, Macro_UnloadFile, MacroUnloadFile);
    KS_OP(registry, Macro_GetFileName, MacroGetFileName);
    KS_OP(registry, Macro_SetResult, MacroSetResult);
    // The numbered ops map as follows: F0 unloads every file, F4 counts files, and FC counts the
    // registered macro functions.
    KS_OP(registry, Macro_OpF0, MacroUnloadAllFiles);
    KS_OP(registry, Macro_OpF4, MacroFileCount);
    KS_OP(registry, Macro_OpFC, MacroCount);
    KS_OP(registry, Macro_Execute, MacroExecute);
}
