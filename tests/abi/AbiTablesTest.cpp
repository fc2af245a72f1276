/*
 * Checks the tables describing the kernel, driver and plugin-callback binary interfaces, both at
 * compile time and at runtime. The checks cover slot counts, the index and name of chosen entries,
 * struct field offsets, version constants, status values, and a typed call through the kernel's op
 * array. Static asserts fail the build outright. The gtest cases report each failing entry through
 * SCOPED_TRACE or streamed text.
 */
#include "abi/DkDriverFunctions.h"
#include "abi/DkKernelFunctions.h"
#include "abi/PluginCallbackTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

// constexpr so it can feed static_assert. Tables of zero or one entry pass, and the <= comparison
// also rejects equal neighbours.
template <typename Entry, size_t N> constexpr bool IndicesStrictlyAscending(const Entry (&table)[N])
{
    for (size_t i = 1; i < N; ++i)
        if (table[i].index <= table[i - 1].index)
            return false;
    return true;
}

// Ascending indices rule out duplicates and keep lookups by index predictable.
static_assert(IndicesStrictlyAscending(kDkKernelOpNames));
static_assert(IndicesStrictlyAscending(kDkCallbackEntryNames));
static_assert(IndicesStrictlyAscending(kDkDriverSlotNames));
// The name tables must have exactly as many entries as their slot-count constants.
static_assert(std::size(kDkDriverSlotNames) == DkDriverSlotCount);
static_assert(std::size(kDkCallbackEntryNames) == DkCallbackEntryCount);
// The plugin-register operation must have a name.
static_assert(DkKernelOpNameAt(DkKop_Plugin_Register) != nullptr);

// ASSERT_NE leaves only this helper, so a null name stops the scan of that table while the caller
// goes on to the next one. A duplicate is caught when set insertion returns false.
template <typename Entry, size_t N> void ExpectNamesUnique(const Entry (&table)[N])
{
    std::set<std::string> seen;
    for (const Entry& entry : table)
    {
        ASSERT_NE(entry.name, nullptr);
        EXPECT_NE(std::strlen(entry.name), 0u);
        EXPECT_TRUE(seen.insert(entry.name).second) << "duplicate name " << entry.name;
    }
}

// Dividing a struct size by the pointer size counts its slots, which presumes pointer-sized
// members only. The kernel table is only bounded below, at 349 or more.
TEST(AbiTables, TablesHaveTheirFixedSlotCounts)
{
    EXPECT_EQ(sizeof(DkDriverFunctions) / sizeof(void*), 47u);
    EXPECT_EQ(sizeof(PluginCallbackTable) / sizeof(void*), 49u);
    EXPECT_GE(sizeof(DkKernelFunctions_1) / sizeof(void*), 349u);
    EXPECT_EQ(std::size(kDkDriverSlotNames), 47u);
    EXPECT_EQ(std::size(kDkCallbackEntryNames), 49u);
}

TEST(AbiTables, NameTablesHoldNoDuplicateNamesAndStayInRange)
{
    ExpectNamesUnique(kDkKernelOpNames);
    ExpectNamesUnique(kDkCallbackEntryNames);
    ExpectNamesUnique(kDkDriverSlotNames);
    // Kernel op names are sparse, with any index below DkKernelOpCount. The callback and driver
    // tables are dense, with entry i at index i, so those two can be indexed directly by slot.
    for (const DkKernelOpName& entry : kDkKernelOpNames)
        EXPECT_LT(entry.index, DkKernelOpCount) << entry.name;
    for (size_t i = 0; i < std::size(kDkCallbackEntryNames); ++i)
        EXPECT_EQ(kDkCallbackEntryNames[i].index, i);
    for (size_t i = 0; i < std::size(kDkDriverSlotNames); ++i)
        EXPECT_EQ(kDkDriverSlotNames[i].index, i);
}

// Pairs an expected index with its expected name.
struct SlotCase
{
    unsigned index;
    const char* name;
};

