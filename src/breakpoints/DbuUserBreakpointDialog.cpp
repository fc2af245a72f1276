#include "breakpoints/DbuUserBreakpointDialog.h"

#include "breakpoints/DbpTexts.h"
#include "norfra/UxHelpLauncher.h"
#include "runtime/ResString.h"

DbuUserBreakpointDialog::DbuUserBreakpointDialog(Dbp::PageProxyBase& proxy, const std::string& pageTitle,
                                                 const std::string& pageIcon,
                                                 std::optional<std::string> helpTag, CWnd*)
    : CDialog(kTemplateName), proxy_(proxy), pageTitle_(pageTitle), pageIcon_(pageIcon),
      helpTag_(std::move(helpTag))
{
    if (!AfxHasDialogTemplate(kTemplateName))
        AfxRegisterDialogTemplate(kTemplateName, {{IDOK}, {IDCANCEL}, {IDHELP}});
}

DbuUserBreakpointDialog::~DbuUserBreakpointDialog() = default;

int DbuUserBreakpointDialog::DoModal()
{
    accepted_ = false;
    cancelled_ = false;
    const int result = CDialog::DoModal();
    // A dialog closed without either button (the window closed, no user) is a cancel.
    if (!accepted_ && !cancelled_ && page_)
        proxy_.CancelEdit();
    page_.reset();
    proxy_.page = nullptr;
    return result;
}

bool DbuUserBreakpointDialog::OnInitDialog()
{
    SetWindowText(LoadStr(Dbp::kTextEditCaption));
    page_.reset(proxy_.CreatePage());
    if (page_)
    {
        page_->SetTitle(pageTitle_);
        page_->SetIconName(pageIcon_);
        // A category without a page tag leaves the page its own (none for most pages).
        if (helpTag_)
            page_->SetHelpTag(helpTag_);
        page_->CreatePageWindow();
    }
    // One page, applied by OK: no Apply button, and help comes with the help key.
    for (int button : {kApplyButton, IDHELP})
        if (CWnd* control = GetDlgItem(button))
        {
            control->EnableWindow(false);
            control->ShowWindow(SW_HIDE);
        }
    return true;
}

CWnd* DbuUserBreakpointDialog::ControlOwner(int id)
{
    if (CWnd* own = CDialog::ControlOwner(id))
        return own;
    return page_ && page_->GetDlgItem(id) ? page_.get() : nullptr;
}

std::string DbuUserBreakpointDialog::HelpTopic() const
{
    if (page_ && page_->HelpTag())
        return *page_->HelpTag();
    return kDefaultHelpTag;
}

void DbuUserBreakpointDialog::OnOK()
{
    if (!page_ || !page_->UpdateData(true))
        return;
    if (!proxy_.ApplyEdit())
        return;
    accepted_ = true;
    EndDialog(IDOK);
}

void DbuUserBreakpointDialog::OnCancel()
{
    cancelled_ = true;
    proxy_.CancelEdit();
    EndDialog(IDCANCEL);
}

void DbuUserBreakpointDialog::OnHelp()
{
    UxHelpLauncher::Instance().ContextHelpLookup(HelpTopic());
}
