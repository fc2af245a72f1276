// The facade's message boxes, named dialogs and file dialogs in each host mode, and the look-up of
// the host's services a front end apart from the host is reached through.
#include "mfc/CDialog.h"
#include "mfc/DfDialogs.h"
#include "mfc/DfHostServices.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "veskservices/VksDialogService.h"
#include "veskservices/VksFrontendService.h"
#include "veskservices/VksHostServices.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{

// Abort has no named constant here; the mapping below gives it the same result as OK.
constexpr int kIdAbort = 3;

// The host's two services behind a front end apart from it, registered for one test.
class FrontendServices
{
public:
    // The front end is registered before the dialog service and unregistered after it, so while
    // this object lives the dialog service is never there without its front end.
    FrontendServices()
    {
        VksRegisterService(&frontend);
        VksRegisterService(&dialogs);
    }
    ~FrontendServices()
    {
        VksUnregisterService(&dialogs);
        VksUnregisterService(&frontend);
    }
    // The registry holds the addresses of the two members, so the object is neither copied nor
    // assigned.
    FrontendServices(const FrontendServices&) = delete;
    FrontendServices& operator=(const FrontendServices&) = delete;

    VksFrontendService frontend;
    VksDialogService dialogs;
};

// A service of another class under the dialog service's id.
class ImpostorService : public DkService
{
public:
    // Claims the dialog service's id from another class, so a look-up that also checks the class
    // must miss it.
    const char* GetServiceTypeId() const override { return VksDialogService::kServiceId; }
    const char* GetProviderId() const override { return "impostor"; }
};

struct RemoteRecord
{
    std::string value;
};

// A dialog whose record travels to a front end as the tree key "value".
class RemoteRecordDialog : public CDialog
{
public:
    // The record pointer is ignored. Only the template name is passed to the base, and the tests
    // never show this dialog natively.
    explicit RemoteRecordDialog(RemoteRecord*) : CDialog("IDD_REMOTE_RECORD") {}
};

// Registered under "REMOTE_RECORD_DIALOG". Exchange writes the record into the tree before the
// front end is asked and reads it back afterwards; "(lost)" is what a tree without the key would
// leave.
class RemoteRecordRunner : public DfDialogHelper<RemoteRecordDialog, RemoteRecord>
{
public:
    RemoteRecordRunner() : DfDialogHelper("REMOTE_RECORD_DIALOG") {}

protected:
    // towardTree true fills the tree from the record; false rewrites the record from the tree.
    void Exchange(RemoteRecord& record, UxPropertyTree& tree, bool towardTree) override
    {
        if (towardTree)
            tree.Put("value", record.value);
        else
            record.value = tree.Get("value").value_or("(lost)");
    }
};

// A namespace-scope instance that lives for the whole run, under the name the tests invoke and
// look up.
RemoteRecordRunner remoteRecordRunner;

class FacadeTest : public ::testing::Test
{
protected:
    // Resets the process-wide state a test may change: batch mode, no save-dialog user and no
    // PROJ_DIR. That way each test starts from the same point.
    void TearDown() override
    {
        UxSetUsingMode(UxUsingMode::Batch);
        DfSetFileSaveUser({});
        UxIndexedArgVarExpander::Remove("Host", "PROJ_DIR");
    }
};

} // namespace

