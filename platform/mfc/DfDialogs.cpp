/*
 * Routes the driver's message boxes, named dialogs and file dialogs by the using mode: VT shows
 * them locally, Eclipse hands them to the frontend through host services, and a test run answers
 * file dialogs from its storage; any other mode answers Cancel or false. Dialog invokers register
 * themselves by name in a locked registry. Save dialogs pick a start folder from the request, a
 * per-title memory or the project folder, and update that memory after each confirmed save.
 */
#include "mfc/DfDialogs.h"

#include "mfc/DfHostServices.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxFileDialog.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "veskservices/VksDialogService.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

namespace
{

// Invokers enter themselves during static initialisation, but a library's initialisation may run
// beside a thread of the host's that already looks dialogs up.
struct DfInvokerRegistry
{
    std::mutex mutex;
    std::map<std::string, DfDlgInvoker*> invokers;
};

DfInvokerRegistry& InvokerRegistry()
{
    static DfInvokerRegistry registry;
    return registry;
}

// Each unit of the facade keeps its own look-up of the host's services.
enum DfFacadeUnit
{
    kDfMessageBoxUnit,
    kDfNamedDialogUnit,
    kDfFileDialogUnit,
    kDfDialogUnitCount,
};

DfServiceCache& UnitServices(DfFacadeUnit unit)
{
    // One cache per unit, indexed by DfFacadeUnit, so each unit's Ensure succeeds or fails on its
    // own.
    static DfServiceCache caches[kDfDialogUnitCount];
    return caches[unit];
}

constexpr uint32_t kDfIconStyles[] = {0x40, 0x20, 0x30, 0x10};
constexpr uint32_t kDfKindStyles[] = {0x0, 0x1, 0x4, 0x3};

// The native dialogs' option bits.
constexpr uint32_t kDfOpenFileMustExist = 0x1000;
constexpr uint32_t kDfSaveFlags =
    0x8806; // overwrite prompt, hide read-only, path must exist, no read-only return

int AskFrontendBox(const char* text, const char* caption, int icon, int kind,
                   const UxDontAskMgr::Category* category)
{
    DfServiceCache& services = UnitServices(kDfMessageBoxUnit);
    // Without reachable host services the box counts as cancelled.
    if (!services.Ensure())
        return DfMsgResult::Cancel;
    return services.Dialogs()->OpenMsgBox(services.Frontend(), text, caption, icon, kind, category);
}

// Save dialogs remember the folder last chosen per title, for the library's lifetime.
struct DfSaveFolders
{
    std::mutex mutex;
    std::map<std::string, std::string> byTitle;
};

DfSaveFolders& SaveFolders()
{
    static DfSaveFolders folders;
    return folders;
}

std::string StartFolderOf(const DfFileSaveRequest& request)
{
    // Order: the request's folder, the folder remembered for this title, the project folder, then
    // empty.
    if (!request.initialFolder.empty())
        return request.initialFolder;
    const std::string remembered = DfSaveDirMemory(request.title);
    if (!remembered.empty())
        return remembered;
    std::string projectFolder = "$PROJ_DIR$";
    // On success the answer is projectFolder as UxExpandSingleArgVars leaves it.
    std::string error;
    // A host without a project folder leaves the start to the dialog.
    return UxExpandSingleArgVars(projectFolder, false, error) ? projectFolder : std::string();
}

void RememberSaveFolder(const std::string& title, const std::string& startFolder, const std::string& chosen)
{
    const std::string chosenFolder = std::filesystem::path(chosen).parent_path().string();
    auto& folders = SaveFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    const auto known = folders.byTitle.find(title);
    // A new title is always stored; a known title changes only when the user left the start
    // folder. Example: start /a with chosen /a/x.txt keeps the entry; chosen /b/x.txt stores /b.
    if (known == folders.byTitle.end() || startFolder != chosenFolder)
        folders.byTitle[title] = chosenFolder;
}

DfFileSaveUser& FileSaveUser()
{
    // The installed save user; when set it replaces the native VT save dialog.
    static DfFileSaveUser user;
    return user;
}

} // namespace

uint32_t DfMsgBoxStyle(int icon, int kind, bool withCategory)
{
    uint32_t style = 0;
    // An icon or kind outside 0 to 3 adds no bits; with a category the don't-ask flag is added.
    // Example: icon 1, kind 2 gives kDfIconStyles[1] | kDfKindStyles[2].
    if (icon >= 0 && icon < 4)
        style |= kDfIconStyles[icon];
    if (kind >= 0 && kind < 4)
        style |= kDfKindStyles[kind];
    if (withCategory)
        style |= kUxMessageBoxDontAskFlag;
    return style;
}

int DfMapMsgBoxResult(int button)
{
    switch (button)
    {
    case IDCANCEL:
        return DfMsgResult::Cancel;
    case IDYES:
        return DfMsgResult::Yes;
    case IDNO:
        return DfMsgResult::No;
    // Every other button, IDOK included, counts as Ok.
    default:
        return DfMsgResult::Ok;
    }
}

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
        // Codes other than these four pass through unchanged.
        return dialogResult;
    }
}

