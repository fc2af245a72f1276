/*
 * Provides the find-in-trace dialog's single helper. When a Debug storage exists, it fills the
 * dialog's record from values stored there under a fixed section, one key per field of the record.
 */
#include "tracewindows/TraceFindDialogHelper.h"

#include "norfra/UxPersistentStorage.h"
#include "tracewindows/DbuTraceWindowTexts.h"

namespace
{

constexpr const char* kSection = "VeskOpal";

uint32_t Value(const UxPersistentStorage& storage, const char* key)
{
    // Starts at 0, which is what the result stays at for a key that Load does not fill.
    uint32_t value = 0;
    storage.Load(kSection, key, value);
    return value;
}

} // namespace

TraceFindDialogHelper::TraceFindDialogHelper() : DfDialogHelper(TraceWindowText::kFindDialogName) {}

TraceFindDialogHelper& TraceFindDialogHelper::Instance()
{
    static TraceFindDialogHelper helper;
    return helper;
}

void TraceFindDialogHelper::TestingLoad(const UxPersistentStorage& storage, DbuTraceFindDialogData& data)
{
    storage.Load(kSection, "TraceFindDialog:What", data.findWhat);
    data.useRange = Value(storage, "TraceFindDialog:useRange") != 0;
    // The stored values are 32-bit: the range's high halves are 0.
    data.rangeStart = Value(storage, "TraceFindDialog:rangeStart");
    data.rangeEnd = Value(storage, "TraceFindDialog:rangeEnd");
    data.textSearch = Value(storage, "TraceFindDialog:textSearch") != 0;
    data.searchColumn = static_cast<int32_t>(Value(storage, "TraceFindDialog:searchColumn"));
    data.matchCase = Value(storage, "TraceFindDialog:matchCase") != 0;
    data.matchWord = Value(storage, "TraceFindDialog:matchWord") != 0;
}

void TraceFindDialogHelper::TestExchange(DbuTraceFindDialogData& record, bool towardTest)
{
    // Only the direction toward the record is handled, and nothing is written back toward the
    // test.
    if (towardTest)
        return;
    // Without a Debug storage the record keeps the values it already had.
    if (const UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug"))
        TestingLoad(*storage, record);
}
