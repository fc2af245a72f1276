/*
 * Edits the SWO trace window's display flags held in a DlgDataSwoTraceWinSettings record, and can
 * open the SWO configuration dialog on the record's linked swoConfig. kSwoWindowBoxes pairs each
 * check box with a bool member pointer, so OnInitDialog and OnOK walk the same list to load and
 * save. The forced-sample box state is pushed into the configuration's PC sampling client list
 * before that dialog opens. Cancelling here clears the configuration's accepted flag.
 */
#include "frontend/TdVTDialogSWOTraceWinSettings.h"

#include "frontend/TdDialogInterface.h"

namespace
{

// Each box with the record's flag it shows.
struct SwoWindowBox
{
    int controlId;
    // Pointer to a bool member, read and written as record_->*flag.
    bool DlgDataSwoTraceWinSettings::*flag;
};

constexpr SwoWindowBox kSwoWindowBoxes[] = {
    {TdVTDialogSWOTraceWinSettings::kForcedTimestamps, &DlgDataSwoTraceWinSettings::forcedTimestamps},
    {TdVTDialogSWOTraceWinSettings::kForcedSample, &DlgDataSwoTraceWinSettings::forcedSample},
    {TdVTDialogSWOTraceWinSettings::kExceptions, &DlgDataSwoTraceWinSettings::excpWin},
    {TdVTDialogSWOTraceWinSettings::kMiscCpi, &DlgDataSwoTraceWinSettings::miscCpi},
    {TdVTDialogSWOTraceWinSettings::kMiscExc, &DlgDataSwoTraceWinSettings::miscExc},
    {TdVTDialogSWOTraceWinSettings::kMiscSleep, &DlgDataSwoTraceWinSettings::miscSleep},
    {TdVTDialogSWOTraceWinSettings::kMiscLsu, &DlgDataSwoTraceWinSettings::miscLsu},
    {TdVTDialogSWOTraceWinSettings::kMiscFold, &DlgDataSwoTraceWinSettings::miscFold},
};

} // namespace

TdVTDialogSWOTraceWinSettings::TdVTDialogSWOTraceWinSettings(DlgDataSwoTraceWinSettings* record,
                                                             std::string helpTag)
    : TdVTDialog("IDD_SWO_TRACE_WIN_DLG",
                 {kForcedTimestamps, kForcedSample, kExceptions, kMiscCpi, kMiscExc, kMiscSleep, kMiscLsu,
                  kMiscFold, kConfigure},
                 std::move(helpTag)),
      record_(record)
{
}

bool TdVTDialogSWOTraceWinSettings::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const SwoWindowBox& box : kSwoWindowBoxes)
        SetChecked(box.controlId, record_->*box.flag);
    return true;
}

void TdVTDialogSWOTraceWinSettings::OpenConfiguration()
{
    DlgDataSwoConfig* config = record_->swoConfig;
    // Without a linked configuration the button does nothing.
    if (!config)
        return;
    // The configuration shows PC sampling as just chosen here.
    for (FeatureClientStatus& client : config->pcSamplingClients)
        if (client.name == "FORCED_SAMPLE")
        {
            // Uses the box as it stands now rather than the record's flag, which changes only in
            // OnOK. Only the first client with that name is updated.
            client.enabled = IsChecked(kForcedSample);
            break;
        }
    // Accepted or not, the answer shows in the record's accepted flag, taken after this closes.
    if (TdDialogInterface* dialogs = TdGetDialogInterface())
        dialogs->OpenSwoConfig(*config, config->helpTag);
}

bool TdVTDialogSWOTraceWinSettings::OnCommand(int id)
{
    if (id == kConfigure)
    {
        OpenConfiguration();
        return true;
    }
    for (const SwoWindowBox& box : kSwoWindowBoxes)
        if (box.controlId == id)
            return true;
    return CDialog::OnCommand(id);
}

void TdVTDialogSWOTraceWinSettings::OnOK()
{
    for (const SwoWindowBox& box : kSwoWindowBoxes)
        record_->*box.flag = IsChecked(box.controlId);
    CDialog::OnOK();
}

void TdVTDialogSWOTraceWinSettings::OnCancel()
{
    if (record_->swoConfig)
        record_->swoConfig->accepted = false;
    CDialog::OnCancel();
}
