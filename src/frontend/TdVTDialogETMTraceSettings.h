#pragma once
// The ETM trace settings dialog: port width and mode, trace buffer size, FIFO-full stall, branch
// output, cycle-accurate tracing and the time display with its clock. Saving checks the buffer
// size and the clock; a refused value keeps the dialog open with the reason.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"
#include "mfc/CListBox.h"

#include <string>

class TdVTDialogETMTraceSettings : public TdVTDialog
{
public:
    static constexpr int kWidth1 = 56187;
    static constexpr int kWidth2 = 56188;
    static constexpr int kWidth4 = 56189;
    static constexpr int kWidth8 = 56190;
    static constexpr int kWidth16 = 56191;
    static constexpr int kPortMode = 56186;
    static constexpr int kBufferSize = 56180;
    static constexpr int kStall = 56196;
    static constexpr int kBranchOutput = 56195;
    static constexpr int kCycleAccurate = 56194;
    static constexpr int kShowTime = 56198;
    static constexpr int kShowTimeFrequency = 56183;

    TdVTDialogETMTraceSettings(DlgDataEtmTraceSettings* record, std::string helpTag);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    void ApplyShowTimeRule();
    // The saving half of the data exchange; false when a value was refused.
    bool SaveExchange();

    DlgDataEtmTraceSettings* record_;
    CListBox portMode_;
};