TEST(DfDialogs, NativeBoxesComposeTheirStyleAndMapTheirButtons)
{
    struct StyleCase
    {
        int icon;
        int kind;
        bool category;
        uint32_t style;
    };
    // Each row gives icon, kind, the category flag and the expected style. Icon 2 contributes 0x30
    // and kind 2 contributes 0x04 (seen in rows {2,1} and {1,2}), so {2,2,true} is 0x34 plus
    // 0x04000000. Out-of-range icon and kind add nothing.
    const StyleCase styles[] = {
        {0, 0, false, 0x40}, {1, 2, false, 0x24},   {2, 1, false, 0x31},      {3, 3, false, 0x13},
        {7, 9, false, 0x00}, {-1, -1, false, 0x00}, {7, 9, true, 0x04000000}, {2, 2, true, 0x04000034},
    };
    for (const StyleCase& row : styles)
        EXPECT_EQ(DfMsgBoxStyle(row.icon, row.kind, row.category), row.style) << row.icon << "/" << row.kind;

    // OK and Abort both give 0, Cancel 1, Yes 2 and No 3. A zero or negative id falls back to 0.
    const int buttons[][2] = {{IDOK, 0}, {kIdAbort, 0}, {IDCANCEL, 1}, {IDYES, 2},
                              {IDNO, 3}, {0, 0},        {-1, 0}};
    for (const auto& row : buttons)
        EXPECT_EQ(DfMapMsgBoxResult(row[0]), row[1]) << row[0];
}

TEST(DfDialogs, AServiceIsFoundOnlyUnderItsExactIdAndAsItsOwnClass)
{
    VksFrontendService frontend;
    ImpostorService impostor;
    // Registered directly from the stack, so both are unregistered at the end of the test.
    ASSERT_TRUE(VksRegisterService(&frontend));
    ASSERT_TRUE(VksRegisterService(&impostor));

    VksFrontendService* foundFrontend = nullptr;
    // Found by its exact id and handed back as the very object registered.
    EXPECT_TRUE(FindHostService(foundFrontend, "com.zel.vesk.frontend.service"));
    EXPECT_EQ(foundFrontend, &frontend);

    // A value no successful look-up would produce. It is only compared and never dereferenced,
    // which shows that a miss leaves the out-parameter alone.
    VksDialogService* const untouched = reinterpret_cast<VksDialogService*>(&frontend);
    struct Miss
    {
        const char* id;
        const char* why;
    };
    // The first id is the dialog service's own, held here by the impostor. The rest show
    // case-sensitive, whole-string matching and a null id.
    const Miss misses[] = {
        {"com.zel.ide.common.dialogservice", "the service under that id is of another class"},
        {"COM.ZEL.IDE.COMMON.DIALOGSERVICE", "ids are compared exactly"},
        {"com.zel.ide.common.dialog", "a prefix is not the id"},
        {nullptr, "no id"},
    };
    for (const Miss& miss : misses)
    {
        VksDialogService* found = untouched;
        EXPECT_FALSE(FindHostService(found, miss.id)) << miss.why;
        EXPECT_EQ(found, untouched) << miss.why;
    }

    VksUnregisterService(&impostor);
    VksUnregisterService(&frontend);
}

TEST(DfDialogs, TheHostRefusesASecondServiceUnderAnIdItKnows)
{
    VksDialogService first;
    VksDialogService second;
    // Registration is keyed by id. A second object under a known id, the same object again and
    // null are all refused.
    EXPECT_TRUE(VksRegisterService(&first));
    EXPECT_FALSE(VksRegisterService(&second));
    EXPECT_FALSE(VksRegisterService(&first));
    EXPECT_FALSE(VksRegisterService(nullptr));
    EXPECT_EQ(VksRegisteredServices(), std::vector<DkService*>{&first});
    EXPECT_TRUE(VksUnregisterService(&first));
    // An object that was never registered cannot be unregistered.
    EXPECT_FALSE(VksUnregisterService(&second));
    EXPECT_TRUE(VksRegisteredServices().empty());
}

