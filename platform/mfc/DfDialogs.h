#pragma once
// Named dialogs and message boxes as the driver reaches them: a dialog runner registers itself
// under a dialog name at static initialisation, and callers run it by that name on a data
// record without knowing how the host shows it. The host mode is asked at each call: the native
// IDE runs the dialog modally, an automated test run answers OK without showing anything, and
// in any other mode nothing is shown.
#include "mfc/AfxTypes.h"
#include "norfra/UxDontAskMgr.h"
#include "norfra/UxUsingMode.h"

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

// A message box with the framework's caption: in the native IDE the host's box, otherwise
// Cancel without showing anything.
int DfMessageBoxText(const char* text, int icon, int kind, const UxDontAskMgr::Category* category);
// The same with a caption of the caller's.
int DfMessageBox(const char* text, const char* caption, int icon, int kind,
                 const UxDontAskMgr::Category* category);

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
// The answer of the runner registered under the name, or 0 when there is none.
int DfInvokeDialog(const std::string& name, void* data);
// A test run's answer to a named dialog: OK, the record as it was handed in.
int DfInvokeTestDialog(const std::string& name);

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
        return 0;
    }

protected:
    virtual int RunNative(TData& record)
    {
        TDialog dialog(&record);
        return DfMapDialogResult(dialog.DoModal());
    }
    virtual int RunTesting(TData& record)
    {
        TestExchange(record, true);
        const int answer = DfInvokeTestDialog(name_);
        TestExchange(record, false);
        return answer;
    }
    // Fills the record from a test run's stored answers (towardTest false); nothing by default.
    virtual void TestExchange(TData&, bool) {}

private:
    std::string name_;
};

// Opens (shows) the list window whose factory is registered under the name; nothing happens
// when there is none.
void DfShowListWindow(const std::string& name);

// The file-save dialog: in the native IDE the file user the host installed picks a path (a
// file dialog has no person at it here either); in a test run the path is the run's answer in
// storage "Debug", section "VeskOpal", key "FileSaveDialog:Path"; false in any other mode,
// without a user or an answer, or when the user cancels.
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
