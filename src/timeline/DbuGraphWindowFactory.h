#pragma once
// The docking factory and menu command of a graph window kind, registered with the host under
// the kind's name: it makes the window, brings the window's content in and out of the host's
// layout, answers where the host should put a window the layout has no place for, and opens the
// window when the host's menu command is chosen (enabled while a debug session's desktop is up).
#include "mfc/UxGlobalCmdTarget.h"
#include "norfra/UxDockWindows.h"
#include "timeline/DbuGraphWindow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DbuGraphWindowFactory : public UxPersistentDockWndFactory, public UxGlobalCmdTarget
{
public:
    DbuGraphWindowFactory(const char* name, int titleText, uint32_t commandId, int preferredPosition,
                          std::vector<std::string> neighbours);
    ~DbuGraphWindowFactory() override;

    std::unique_ptr<UxDockedWindow> CreateDockedWindow() override;
    // The window's own SaveContent and RestoreContent; false for a window of another kind.
    bool SaveContent(UxContentStorage& storage, UxDockedWindow& window) override;
    bool RestoreContent(const UxContentStorage& storage, UxDockedWindow& window) override;
    // The position, neighbour names and point for a window the layout has no place for.
    bool GetPreferedPosition(int& position, std::vector<std::string>& windows, int& x, int& y) const;
    uint32_t CommandId() const { return commandId_; }

    // The window's command, asked for no handler: run, it opens the window through the desktop;
    // its update enables the item exactly while the desktop is up (state 2). Both answer that
    // they handled it; everything else is the command target's.
    bool OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

protected:
    // A new window of the kind, brought through its initial update.
    virtual std::unique_ptr<DbuGraphWindow> MakeWindow() = 0;
    virtual bool IsOwnWindow(const DbuGraphWindow& window) const = 0;

private:
    uint32_t commandId_;
    int preferredPosition_;
    std::vector<std::string> neighbours_;
};