TEST_F(FacadeTest, BehindAFrontEndBoxesAreTheFrontEndsFoundEvenWhenItRegistersLate)
{
    UxSetUsingMode(UxUsingMode::Eclipse);
    // The native boxes recorded so far; this count must not grow while a front end is in use.
    const size_t nativeBoxes = UxRecordedMessageBoxes().size();
    // The mode expects a front end, but none is registered, so nothing can be asked and the box
    // answers Cancel.
    EXPECT_EQ(DfMessageBox("early", "Caption", DfIconWarning, DfKindYesNo, nullptr), DfMsgResult::Cancel)
        << "no front end to ask yet";

    FrontendServices services;
    // Answers are consumed in queue order, one per box.
    services.dialogs.QueueMessageBoxAnswer(DfMsgResult::Yes);
    services.dialogs.QueueMessageBoxAnswer(DfMsgResult::No);
    EXPECT_EQ(DfMessageBox("Erase?", "Flash", DfIconQuestion, DfKindYesNo, nullptr), DfMsgResult::Yes);
    // Icon 7 and kind 9 are out of the native style mapping's range, yet they still reach the
    // front end unchanged.
    EXPECT_EQ(DfMessageBoxText("Really?", 7, 9, nullptr), DfMsgResult::No) << "the answer passes unchanged";

    const auto calls = services.dialogs.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, "OpenMsgBox");
    EXPECT_EQ(calls[0].frontend, &services.frontend);
    EXPECT_EQ(calls[0].name, "Erase?");
    EXPECT_EQ(calls[0].caption, std::optional<std::string>("Flash"));
    EXPECT_EQ(calls[0].first, DfIconQuestion);
    EXPECT_EQ(calls[0].second, DfKindYesNo);
    EXPECT_EQ(calls[1].caption, std::nullopt) << "the one-text form has no caption";
    EXPECT_EQ(calls[1].first, 7) << "icon and kind pass unchanged";
    EXPECT_EQ(UxRecordedMessageBoxes().size(), nativeBoxes) << "no native box behind a front end";
}

// The host debug protocol has no messages for the dialog service: its calls are answered in
// process, from its host's script, and each is recorded with what it asked.
TEST_F(FacadeTest, NamedDialogsBehindAFrontEndTravelAsATreeAndComeBackEvenWhenCancelled)
{
    UxSetUsingMode(UxUsingMode::Eclipse);
    RemoteRecord record{"before"};
    EXPECT_EQ(DfInvokeDialog("REMOTE_RECORD_DIALOG", &record), DfMsgResult::Cancel) << "no front end yet";

    FrontendServices services;
    // The first answer is a Cancel that still carries an edited tree; the second accepts.
    services.dialogs.QueueDialogAnswer({DfMsgResult::Cancel, {{"value", "edited, then cancelled"}}});
    services.dialogs.QueueDialogAnswer({DfMsgResult::Ok, {{"value", "accepted"}}});
    EXPECT_EQ(DfInvokeDialog("REMOTE_RECORD_DIALOG", &record), DfMsgResult::Cancel);
    EXPECT_EQ(record.value, "edited, then cancelled")
        << "the record is rewritten from the tree on Cancel too";
    EXPECT_EQ(DfInvokeDialog("REMOTE_RECORD_DIALOG", &record), DfMsgResult::Ok);
    EXPECT_EQ(record.value, "accepted");
    // With no answer left the call cancels, and the tree returns as it was sent, so Exchange
    // writes "accepted" back unchanged.
    EXPECT_EQ(DfInvokeDialog("REMOTE_RECORD_DIALOG", &record), DfMsgResult::Cancel)
        << "a script with no answer left cancels";
    EXPECT_EQ(record.value, "accepted") << "the tree came back as it went";

    const auto calls = services.dialogs.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
    {
        EXPECT_EQ(call.operation, "InvokeDialog");
        EXPECT_EQ(call.name, "REMOTE_RECORD_DIALOG");
    }
    // No helper is registered under this name, so the result is Cancel and no service call is
    // made.
    EXPECT_EQ(DfInvokeDialog("NO_SUCH_DIALOG", &record), DfMsgResult::Cancel);
    EXPECT_EQ(services.dialogs.Calls().size(), 3u) << "a dialog nobody registered asks nobody";
}

