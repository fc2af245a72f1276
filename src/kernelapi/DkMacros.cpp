/*
 * Connects the driver's macro function table to the kernel's macro language and wraps the kernel's
 * macro-file operations. SetMacroFunctionTable stores the table and installs one static
 * MacroEntries as the macro callback target. Through that target, the table is registered and
 * unregistered by walking it up to the record with a null name, and calls arrive at CallOne with
 * their arguments wrapped as DkMacroValue objects. The other functions each fetch one kernel
 * operation. When it is unbound they give DkFailedReported, zero or empty text; otherwise they
 * turn the kernel's results and texts into driver types.
 */
#include "kernelapi/DkMacros.h"

#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/internal/DkKernelCall.h"

#include <cstring>

namespace
{

constexpr uint32_t kMacroErrorBufferSize = 512;

// Null until SetMacroFunctionTable runs, which ForEachRecord treats as an empty table.
const DkMacroFunctionRecord* functionTable = nullptr;

template <typename Visit> void ForEachRecord(Visit&& visit)
{
    for (const DkMacroFunctionRecord* record = functionTable; record && record->name; ++record)
        visit(*record);
}

// Calls one function with value objects that own the kernel's argument handles: every handle
// is released exactly once, whatever the function does.
DkStatus CallOne(uint32_t count, const DkHandle* handles, const DkMacroFunctionRecord& record,
                 uint32_t callId)
{
    std::vector<DkMacroValue> arguments;
    arguments.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        arguments.emplace_back(handles ? handles[i] : DkHandle{0});
    DkMacroValue result;
    const auto function = reinterpret_cast<DkMacroFunction>(record.function);
    // A record with a null function fails only after its arguments are wrapped, so their handles
    // are still released.
    if (!function)
        return DkFailedReported;
    DkStatus status = DkFailedReported;
    try
    {
        status = function(count, count ? arguments.data() : nullptr, result);
    }
    catch (DkStatus thrown)
    {
        status = thrown;
    }
    // The result's handle goes to Macro_SetResult only when the function reports DkOk.
    if (status == DkOk)
        if (const auto store = KernelOp<DkKopFn_Macro_SetResult>(DkKop_Macro_SetResult))
            store(callId, result.GetHandle());
    return status;
}

class MacroEntries final : public DkMacroCallbackTarget
{
public:
    void RegisterMacroFunctions() override
    {
        const auto add = KernelOp<DkKopFn_Macro_Register>(DkKop_Macro_Register);
        if (!add)
            return;
        ForEachRecord(
            [&](const DkMacroFunctionRecord& record)
            { add(KernelClientId, record.name, record.argumentText, record.argumentCount, &record); });
    }
    void UnregisterMacroFunctions() override
    {
        const auto remove = KernelOp<DkKopFn_Macro_Unregister>(DkKop_Macro_Unregister);
        if (!remove)
            return;
        ForEachRecord([&](const DkMacroFunctionRecord& record) { remove(record.name); });
    }
    int32_t CallMacroFunction(uint32_t count, const DkHandle* handles, const DkMacroFunctionRecord* record,
                              uint32_t callId) override
    {
        if (!record)
        {
            // Nothing calls a function, but the arguments are still the driver's to release.
            for (uint32_t i = 0; handles && i < count; ++i)
                DkMacroValue{handles[i]};
            return DkFailedReported;
        }
        return CallOne(count, handles, *record, callId);
    }
};

} // namespace

void SetMacroFunctionTable(const DkMacroFunctionRecord* table)
{
    static MacroEntries entries;
    // The same static target is installed on every call; only the table pointer changes.
    functionTable = table;
    SetMacroCallbackTarget(&entries);
}

DkStatus LoadMacroFile(const std::string& file, uint8_t flag, std::string* error)
{
    const auto load = KernelOp<DkKopFn_Macro_LoadFile>(DkKop_Macro_LoadFile);
    char buffer[kMacroErrorBufferSize] = {};
    const DkStatus status =
        load ? KernelStatus(load(file.c_str(), flag, error ? buffer : nullptr, kMacroErrorBufferSize))
             : DkStatus{DkFailedReported};
    if (error)
    {
        // The terminator is forced, so a full buffer still yields at most 511 characters.
        buffer[kMacroErrorBufferSize - 1] = '\0';
        *error = buffer;
    }
    return status;
}

