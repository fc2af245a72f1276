#pragma once
// Named dialogs, message boxes and file dialogs as the driver reaches them, whichever front end
// the host runs: a dialog runner registers itself under a dialog name at static initialisation,
// and callers run it by that name on a data record without knowing how the host shows it. The
// host mode is asked at each call: the native IDE runs the dialog modally and shows the host's
// boxes; a front end apart from the host is reached through the host's dialog service; an
// automated test run answers named dialogs and file dialogs from its stored answers. In any other
// mode nothing is shown and every question counts as cancelled.
//
// The list-window half of the facade is DfListWindows.h.
#include "mfc/AfxTypes.h"
#include "mfc/DfListWindows.h"
#include "norfra/UxDontAskMgr.h"
#include "norfra/UxPropertyTree.h"
#include "norfra/UxUsingMode.h"

#include <cstdint>
#include <functional>
#include <string>

// Answer codes of message boxes and named dialogs.
namespace DfMsgResult
{
constexpr int Ok = 0;
constexpr int Cancel = 1;
constexpr int Yes = 2;
constexpr int No = 3;
} // namespace DfMsgResult

enum DfMsgIcon : int
{
    DfIconInformation = 0,
    DfIconQuestion = 1,
    DfIconWarning = 2,
    DfIconError = 3,
};

enum DfMsgKind : int
{
    DfKindOk = 0,
    DfKindOkCancel = 1,
    DfKindYesNo = 2,
    DfKindYesNoCancel = 3,
};

// IDOK 0, IDCANCEL 1, IDYES 2, IDNO 3; any other value unchanged.
int DfMapDialogResult(int dialogResult);
// The native style word of a box: the icon's bits (none for an icon outside 0-3), the kind's
// buttons (OK only for a kind outside 0-3) and, with a category, the don't-ask flag.
uint32_t DfMsgBoxStyle(int icon, int kind, bool withCategory);
// A native box's button: IDCANCEL 1, IDYES 2, IDNO 3, every other (IDOK, IDABORT, ...) 0.
int DfMapMsgBoxResult(int button);

// A message box with the framework's caption: in the native IDE the host's box, behind a front end
// the front end's (Cancel while the host has no dialog service), otherwise Cancel without showing
// anything.
int DfMessageBoxText(const char* text, int icon, int kind, const UxDontAskMgr::Category* category);
// The same with a caption of the caller's.
int DfMessageBox(const char* text, const char* caption, int icon, int kind,
                 const UxDontAskMgr::Category* category);

// Looks up the host's front-end connection and dialog service for the named dialogs, unless both
// were found before; true when both are known.
bool DfEnsureDialogServices();

// A named dialog runner; its constructor enters it into the registry under the name (a second
// runner under the same name replaces the first). Runners live as long as the library.
class DfDlgInvoker
{
public:
    explicit DfDlgInvoker(const char* name);
    DfDlgInvoker(const DfDlgInvoker&) = delete;
    DfDlgInvoker& operator=(const DfDlgInvoker&) = delete;

    virtual int Invoke(void* data) = 0;

protected:
    ~DfDlgInvoker() = default;
};

DfDlgInvoker* DfFindDlgInvoker(const std::string& name);
// The answer of the runner registered under the name; Cancel when there is none, since nobody
// accepted anything.
int DfInvokeDialog(const std::string& name, void* data);
// A test run's answer to a named dialog: OK; the runner then fills the record from the run's
// stored answers.
int DfInvokeTestDialog(const std::string& name);
// A dialog a front end apart from the host shows: the front end edits the tree in place and
// answers; Cancel, the tree untouched, while the host has no dialog service.
int DfInvokeRemoteDialog(const std::string& name, UxPropertyTree& tree);

// Runs the dialog class TDialog, constructed on a TData record, under a dialog name.
template <class TDialog, class TData> class DfDialogHelper : public DfDlgInvoker
{
public:
    explicit DfDialogHelper(const char* name) : DfDlgInvoker(name), name_(name) {}
    virtual ~DfDialogHelper() = default;

    int Invoke(void* data) override
    {
        TData& record = *static_cast<TData*>(data);
        if (UxUsingModeIsVT())
            return RunNative(record);
        if (UxUsingModeIsTesting())
            return RunTesting(record);
        if (UxUsingModeIsEclipse())
            return RunRemote(record);
        // Nobody to show the dialog to: nothing was accepted.
        return DfMsgResult::Cancel;
    }

protected:
    virtual int RunNative(TData& record)
    {
        TDialog dialog(&record);
        return DfMapDialogResult(dialog.DoModal());
    }
    virtual int RunRemote(TData& record)
    {
        UxPropertyTree tree;
        DataToTree(record, tree);
        const int answer = DfInvokeRemoteDialog(name_, tree);
        // The front end may have edited the tree before it was cancelled; the caller applies the
        // record only on OK.
        TreeToData(record, tree);
        return answer;
    }
    virtual int RunTesting(TData& record)
    {
        TestExchange(record, true);
        const int answer = DfInvokeTestDialog(name_);
        TestExchange(record, false);
        return answer;
    }
    virtual void DataToTree(TData& record, UxPropertyTree& tree) { Exchange(record, tree, true); }
    virtual void TreeToData(TData& record, UxPropertyTree& tree) { Exchange(record, tree, false); }
    // Moves the record into the tree (towardTree) or back, for a front end apart from the host;
    // nothing by default.
    virtual void Exchange(TData&, UxPropertyTree&, bool /*towardTree*/) {}
    // Fills the record from a test run's stored answers (towardTest false); nothing by default.
    virtual void TestExchange(TData&, bool) {}

private:
    std::string name_;
};

// The file-save dialog: in the native IDE the file user the host installed picks a path (a file
// dialog has no person at it here either; it is handed the folder the dialog starts in and the
// last component of the default name), else the framework's dialog; behind a front end the
// front end's dialog; in a test run the path is the run's answer in storage "Debug", section
// "VeskOpal", key "FileSaveDialog:Path"; false in any other mode, without a user or an answer, or
// when the user cancels.
//
// Without an initial folder the dialog starts in the folder last chosen in a dialog of the same
// title, else in the expanded "$PROJ_DIR$" (nowhere in particular when the host has none). On OK the folder
// of the chosen path is remembered for the title when the title had none or the user left the folder the
// dialog started in.
struct DfFileSaveRequest
{
    std::string title;
    std::string defaultName;
    std::string extension;
    std::string initialFolder;
    std::string filter;
};
using DfFileSaveUser = std::function<bool(const DfFileSaveRequest& request, std::string& path)>;
void DfSetFileSaveUser(DfFileSaveUser user);
bool DfFileSaveDialog(const DfFileSaveRequest& request, std::string& path);
// The folder remembered for save dialogs of that title; empty when none is.
std::string DfSaveDirMemory(const std::string& title);

// The file-open dialog: in the native IDE the framework's dialog, starting at `startPath`, for a
// file that must exist; behind a front end the front end's, with the operation and flags passed
// through; in a test run the run's answer under "FileOpenDialog:Path"; false in any other mode or
// when cancelled, `path` then untouched.
struct DfFileOpenRequest
{
    std::string title;
    int operation = 0;
    int flags = 0;
    std::string startPath;
    std::string filter;
};
bool DfFileOpenDialog(const DfFileOpenRequest& request, std::string& path);
