#include "driver/TdDriverMacros.h"

#include "driver/TdEntryGuard.h"

namespace
{
// Filled while the options are parsed, on the host's thread under the entry's lock.
std::vector<DkMacroFunctionRecord>& Table()
{
    static std::vector<DkMacroFunctionRecord> table;
    return table;
}
} // namespace

int16_t AddDriverMacro(const char* name, const char* argumentText, uint32_t argumentCount,
                       DkMacroFunction function)
{
    Table().push_back({name, argumentText, argumentCount, MacroFunctionField(function)});
    return 0;
}

const std::vector<DkMacroFunctionRecord>& DriverMacroTable()
{
    return Table();
}

int16_t CallMacroGuarded(const TdMacroBody& body, uint32_t count, DkMacroValue* arguments,
                         DkMacroValue& result, const char* tag)
{
    const TdEntryGuardSpec spec{
        tag, TdErrorMapping::B, true, true, true, TdEntryLock::Std, TdEntryTest::Halted};
    return RunGuardedEntry(spec, [&](TdAccessLock&) { return body(count, arguments, result); });
}
