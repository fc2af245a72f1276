#include "breakpoints/DbuUserBreakpointDialog.h"

#include "breakpoints/DbpTexts.h"
#include "norfra/UxHelpLauncher.h"
#include "runtime/ResString.h"

#include <mutex>
#include <optional>

namespace
{
// Where the last breakpoint dialog was when it closed; the next one opens there.
struct RememberedPlacement
{
    std::mutex mutex;
    std::optional<CRect> rect;
};

RememberedPlacement& Placement()
{
    static RememberedPlacement placement;
    return placement;
}
} // namespace

DbuUserBreakpointDialog::DbuUserBreakpointDialog(Dbp::PageProxyBase& proxy, const std::string& pageTitle,
                                                 const std::string& pageIcon,
                                                 std::optional<std::string> helpTag, CWnd*)
    : CDialog(kTemplateName), proxy_(proxy), pageTitle_(pageTitle), pageIcon_(pageIcon),
      helpTag_(std::move(helpTag))
{
    if (!AfxHasDialogTemplate(kTemplateName))
        AfxRegisterDialogTemplate(kTemplateName, {{IDOK}, {IDCANCEL}, {kApplyButton}, {IDHELP}});
}

DbuUserBreakpointDialog::~DbuUserBreakpointDialog() = default;

int DbuUserBreakpointDialog::DoModal()
{
    accepted_ = false;
    cancelled_ = false;
    const int result = CDialog::DoModal();
    // The window is gone: its place is kept for the next breakpoint dialog.
    if (initialised_)
    {
        RememberedPlacement& placement = Placement();
        std::lock_guard<std::mutex> lock(placement.mutex);
        placement.rect = GetWindowRect();
    }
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
    initialised_ = true;
    {
        RememberedPlacement& placement = Placement();
        std::lock_guard<std::mutex> lock(placement.mutex);
        if (placement.rect)
            SetWindowPos(placement.rect->left, placement.rect->top);
    }
    // One page, applied by OK: no Apply button, and help comes with the help key. The buttons
    // left take the places of the hidden ones.
    const auto replace = [this](int kept, int hidden)
    {
        CWnd* keptButton = GetDlgItem(kept);
        CWnd* hiddenButton = GetDlgItem(hidden);
        if (!keptButton || !hiddenButton)
            return;
        hiddenButton->EnableWindow(false);
        hiddenButton->ShowWindow(SW_HIDE);
        const CRect place = hiddenButton->GetWindowRect();
        keptButton->SetWindowPos(place.left, place.top);
    };
    replace(IDOK, kApplyButton);
    replace(IDCANCEL, IDHELP);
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
