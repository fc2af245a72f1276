/*
 * A docking factory for one kind of graph window. It creates the window through MakeWindow and
 * forwards save and restore to the window only when it is a graph window this factory accepts. It
 * answers its stored docking position and neighbours. It runs its one command by opening the
 * window, enabling the command only in the desktop's up state.
 */
#include "timeline/DbuGraphWindowFactory.h"

#include "mfc/CCmdUI.h"

namespace
{

// The host's desktop state while a debug session's windows are up.
constexpr int kGraphFactoryDesktopUp = 2;

} // namespace

DbuGraphWindowFactory::DbuGraphWindowFactory(const char* name, int titleText, uint32_t commandId,
                                             int preferredPosition, std::vector<std::string> neighbours)
    : UxPersistentDockWndFactory(name, titleText), commandId_(commandId),
      preferredPosition_(preferredPosition), neighbours_(std::move(neighbours))
{
}

DbuGraphWindowFactory::~DbuGraphWindowFactory() = default;

std::unique_ptr<UxDockedWindow> DbuGraphWindowFactory::CreateDockedWindow()
{
    return MakeWindow();
}

bool DbuGraphWindowFactory::SaveContent(UxContentStorage& storage, UxDockedWindow& window)
{
    auto* graph = dynamic_cast<DbuGraphWindow*>(&window);
    // A window that is not a graph window, or not this factory's, reports failure without being
    // touched.
    return graph && IsOwnWindow(*graph) && graph->SaveContent(storage);
}

bool DbuGraphWindowFactory::RestoreContent(const UxContentStorage& storage, UxDockedWindow& window)
{
    auto* graph = dynamic_cast<DbuGraphWindow*>(&window);
    return graph && IsOwnWindow(*graph) && graph->RestoreContent(storage);
}

bool DbuGraphWindowFactory::GetPreferedPosition(int& position, std::vector<std::string>& windows, int& x,
                                                int& y) const
{
    position = preferredPosition_;
    // Appends the neighbours, keeping whatever the caller already listed.
    windows.insert(windows.end(), neighbours_.begin(), neighbours_.end());
    x = 0;
    y = 0;
    return true;
}

bool DbuGraphWindowFactory::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo)
{
    // A call with handler info set is a handler query, not a dispatch, so it falls through to the
    // base class.
    if (!handlerInfo && id == commandId_)
    {
        if (code == CN_COMMAND)
        {
            UxDesktop::Instance().CreateWnd(Name(), true);
            return true;
        }
        if (code == CN_UPDATE_COMMAND_UI)
        {
            // The enable flag is set only when the update message carries a CCmdUI.
            if (extra)
                static_cast<CCmdUI*>(extra)->Enable(UxDesktop::Instance().GetState() ==
                                                    kGraphFactoryDesktopUp);
            return true;
        }
    }
    // Every other id and code goes to the base target.
    return UxGlobalCmdTarget::OnCmdMsg(id, code, extra, handlerInfo);
}
