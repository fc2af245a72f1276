#pragma once
// The task dialog: restricts a breakpoint to one task of the target's RTOS.
#include "mfc/CDialog.h"
#include "mfc/CListBox.h"

#include <cstdint>

class CDbuTaskSpecificDlg : public CDialog
{
public:
    static constexpr const char* kTemplateName = "IDD_BPU_TS_BP_DLG";
    static constexpr const char* kHelpTag = "DBU_DLG_BP_TASK";
    static constexpr int kTasks = 11524;
    static constexpr int kTaskSpecific = 11525;

    CDbuTaskSpecificDlg();

    void SetTask(bool taskSpecific, uint32_t taskId);
    bool IsTaskSpecific() const { return taskSpecific_; }
    // The chosen task; 0xFFFFFFFF when none was selected.
    uint32_t TaskId() const { return taskId_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnHelp() override;

private:
    CListBox tasks_;
    bool taskSpecific_ = false;
    uint32_t taskId_ = 0;
};
