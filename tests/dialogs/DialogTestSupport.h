#pragma once
// Runs the driver's native dialogs as the IDE does, with a scripted person at them (the window
// layer's dialog scripts) and the message boxes they show collected. Gives back the mode, the
// modal user and the message-box user it set.
#include "mfc/AfxDialogScript.h"
#include "mfc/CDialog.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class NativeDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mode_ = UxGetUsingMode();
        UxSetUsingMode(UxUsingMode::IDE);
        UxSetMessageBoxUser(
            [this](const UxMessageBoxRecord& box)
            {
                messages.push_back(box.text);
                return IDOK;
            });
    }
    void TearDown() override
    {
        AfxSetModalUser({});
        UxSetMessageBoxUser(nullptr);
        UxSetUsingMode(mode_);
    }

    // Runs the dialog modally; its person takes the actions of each script in turn, one script a
    // turn, and then has nothing more to do (a dialog still open is cancelled). What a dialog
    // cannot take fails the test.
    int Run(CDialog& dialog, std::vector<std::string> scripts)
    {
        size_t next = 0;
        AfxSetModalUser(
            [&](CDialog& shown)
            {
                if (&shown != &dialog || next >= scripts.size())
                    return false;
                std::vector<AfxDialogAction> actions;
                std::string error;
                EXPECT_TRUE(AfxParseDialogScript(scripts[next++], actions, error)) << error;
                EXPECT_TRUE(AfxRunDialogScript(shown, actions, error)) << error;
                seen.push_back(&shown);
                return true;
            });
        const int result = dialog.DoModal();
        AfxSetModalUser({});
        return result;
    }

    static bool Checked(const CDialog& dialog, int id)
    {
        const CWnd* control = dialog.GetDlgItem(id);
        return control && control->GetCheck() == BST_CHECKED;
    }
    static bool Enabled(const CDialog& dialog, int id)
    {
        const CWnd* control = dialog.GetDlgItem(id);
        return control && control->IsWindowEnabled();
    }

    std::vector<std::string> messages;
    std::vector<CDialog*> seen;

private:
    UxUsingMode mode_ = UxUsingMode::Batch;
};
