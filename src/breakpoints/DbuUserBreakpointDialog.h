#pragma once
// The modal breakpoint dialog: a property sheet with the one page of the edited breakpoint,
// between which and the breakpoint stands a page proxy.
#include "breakpoints/DbpBreakpointPage.h"
#include "mfc/CDialog.h"

#include <memory>
#include <optional>
#include <string>

namespace Dbp
{

// What the dialog sees of the edit: the page for a working copy, and the carrying of the
// edited settings into the breakpoint (OK) or the restoring of the old ones (Cancel).
class PageProxyBase
{
public:
    virtual ~PageProxyBase() = default;
    virtual BreakpointPage* CreatePage() = 0;
    // True closes the dialog as accepted; false keeps it open.
    virtual bool ApplyEdit() = 0;
    virtual void CancelEdit() = 0;

    BreakpointPage* page = nullptr;
};

} // namespace Dbp

class DbuUserBreakpointDialog : public CDialog
{
public:
    static constexpr const char* kTemplateName = "IDD_DBU_BREAKPOINT_DIALOG";
    static constexpr const char* kDefaultHelpTag = "DBU_DLG_BREAKPOINTS";
    static constexpr int kApplyButton = 12321;

    DbuUserBreakpointDialog(Dbp::PageProxyBase& proxy, const std::string& pageTitle,
                            const std::string& pageIcon, std::optional<std::string> helpTag, CWnd* parent);
    ~DbuUserBreakpointDialog() override;

    // Runs the dialog; afterwards Accepted tells whether a change was applied.
    int DoModal();
    bool Accepted() const { return accepted_; }
    // The page while the dialog is open (null before).
    Dbp::BreakpointPage* Page() const { return page_.get(); }
    // The help tag the help button opens.
    std::string HelpTopic() const;
    // The sheet's buttons, or the controls of its page.
    CWnd* ControlOwner(int id) override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnHelp() override;

private:
    Dbp::PageProxyBase& proxy_;
    std::string pageTitle_;
    std::string pageIcon_;
    std::optional<std::string> helpTag_;
    std::unique_ptr<Dbp::BreakpointPage> page_;
    bool accepted_ = false;
    bool cancelled_ = false;
    bool initialised_ = false;
};