int DfMessageBoxText(const char* text, int icon, int kind, const UxDontAskMgr::Category* category)
{
    // VT shows a local box and Eclipse asks the frontend without a caption; any other mode shows
    // nothing and answers Cancel.
    if (UxUsingModeIsVT())
        return DfMapMsgBoxResult(
            UxMessageBox(text, DfMsgBoxStyle(icon, kind, category != nullptr), category));
    if (UxUsingModeIsEclipse())
        return AskFrontendBox(text, nullptr, icon, kind, category);
    return DfMsgResult::Cancel;
}

int DfMessageBox(const char* text, const char* caption, int icon, int kind,
                 const UxDontAskMgr::Category* category)
{
    if (UxUsingModeIsVT())
        return DfMapMsgBoxResult(
            UxMessageBox(text, caption, DfMsgBoxStyle(icon, kind, category != nullptr), category));
    if (UxUsingModeIsEclipse())
        return AskFrontendBox(text, caption, icon, kind, category);
    return DfMsgResult::Cancel;
}

// Prepares only the named-dialog unit's services; the message-box and file units keep separate
// caches.
bool DfEnsureDialogServices()
{
    return UnitServices(kDfNamedDialogUnit).Ensure();
}

DfDlgInvoker::DfDlgInvoker(const char* name)
{
    auto& registry = InvokerRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    // A second invoker of the same name replaces the first in the registry.
    registry.invokers[name] = this;
}

DfDlgInvoker* DfFindDlgInvoker(const std::string& name)
{
    auto& registry = InvokerRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto found = registry.invokers.find(name);
    return found == registry.invokers.end() ? nullptr : found->second;
}

int DfInvokeDialog(const std::string& name, void* data)
{
    DfDlgInvoker* invoker = DfFindDlgInvoker(name);
    // An unknown name answers Cancel without showing anything.
    return invoker ? invoker->Invoke(data) : DfMsgResult::Cancel;
}

int DfInvokeTestDialog(const std::string&)
{
    // Answers Ok for any name.
    return DfMsgResult::Ok;
}

int DfInvokeRemoteDialog(const std::string& name, UxPropertyTree& tree)
{
    DfServiceCache& services = UnitServices(kDfNamedDialogUnit);
    // Shares the named-dialog cache that DfEnsureDialogServices prepares.
    if (!services.Ensure())
        return DfMsgResult::Cancel;
    return services.Dialogs()->InvokeDialog(services.Frontend(), name, tree);
}

void DfSetFileSaveUser(DfFileSaveUser user)
{
    FileSaveUser() = std::move(user);
}

std::string DfSaveDirMemory(const std::string& title)
{
    auto& folders = SaveFolders();
    std::lock_guard<std::mutex> lock(folders.mutex);
    const auto found = folders.byTitle.find(title);
    return found == folders.byTitle.end() ? std::string() : found->second;
}

bool DfFileSaveDialog(const DfFileSaveRequest& request, std::string& path)
{
    const std::string startFolder = StartFolderOf(request);
    std::string chosen;
    bool confirmed = false;
    if (UxUsingModeIsVT())
    {
        DfFileSaveRequest shown = request;
        shown.initialFolder = startFolder;
        // Only the default name's file part is kept and joined to the start folder: start /p and
        // default out/log.txt show /p/log.txt.
        shown.defaultName =
            (std::filesystem::path(startFolder) / std::filesystem::path(request.defaultName).filename())
                .string();
        // shown, not request, reaches the user or dialog, carrying the resolved start folder.
        if (const DfFileSaveUser user = FileSaveUser())
            confirmed = user(shown, chosen);
        else
            confirmed = UxFileDialog(
                {true, shown.title, shown.extension, shown.defaultName, kDfSaveFlags, shown.filter}, chosen);
    }
    else if (UxUsingModeIsEclipse())
    {
        DfServiceCache& services = UnitServices(kDfFileDialogUnit);
        // The frontend gets the default name and start folder separately, unchanged.
        confirmed = services.Ensure() && services.Dialogs()->FileSaveDialog(
                                             services.Frontend(), request.title, request.defaultName,
                                             request.extension, startFolder, request.filter, chosen);
    }
    else if (UxUsingModeIsTesting())
        // A test run answers file dialogs as it answers the driver's dialogs: from its storage.
        confirmed = UxTestRunFileAnswer(true, chosen);
    // Cancelled or unanswered dialogs, and modes with none, leave path and the folder memory
    // unchanged.
    if (!confirmed)
        return false;
    RememberSaveFolder(request.title, startFolder, chosen);
    path = chosen;
    return true;
}

bool DfFileOpenDialog(const DfFileOpenRequest& request, std::string& path)
{
    std::string chosen;
    bool confirmed = false;
    // Opening uses the request's start path directly, requires the file to exist, and keeps no
    // folder memory.
    if (UxUsingModeIsVT())
        confirmed = UxFileDialog(
            {false, request.title, "", request.startPath, kDfOpenFileMustExist, request.filter}, chosen);
    else if (UxUsingModeIsEclipse())
    {
        DfServiceCache& services = UnitServices(kDfFileDialogUnit);
        confirmed = services.Ensure() && services.Dialogs()->FileOpenDialog(
                                             services.Frontend(), request.title, request.operation,
                                             request.flags, request.startPath, request.filter, chosen);
    }
    else if (UxUsingModeIsTesting())
        confirmed = UxTestRunFileAnswer(false, chosen);
    // path is written only on confirmation.
    if (!confirmed)
        return false;
    path = chosen;
    return true;
}