DkStatus UnloadMacroFile(const std::string& file, uint8_t flag)
{
    const auto unload = KernelOp<DkKopFn_Macro_UnloadFile>(DkKop_Macro_UnloadFile);
    return unload ? KernelStatus(unload(file.c_str(), flag)) : DkStatus{DkFailedReported};
}

DkStatus UnloadAllMacroFiles()
{
    const auto unload = KernelOp<DkKopFn_Macro_OpF0>(DkKop_Macro_OpF0);
    return unload ? KernelStatus(unload()) : DkStatus{DkFailedReported};
}

int32_t NumberOfMacroFiles()
{
    const auto count = KernelOp<DkKopFn_Macro_OpF4>(DkKop_Macro_OpF4);
    // Zero when unbound, which looks the same as having no files.
    return count ? count() : 0;
}

int32_t NumberOfMacros()
{
    const auto count = KernelOp<DkKopFn_Macro_OpFC>(DkKop_Macro_OpFC);
    return count ? count() : 0;
}

DkStatus CallHookMacro(const std::string& name)
{
    const auto execute = KernelOp<DkKopFn_Macro_Execute>(DkKop_Macro_Execute);
    return execute ? KernelStatus(execute(name.c_str())) : DkStatus{DkFailedReported};
}

std::string GetMacroFile(uint32_t index)
{
    const auto get = KernelOp<DkKopFn_Macro_GetFileName>(DkKop_Macro_GetFileName);
    const char* name = get ? get(index) : nullptr;
    return name ? name : "";
}

DkStatus GetMacroInfo(uint32_t index, DkMacroInfo& info)
{
    const auto get = KernelOp<DkKopFn_Macro_GetInfo>(DkKop_Macro_GetInfo);
    DkMacroInfoRecord record{0, nullptr, nullptr, nullptr};
    const DkStatus status = get ? KernelStatus(get(index, &record)) : DkStatus{DkFailedReported};
    if (status != DkOk)
        return status;
    info.kind = record.kind == 0 || record.kind == 2 ? static_cast<int32_t>(record.kind) : 1;
    info.text0 = record.text0 ? record.text0 : "";
    info.text1 = record.text1 ? record.text1 : "";
    info.text2 = record.text2 ? record.text2 : "";
    return DkOk;
}

std::string GetMacroText(const std::string& name)
{
    const auto get = KernelOp<DkKopFn_Macro_GetText>(DkKop_Macro_GetText);
    char* text = nullptr;
    // An unbound operation or a zero answer gives empty text, the same as a macro with no text.
    if (!get || get(name.c_str(), &text) == 0)
        return {};
    return TakeKernelText(text);
}

void GetMacroVariables(std::vector<std::pair<std::string, std::string>>& variables)
{
    const auto count = KernelOp<DkKopFn_Macro_GetVariableCount>(DkKop_Macro_GetVariableCount);
    const auto get = KernelOp<DkKopFn_Macro_GetVariable>(DkKop_Macro_GetVariable);
    if (!count || !get)
        return;
    const int32_t total = count();
    // A zero or negative count leaves `variables` as it was.
    if (total <= 0)
        return;
    // New pairs are appended after any the caller already had.
    variables.reserve(variables.size() + static_cast<size_t>(total));
    for (int32_t i = 0; i < total; ++i)
    {
        char* name = nullptr;
        char* value = nullptr;
        get(static_cast<uint32_t>(i), &name, &value);
        // The name is taken into a local first so the two texts are always taken name before
        // value, an order that argument evaluation would not fix.
        std::string nameText = TakeKernelText(name);
        variables.emplace_back(std::move(nameText), TakeKernelText(value));
    }
}

int32_t CallMacroOp110(const char* text, const char* secondText)
{
    const auto op = KernelOp<DkKopFn_Macro_Op110>(DkKop_Macro_Op110);
    return op ? op(text, secondText) : DkFailedReported;
}
