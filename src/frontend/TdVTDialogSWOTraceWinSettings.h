#pragma once
// The SWO trace window settings dialog: what the SWO trace window shows (forced time stamps,
// PC samples, exceptions, the event counters), and a button that opens the SWO configuration on
// the side. Cancel also discards a configuration accepted on the side.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"

#include <string>

class TdVTDialogSWOTraceWinSettings : public TdVTDialog
{
public:
    static constexpr int kForcedTimestamps = 56398;
    static constexpr int kForcedSample = 56390;
    static constexpr int kExceptions = 56391;
    static constexpr int kMiscCpi = 56392;
    static constexpr int kMiscExc = 56393;
    static constexpr int kMiscSleep = 56394;
    static constexpr int kMiscLsu = 56395;
    static constexpr int kMiscFold = 56396;
    static constexpr int kConfigure = 56397;

    TdVTDialogSWOTraceWinSettings(DlgDataSwoTraceWinSettings* record, std::string helpTag);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void OpenConfiguration();

    DlgDataSwoTraceWinSettings* record_;
};
