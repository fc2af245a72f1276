#include "mfc/DfDialogs.h"

#include "norfra/UxFileDialog.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"

#include <cstdint>
#include <map>

namespace
{
// Filled during static initialisation only, so it takes no lock.
std::map<std::string, DfDlgInvoker*>& Registry()
{
    static std::map<std::string, DfDlgInvoker*> registry;
    return registry;
}

constexpr uint32_t kIconStyles[] = {0x40, 0x20, 0x30, 0x10};
constexpr uint32_t kKindStyles[] = {0x0, 0x1, 0x4, 0x3};

uint32_t StyleOf(int icon, int kind, bool withCategory)
{
    uint32_t style = 0;
    if (icon >= 0 && icon < 4)
        style |= kIconStyles[icon];
    if (kind >= 0 && kind < 4)
        style |= kKindStyles[kind];
    if (withCategory)
        style |= kUxMessageBoxDontAskFlag;
    return style;
}

int MapMessageBoxResult(int answer)
{
    switch (answer)
    {
    case IDCANCEL:
        return DfMsgResult::Cancel;
    case IDYES:
        return DfMsgResult::Yes;
    case IDNO:
        return DfMsgResult::No;
    default:
        return DfMsgResult::Ok;
    }
}
} // namespace

int DfMapDialogResult(int dialogResult)
{
    switch (dialogResult)
    {
    case IDOK:
        return DfMsgResult::Ok;
    case IDCANCEL:
        return DfMsgResult::Cancel;
    case IDYES:
        return DfMsgResult::Yes;
    case IDNO:
        return DfMsgResult::No;
    default:
        return dialogResult;
    }
}

int DfMessageBoxText(const char* text, int icon, int kind, const UxDontAskMgr::Category* category)
{
    if (!UxUsingModeIsVT())
        return DfMsgResult::Cancel;
    return MapMessageBoxResult(UxMessageBox(text, StyleOf(icon, kind, category != nullptr), category));
}

int DfMessageBox(const char* text, const char* caption, int icon, int kind,
                 const UxDontAskMgr::Category* category)
{
    if (!UxUsingModeIsVT())
        return DfMsgResult::Cancel;
    return MapMessageBoxResult(
        UxMessageBox(text, caption, StyleOf(icon, kind, category != nullptr), category));
}

DfDlgInvoker::DfDlgInvoker(const char* name)
{
    Registry()[name] = this;
}

DfDlgInvoker* DfFindDlgInvoker(const std::string& name)
{
    const auto found = Registry().find(name);
    return found == Registry().end() ? nullptr : found->second;
}

int DfInvokeDialog(const std::string& name, void* data)
{
    DfDlgInvoker* invoker = DfFindDlgInvoker(name);
    return invoker ? invoker->Invoke(data) : 0;
}

int DfInvokeTestDialog(const std::string&)
{
    return DfMsgResult::Ok;
}

void DfShowListWindow(const std::string& name)
{
    UxOpenListWindow(name);
}

namespace
{
DfFileSaveUser& FileSaveUser()
{
    static DfFileSaveUser user;
    return user;
}
} // namespace

void DfSetFileSaveUser(DfFileSaveUser user)
{
    FileSaveUser() = std::move(user);
}

bool DfFileSaveDialog(const DfFileSaveRequest& request, std::string& path)
{
    // A test run answers file dialogs as it answers the driver's dialogs: from its storage.
    if (UxUsingModeIsTesting())
        return UxTestRunFileAnswer(true, path);
    if (!UxUsingModeIsVT() || !FileSaveUser())
        return false;
    return FileSaveUser()(request, path);
}
