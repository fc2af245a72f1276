#pragma once
// The trace-save dialog: the range of records to save, append or replace, padded or
// tab-separated columns, and the file. A range whose end lies before its start is refused.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"

#include <string>

class TdVTDialogTraceSave : public TdVTDialog
{
public:
    static constexpr int kFrom = 56222;
    static constexpr int kTo = 56223;
    static constexpr int kFileName = 56220;
    static constexpr int kBrowse = 56221;
    static constexpr int kAppend = 56224;
    static constexpr int kTabSeparated = 56225;
    static constexpr size_t kMaxFileName = 400;

    TdVTDialogTraceSave(DlgDataTraceSave* record, std::string helpTag);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    void OnOK() override;

private:
    bool SaveExchange();

    DlgDataTraceSave* record_;
};