TEST_F(FacadeTest, SaveDialogsStartWhereTheLastOfTheirTitleEnded)
{
    UxSetUsingMode(UxUsingMode::IDE);
    // The project folder: a title with neither a memory nor a given folder starts here.
    UxIndexedArgVarExpander::Set("Host", "PROJ_DIR", "/proj");
    std::vector<std::string> startedIn;
    std::vector<std::string> initialFiles;
    std::vector<std::string> answers;
    // Answers the native save dialog. It records where each dialog started and its default name,
    // then takes the next queued answer, or cancels when none is left.
    DfSetFileSaveUser(
        [&](const DfFileSaveRequest& request, std::string& path)
        {
            startedIn.push_back(request.initialFolder);
            initialFiles.push_back(request.defaultName);
            if (answers.empty())
                return false;
            path = answers.front();
            answers.erase(answers.begin());
            return true;
        });
    // The table follows these rules. A dialog starts in the given folder, else in the title's
    // memory, else in the project folder. After a save, the memory takes the answer's folder,
    // unless that folder is the given one and a memory already exists. Cancelling changes nothing.
    // For example, A with "/given" answered "/given/w.log" keeps "/b".
    struct Save
    {
        std::string title;
        std::string folder; // the caller's initial folder
        std::string answer; // empty: cancelled
        std::string startsIn;
        std::string remembered; // for the title, afterwards
    };
    // Titles of this test only, so that the library's memory of other titles does not matter.
    const Save saves[] = {
        {"Facade Save A", "", "/a/x.log", "/proj", "/a"},
        {"Facade Save A", "", "/b/y.log", "/a", "/b"},
        {"Facade Save B", "", "", "/proj", ""},
        {"Facade Save B", "/given", "/given/z.log", "/given", "/given"},
        {"Facade Save A", "/given", "/given/w.log", "/given", "/b"},
        {"Facade Save A", "/given", "/given/v.log", "/given", "/b"},
        {"Facade Save B", "/given", "/elsewhere/u.log", "/given", "/elsewhere"},
        {"Facade Save B", "/elsewhere", "/elsewhere/t.log", "/elsewhere", "/elsewhere"},
        {"Facade Save A", "", "", "/b", "/b"},
    };
    // Rows run in order, so each title's memory carries from one row to the next.
    for (const Save& save : saves)
    {
        if (!save.answer.empty())
            answers.push_back(save.answer);
        // "untouched" shows that a cancelled dialog leaves the path as it was.
        std::string path = "untouched";
        const bool chosen =
            DfFileSaveDialog({save.title, "sub/trace.log", "log", save.folder, "Logs|*.log|"}, path);
        EXPECT_EQ(chosen, !save.answer.empty()) << save.title;
        EXPECT_EQ(path, chosen ? save.answer : "untouched");
        EXPECT_EQ(startedIn.back(), save.startsIn) << save.title << " " << save.answer;
        EXPECT_EQ(initialFiles.back(), save.startsIn + "/trace.log")
            << "the name's last component in that folder";
        EXPECT_EQ(DfSaveDirMemory(save.title), save.remembered) << save.title << " " << save.answer;
    }
}

TEST_F(FacadeTest, WithoutAProjectFolderASaveStartsNowhereInParticular)
{
    // PROJ_DIR is never set in this test, and TearDown removes it after the others.
    UxSetUsingMode(UxUsingMode::IDE);
    std::string startedIn = "not asked";
    DfSetFileSaveUser(
        [&](const DfFileSaveRequest& request, std::string&)
        {
            startedIn = request.initialFolder;
            return false;
        });
    std::string path;
    EXPECT_FALSE(DfFileSaveDialog({"Facade Save Without Project", "a.log", "log", "", "*.log|"}, path));
    EXPECT_EQ(startedIn, "") << "not in a folder named after the variable";
}