TEST(AbiTables, DriverEntriesSitInTheirSlots)
{
    const SlotCase cases[] = {
        {0, "DbVersionMajor"},
        {1, "DbVersionMinor"},
        {2, "DbDriverInit"},
        {3, "DbOptionsParse"},
        {5, "DbDriverExit"},
        {7, "DbBreakSet"},
        {13, "DbResetStrategiesList"},
        {15, "DbMemoryRead"},
        {16, "DbMemoryWrite"},
        {18, "DbReserved18"},
        {19, "DbSessionStart"},
        {22, "DbDownloadEnd"},
        {24, "DbTargetGo"},
        {25, "DbTargetGoAlias"},
        {26, "DbTargetStep"},
        {27, "DbTargetStop"},
        {28, "DbTargetStopAlias"},
        {30, "DbPcWrite"},
        {32, "DbPropertyQuery"},
        {37, "DbChannelRead"},
        {43, "DbHitBreakpointIds"},
        {45, "DbBreakToString"},
        {46, "DbReserved46"},
    };
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Indexes the driver table by slot number, which relies on the dense layout checked in the
        // previous test.
        EXPECT_STREQ(kDkDriverSlotNames[c.index].name, c.name);
    }
    // Ties struct members to the same slots; DbDriverInit sits two pointers in, which is 16 bytes
    // with 8-byte pointers.
    EXPECT_EQ(offsetof(DkDriverFunctions, DbDriverInit), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(DkDriverFunctions, DbReserved46), 46 * sizeof(void*));
}

TEST(AbiTables, KernelOperationsSitAtTheirIndices)
{
    const SlotCase cases[] = {
        {0, "Kernel_GetVersionMajor"},
        {1, "Kernel_GetVersionMinor"},
        {7, "Plugin_Register"},
        {8, "Plugin_Unregister"},
        {18, "Notify_Send"},
        {19, "String_Free"},
        {20, "Exec_Go"},
        {32, "Exec_StopSync"},
        {43, "Exec_GetCycleCounter"},
        {58, "Macro_LoadFile"},
        {73, "Zone_GetInfo"},
        {81, "AsmSymbol_GetInfo"},
        {90, "Location_Translate"},
        {92, "Zone_ForAddress"},
        {145, "Value_Free"},
        {153, "Macro_SetResult"},
        {176, "Context_Create"},
        {195, "Context_Op30C"},
        {200, "Memory_Read"},
        {207, "Memory_Access33C"},
        {215, "Breakpoint_Set"},
        {216, "Breakpoint_Clear"},
        {223, "Disasm_GetInstructionInfo"},
        {244, "Log_Write"},
        {254, "Session_BeginStandalone"},
        {267, "LocationArray_Free"},
        {282, "UserBreakpoint_GetId"},
        {309, "UserBreakpoint_Delete"},
        {315, "Stepper_Create"},
        {326, "Service_GetList"},
        {342, "Session_EndStandalone"},
        {348, "Context_Op570"},
    };
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Looked up through DkKernelOpNameAt because the kernel name table is sparse and is not
        // indexed by op number.
        EXPECT_STREQ(DkKernelOpNameAt(static_cast<uint16_t>(c.index)), c.name);
    }
    EXPECT_EQ(DkKop_Plugin_Register, 7);
    EXPECT_EQ(DkKop_String_Free, 19);
    EXPECT_EQ(DkKop_Zone_GetInfo, 73);
    EXPECT_EQ(DkKop_Breakpoint_Set, 215);
    EXPECT_EQ(DkKop_Session_EndStandalone, 342);
}

TEST(AbiTables, SlotsNoCallerNamesStayUnnamed)
{
    // Indices with no named entry must return nullptr, as must DkKernelOpCount itself, which is
    // one past the last valid index.
    for (uint16_t index : {44, 57, 59, 95, 97, 135, 198, 208, 209, 273, 281, 283, 299, 316, 323, 339, 340})
        EXPECT_EQ(DkKernelOpNameAt(index), nullptr) << index;
    EXPECT_EQ(DkKernelOpNameAt(DkKernelOpCount), nullptr);
}

