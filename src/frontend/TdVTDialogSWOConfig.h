#pragma once
// The SWO configuration dialog: the clocks (CPU clock, wanted SWO clock or the probe's highest,
// and the resulting one), PC sampling rate, time-stamp prescaler, what a data-log comparator
// emits, the 32 stimulus ports with their terminal and log-file routes, and which features use
// PC sampling and the data and interrupt logs. A clock out of its range keeps the dialog open
// with the framework's range message; OK marks the record accepted.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"
#include "mfc/CListBox.h"

#include <string>
#include <vector>

class TdVTDialogSWOConfig : public TdVTDialog
{
public:
    static constexpr int kCpuClock = 56240;
    static constexpr int kWantedClock = 56351;
    static constexpr int kResultClock = 56355;
    static constexpr int kAutoDetect = 56354;
    static constexpr int kOverride = 56367;
    static constexpr int kPrescaler = 56244;
    static constexpr int kPcSampling = 56247;
    static constexpr int kLogFile = 56359;
    static constexpr int kBrowse = 56360;
    static constexpr int kDataLogPcAndValue = 56362;
    static constexpr int kDataLogPc = 56361;
    static constexpr int kDataLogOffsetAndValue = 56363;
    static constexpr int kPcSamplingClients = 56364;
    static constexpr int kDataLogClients = 56365;
    static constexpr int kInterruptLogClients = 56366;

    // The boxes of stimulus port n.
    static int PortEnableBox(int port);
    static int PortTermIoBox(int port);
    static int PortLogFileBox(int port);

    TdVTDialogSWOConfig(DlgDataSwoConfig* record, std::string helpTag);

    // The clients as the dialog lists them: the ones that are on, then, after an empty line, the
    // others; "<none>" when none is on.
    static std::string ClientText(const std::vector<FeatureClientStatus>& clients);
    // Fills the PC sampling rate list for a CPU clock: 32 rows of samples per second, every
    // 1024 cycles from the slowest post-count, then every 64.
    static void FillPcSamplingList(CListBox& list, uint32_t cpuClock);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
    void OnOK() override;

private:
    // The data exchange: load puts the members into the controls, save reads them back with the
    // range checks; false when a value is refused (the dialog says why).
    void LoadExchange();
    bool SaveExchange();
    void UpdateClocks();
    void RefillPcSampling();
    void PortEnableClicked();
    void PortRouteClicked();
    void Browse();

    DlgDataSwoConfig* record_;
    CListBox prescaler_;
    CListBox pcSampling_;
    double cpuClockMHz_ = 0;
    double wantedClockKHz_ = 0;
    double resultClockKHz_ = 0;
    std::string logFile_;
};