TEST_F(FacadeTest, FileDialogsBehindAFrontEndAreTheFrontEndsAndNothingOutsideAnyFrontEnd)
{
    // Set before batch mode to show that even with a project folder nothing is shown in batch
    // mode.
    UxIndexedArgVarExpander::Set("Host", "PROJ_DIR", "/proj");
    std::string path = "untouched";
    UxSetUsingMode(UxUsingMode::Batch);
    EXPECT_FALSE(DfFileSaveDialog({"Facade Remote Save", "a.log", "log", "", "*.log|"}, path));
    EXPECT_FALSE(DfFileOpenDialog({"Facade Open", 1, 2, "/start/a.log", "*.log|"}, path));
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(DfSaveDirMemory("Facade Remote Save"), "") << "nothing shown, nothing remembered";

    UxSetUsingMode(UxUsingMode::Eclipse);
    FrontendServices services;
    // Three answers for three calls: a save, an open cancelled by nullopt, then an open.
    services.dialogs.QueueFileAnswer(std::string("/remote/b.log"));
    services.dialogs.QueueFileAnswer(std::nullopt);
    services.dialogs.QueueFileAnswer(std::string("/remote/c.log"));
    EXPECT_TRUE(DfFileSaveDialog({"Facade Remote Save", "a.log", "log", "", "*.log|"}, path));
    EXPECT_EQ(path, "/remote/b.log");
    // The front end's answer updates the title's memory to its folder, just as a native save does.
    EXPECT_EQ(DfSaveDirMemory("Facade Remote Save"), "/remote");
    EXPECT_FALSE(DfFileOpenDialog({"Facade Open", 1, 2, "/start/a.log", "*.log|"}, path));
    EXPECT_EQ(path, "/remote/b.log") << "a cancelled dialog leaves the result";
    EXPECT_TRUE(DfFileOpenDialog({"Facade Open", 1, 2, "/start/a.log", "*.log|"}, path));
    EXPECT_EQ(path, "/remote/c.log");

    const auto calls = services.dialogs.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].operation, "FileSaveDialog");
    // Batch mode left no memory and no folder was given, so the dialog starts in the project
    // folder.
    EXPECT_EQ(calls[0].path, "/proj") << "the directory the dialog starts in";
    EXPECT_EQ(calls[0].fileName, "a.log");
    EXPECT_EQ(calls[0].extension, "log");
    EXPECT_EQ(calls[1].operation, "FileOpenDialog");
    EXPECT_EQ(calls[1].first, 1) << "the operation passes through";
    EXPECT_EQ(calls[1].second, 2) << "the flags pass through";
    EXPECT_EQ(calls[1].path, "/start/a.log");
    EXPECT_EQ(calls[1].filter, "*.log|");
}

// Save dialogs, their memory and the dialog look-ups are used from the host's threads at once.
TEST_F(FacadeTest, SaveMemoryAndDialogLookUpsServeSeveralThreadsAtOnce)
{
    UxSetUsingMode(UxUsingMode::Eclipse);
    FrontendServices services;
    constexpr int kRounds = 50;
    // 100 answers alternating between two folders, one for each of the 2 × 50 saves. Which thread
    // gets which folder is not fixed, so only non-empty memories are checked.
    for (int i = 0; i < 2 * kRounds; ++i)
        services.dialogs.QueueFileAnswer("/threads/" + std::to_string(i % 2) + "/f.log");
    // Each round saves, looks a dialog up by name and reads the memory, all shared state touched
    // from both threads at once.
    auto saver = [](const std::string& title)
    {
        for (int i = 0; i < kRounds; ++i)
        {
            std::string path;
            DfFileSaveDialog({title, "f.log", "log", "", "*.log|"}, path);
            DfFindDlgInvoker("REMOTE_RECORD_DIALOG");
            DfSaveDirMemory(title);
        }
    };
    std::thread first(saver, "Facade Thread 1");
    std::thread second(saver, "Facade Thread 2");
    first.join();
    second.join();
    EXPECT_FALSE(DfSaveDirMemory("Facade Thread 1").empty());
    EXPECT_FALSE(DfSaveDirMemory("Facade Thread 2").empty());
    // Every save reached the dialog service exactly once, with none lost or doubled.
    EXPECT_EQ(services.dialogs.Calls().size(), size_t{2 * kRounds});
}
