#pragma once
// A bar of controls docked in a frame, made from a dialog template; modeless and shown once
// created. The bar passes its controls' commands to the window that owns it.
#include "mfc/CDialog.h"

#include <string>

// Bar styles: aligned at the top, with tool tips, with fly-by help.
constexpr UINT CBRS_ALIGN_TOP = 0x2000;
constexpr UINT CBRS_TOOLTIPS = 0x0010;
constexpr UINT CBRS_FLYBY = 0x0800;

class CDialogBar : public CDialog
{
public:
    CDialogBar() = default;

    // Creates the bar's controls from the named template; false when it is unknown.
    bool Create(CWnd* owner, const std::string& templateName, UINT style, UINT id);
    CWnd* Owner() const { return owner_; }
    UINT Style() const { return style_; }
    UINT BarId() const { return barId_; }

protected:
    // The controls' commands go to the owner.
    bool OnCommand(int id) override;

private:
    CWnd* owner_ = nullptr;
    UINT style_ = 0;
    UINT barId_ = 0;
};