TEST(AbiTables, CallbackEntriesSitAtTheirIndices)
{
    const SlotCase cases[] = {
        {0, "VersionMajor"},
        {1, "VersionMinor"},
        {2, "DriverName"},
        {3, "ResolveAlias"},
        {6, "ResolveSymbol"},
        {7, "Notify"},
        {8, "ExecBreak"},
        {11, "RemapperReadMemory"},
        {15, "RemapperIsValid"},
        {16, "Log"},
        {19, "CallMacroFunction"},
        {22, "GetTaskName"},
        {25, "CategoryGetName"},
        {31, "BreakpointGetUle"},
        {35, "BreakpointGetAccessType"},
        {39, "BreakpointGetText"},
        {40, "CollectServices"},
        {43, "GetTaskContext"},
        {46, "TaskContextItems"},
        {48, "TaskContextTest"},
    };
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(kDkCallbackEntryNames[c.index].name, c.name);
    }
    EXPECT_EQ(offsetof(PluginCallbackTable, TaskContextTest), 48 * sizeof(void*));
}

TEST(AbiTables, BindingVersionsAreThoseTheDriverChecks)
{
    EXPECT_EQ(DkKernelVersionMajor, 6u);
    EXPECT_EQ(DkKernelVersionMinor, 26u);
    EXPECT_EQ(DkCallbackVersionMajor, 0u);
    EXPECT_EQ(DkCallbackVersionMinor, 3u);
    EXPECT_STREQ(DK_KERNEL_EXPORT_NAME, "KernelApi_5");
    EXPECT_STREQ(DK_DRIVER_EXPORT_NAME, "DriverApi_5");
}

// Each status must equal its int value and its 16-bit cast: -1 becomes 0xFFFF and -13 becomes
// 0xFFF3 in two's complement.
TEST(AbiTables, ResultCodesKeepTheirValuesAsSixteenBitStatuses)
{
    const struct
    {
        DkStatus status;
        int value;
        uint16_t asUnsigned;
    } cases[] = {
        {DkOk, 0, 0x0000},
        {DkNotNow, 10, 0x000A},
        {DkFailedReported, -1, 0xFFFF},
        {DkFirstError, -2, 0xFFFE},
        {DkFirstFatalError, -4, 0xFFFC},
        {DkLibraryNotLoaded, -10, 0xFFF6},
        {DkExportMissing, -11, 0xFFF5},
        {DkVersionMismatch, -13, 0xFFF3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.status, c.value);
        EXPECT_EQ(static_cast<uint16_t>(c.status), c.asUnsigned);
    }
}

// A kernel operation reached by its index and typed by its typedef lands on the function the
// host stored in that slot, with its arguments intact.
uint32_t* gRegisteredClientId = nullptr;
PluginCallbackTable* gRegisteredTable = nullptr;
// Records both arguments and writes 42 through clientId, so the test can see that the call arrived
// through the right slot with its arguments intact.
int32_t FakePluginRegister(PluginCallbackTable* callbacks, uint32_t* clientId)
{
    gRegisteredTable = callbacks;
    gRegisteredClientId = clientId;
    *clientId = 42;
    return 0;
}

TEST(AbiTables, TypedCallThroughKernelIndexReachesThatSlot)
{
    // Value-initialised, so every slot starts null; the neighbour checks at the end show that only
    // the one slot was filled.
    DkKernelFunctions_1 kernel{};
    kernel.op[DkKop_Plugin_Register] = reinterpret_cast<DkKopUntypedFn>(&FakePluginRegister);
    PluginCallbackTable callbacks{};
    uint32_t clientId = 0;
    // DkKernelOpAt turns the untyped slot into the given function typedef.
    auto registerFn = DkKernelOpAt<DkKopFn_Plugin_Register>(kernel, DkKop_Plugin_Register);
    ASSERT_EQ(registerFn(&callbacks, &clientId), 0);
    EXPECT_EQ(gRegisteredTable, &callbacks);
    EXPECT_EQ(gRegisteredClientId, &clientId);
    EXPECT_EQ(clientId, 42u);
    EXPECT_EQ(kernel.op[DkKop_Plugin_Register - 1], nullptr);
    EXPECT_EQ(kernel.op[DkKop_Plugin_Register + 1], nullptr);
}

} // namespace
