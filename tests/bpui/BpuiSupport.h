#pragma once
// What the breakpoint user-interface tests share: the user-breakpoint fixture (recording probe,
// kernel stand-in with the test firmware's symbols) and a user of the headless window layer
// that takes one step a turn on whatever modal dialog is open.
#include "UbreaksSupport.h"

#include "mfc/CDialog.h"
#include "mfc/CWnd.h"

#include <functional>
#include <vector>

class BpuiTest : public UserBreakTest
{
protected:
    void TearDown() override
    {
        AfxSetModalUser(nullptr);
        UserBreakTest::TearDown();
    }

    using Step = std::function<void(CDialog&)>;
    // The steps a person takes, one a turn, on the modal dialogs as they open.
    void Act(std::vector<Step> steps)
    {
        steps_ = std::move(steps);
        next_ = 0;
        AfxSetModalUser(
            [this](CDialog& dialog)
            {
                if (next_ >= steps_.size())
                    return false;
                steps_[next_++](dialog);
                return next_ < steps_.size();
            });
    }
    static Step Press(int button)
    {
        return [button](CDialog& dialog) { EXPECT_TRUE(dialog.ClickButton(button)) << button; };
    }
    // Runs the messages posted so far, as a dialog's loop would.
    static void Pump()
    {
        while (AfxPumpMessage())
        {
        }
    }

private:
    std::vector<Step> steps_;
    size_t next_ = 0;
};
