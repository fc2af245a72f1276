/*
 * Saves and restores the test provider's own mode setting through the given storage, under section
 * "TestTrace" and key "Mode".
 */
#include "TraceTestSupport.h"

#include "norfra/UxPersistentStorage.h"

namespace TraceTest
{

void TestProvider::StoreSettings(UxPersistentStorage& storage)
{
    storage.Store("TestTrace", "Mode", mode);
}

void TestProvider::LoadSettings(UxPersistentStorage& storage)
{
    // Uses the same section and key that StoreSettings writes, so a stored mode reads back here.
    storage.Load("TestTrace", "Mode", mode);
}

} // namespace TraceTest
