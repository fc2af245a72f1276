#pragma once
// Runs the find-in-trace dialog under the name "TRACE_FIND_DIALOG": modally in the native IDE,
// and in an automated test run from the answers the test put into the host's storage ("Debug",
// section "VeskOpal").
#include "mfc/DfDialogs.h"
#include "tracewindows/DbuTraceFindDialogData.h"
#include "tracewindows/DbuTraceGenericFindDlg.h"

class UxPersistentStorage;

class TraceFindDialogHelper : public DfDialogHelper<DbuTraceGenericFindDlg, DbuTraceFindDialogData>
{
public:
    TraceFindDialogHelper();

    static TraceFindDialogHelper& Instance();

    // Reads a test run's answers into the record; keys that are missing leave it as it was
    // (the text) or read as 0 and false (the rest).
    static void TestingLoad(const UxPersistentStorage& storage, DbuTraceFindDialogData& data);

protected:
    void TestExchange(DbuTraceFindDialogData& record, bool towardTest) override;
};
