#include "norfra/UxHostDoor.h"

#include "norfra/UxCommandTarget.h"

#include "norfra/UxBackgroundWork.h"
#include "norfra/UxDockWindows.h"
#include "norfra/UxHostCommands.h"
#include "norfra/UxHostDialogUser.h"
#include "norfra/UxHostLogs.h"
#include "norfra/UxHostTexts.h"
#include "norfra/UxIdleChoreExecutor.h"
#include "norfra/UxIndexedArgVarExpander.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxMenuEntryText.h"
#include "norfra/UxMenuPartImpl.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxRecordingSourceDriver.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "norfra/UxUsingMode.h"
#include "win/WinMessageBox.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace
{

char* Copy(const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Nothing thrown inside the library may reach the host.
template <typename Body> auto Guarded(Body body, decltype(body()) failed) noexcept
{
    try
    {
        return body();
    }
    catch (...)
    {
        return failed;
    }
}

size_t PumpUiQueue()
{
    return Guarded([] { return UxPumpUiQueue(); }, size_t{0});
}

char* ListWindowNames()
{
    return Guarded(
        []
        {
            std::string names;
            for (const std::string& name : UxListModelFactoryNames())
            {
                names += name;
                if (const std::optional<int32_t> id = UxListWindowIdOf(name))
                    names += "\t" + std::to_string(*id);
                names += "\n";
            }
            return Copy(names);
        },
        static_cast<char*>(nullptr));
}

int32_t OpenListWindow(const char* name)
{
    return Guarded([name] { return name && UxOpenListWindow(name) ? 0 : -1; }, -1);
}

int32_t CloseListWindow(const char* name)
{
    return Guarded([name] { return name && UxCloseListWindow(name) ? 0 : -1; }, -1);
}

char* ListWindowText(const char* name)
{
    return Guarded(
        [name]
        {
            UxListWindow* window = name ? UxFindListWindow(name) : nullptr;
            return window ? Copy(window->Text()) : static_cast<char*>(nullptr);
        },
        static_cast<char*>(nullptr));
}

int32_t InvokeListWindowMenu(const char* name, const char* label)
{
    return Guarded(
        [name, label]
        {
            UxListWindow* window = name && label ? UxFindListWindow(name) : nullptr;
            if (!window)
                return -1;
            for (const auto& item : window->ContextMenu())
                if (UxU2M(item.text) == label)
                {
                    if (!item.enabled)
                        return -1;
                    window->InvokeMenu(item.id);
                    return 0;
                }
            return -1;
        },
        -1);
}

int32_t EditListWindowCell(const char* name, int64_t row, int32_t column, const char* text)
{
    return Guarded(
        [name, row, column, text]
        {
            UxListWindow* window = name && text ? UxFindListWindow(name) : nullptr;
            if (!window || row < 0 || row >= window->RowCount() || column < 0 ||
                static_cast<size_t>(column) >= window->Columns().size())
                return -1;
            return window->SetValue(row, column, UxM2U(text)) ? 0 : 1;
        },
        -1);
}

int32_t ClickListWindowRow(const char* name, int64_t row, int32_t column, int32_t twice)
{
    return Guarded(
        [name, row, column, twice]
        {
            UxListWindow* window = name ? UxFindListWindow(name) : nullptr;
            if (!window || row < 0 || row >= window->RowCount() || column < 0 ||
                static_cast<size_t>(column) >= window->Columns().size())
                return -1;
            window->Click(row, column);
            if (twice != 0)
                window->DoubleClick(row, column);
            return 0;
        },
        -1);
}

int32_t GetUsingMode()
{
    return static_cast<int32_t>(UxGetUsingMode());
}

void SetUsingMode(int32_t mode)
{
    UxSetUsingMode(static_cast<UxUsingMode>(mode));
}

void StoreSetting(const char* storage, const char* section, const char* key, const char* value)
{
    if (!storage || !section || !key || !value)
        return;
    Guarded(
        [&]
        {
            UxPersistentStorage::Open(storage).Store(section, key, std::string(value));
            return 0;
        },
        0);
}

void FreeText(char* text)
{
    std::free(text);
}

char* MenuText()
{
    return Guarded(
        []
        {
            std::string text;
            for (const UxMenuPartImpl* part : UxMenuPartImpl::All())
                text += part->Text();
            return Copy(text);
        },
        static_cast<char*>(nullptr));
}

int32_t OpenStorage(const char* storage, const char* text)
{
    if (!storage || !text)
        return -1;
    return Guarded([&] { return UxPersistentStorage::Open(storage).ReplaceFromText(text) ? 0 : -1; }, -1);
}

char* StorageText(const char* storage)
{
    return Guarded(
        [storage]
        {
            const UxPersistentStorage* open = storage ? UxPersistentStorage::GetStorage(storage) : nullptr;
            return open ? Copy(open->ToText()) : static_cast<char*>(nullptr);
        },
        static_cast<char*>(nullptr));
}

int32_t InvokeMenuCommand(uint32_t commandId)
{
    return Guarded(
        [commandId]
        {
            switch (UxMenuPartImpl::InvokeShown(commandId))
            {
            case UxMenuPartImpl::InvokeResult::Ran:
                return 0;
            case UxMenuPartImpl::InvokeResult::Disabled:
                return 1;
            case UxMenuPartImpl::InvokeResult::NotFound:
                break;
            }
            // A command no menu part of the library holds is one of the host's own menus (the
            // View menu's windows): the host routes it to the command targets, as it does any.
            for (const UxMenuPartImpl* part : UxMenuPartImpl::All())
                for (const UxMenuPartImpl::Item& item : part->Items())
                    if (item.commandId == commandId)
                        return -1;
            bool enabled = false;
            bool checked = false;
            if (!UxQueryCommand(commandId, enabled, checked))
                return -1;
            if (!enabled)
                return 1;
            return UxInvokeCommand(commandId) ? 0 : -1;
        },
        -1);
}

int32_t WaitForBackgroundWork(uint32_t limitMs)
{
    return Guarded([limitMs] { return UxWaitForBackgroundWork(limitMs) ? 0 : -1; }, -1);
}

char* LogsText()
{
    return Guarded([] { return Copy(UxHostLogsText()); }, static_cast<char*>(nullptr));
}

int32_t SetLogRecording(const char* name, int32_t on)
{
    return Guarded([name, on] { return name ? UxSetHostLogRecording(name, on != 0) : -1; }, -1);
}

int32_t RunHostCommand(const char* name, int32_t* answer)
{
    return Guarded(
        [name, answer]
        {
            int32_t result = 0;
            if (!name || !UxRunHostCommand(name, result))
                return -1;
            if (answer)
                *answer = result;
            return 0;
        },
        -1);
}

char* ListWindowMenuText(const char* name)
{
    return Guarded(
        [name]
        {
            UxListWindow* window = name ? UxFindListWindow(name) : nullptr;
            if (!window)
                return static_cast<char*>(nullptr);
            std::string text;
            for (const auto& item : window->ContextMenu())
            {
                const std::string label = UxU2M(item.text);
                if (label.empty())
                {
                    text += "-\n";
                    continue;
                }
                text += label + UxMenuEntryStateText(item.enabled, item.checked) + "\n";
            }
            return Copy(text);
        },
        static_cast<char*>(nullptr));
}

void SetArgumentVariable(const char* name, const char* value)
{
    if (!name || !value)
        return;
    Guarded(
        [name, value]
        {
            UxIndexedArgVarExpander::Set("Host", name, value);
            return 0;
        },
        0);
}

// Why a command failed without answering, as far as what it threw says.
std::string FailureOf(const std::exception_ptr& thrown)
{
    try
    {
        std::rethrow_exception(thrown);
    }
    catch (const std::bad_alloc&)
    {
        return "not enough memory";
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    catch (...)
    {
        return "an unknown failure";
    }
}

int32_t RunHostTextCommand(const char* name, const char* argument, int32_t* status, char** answer)
{
    // A command that failed without answering is not a command the library lacks: the host is
    // told why.
    std::exception_ptr thrown;
    const int32_t ran = Guarded(
        [name, argument, status, answer, &thrown]
        {
            try
            {
                std::string text;
                int32_t result = 0;
                if (!name || !UxRunHostTextCommand(name, argument ? argument : "", result, text))
                    return -1;
                if (status)
                    *status = result;
                if (answer)
                    *answer = Copy(text);
                return 0;
            }
            catch (...)
            {
                thrown = std::current_exception();
                return -2;
            }
        },
        -2);
    if (thrown && answer)
        *answer = Guarded([&thrown] { return Copy(FailureOf(thrown)); }, static_cast<char*>(nullptr));
    return ran;
}

char* HostText(const char* name)
{
    return Guarded(
        [name]
        {
            const std::optional<std::string> text = name ? UxHostText(name) : std::nullopt;
            return text ? Copy(*text) : static_cast<char*>(nullptr);
        },
        static_cast<char*>(nullptr));
}

int32_t OpenDockWindow(const char* name)
{
    return Guarded([name] { return name && UxDesktop::Instance().CreateWnd(name, true) ? 0 : -1; }, -1);
}

int32_t CloseDockWindow(const char* name)
{
    return Guarded([name] { return name && UxDesktop::Instance().CloseWnd(name) ? 0 : -1; }, -1);
}

int32_t SaveDockWindowImage(const char* name, const char* path, int32_t width, int32_t height, char** error)
{
    std::string reason;
    const int32_t result = Guarded(
        [&]
        {
            UxDockedWindow* window = name ? UxDesktop::Instance().FindWnd(name) : nullptr;
            if (!window)
                return -1;
            if (!path)
            {
                reason = "no file name";
                return -2;
            }
            return window->SaveImage(path, width, height, reason) ? 0 : -2;
        },
        -2);
    if (result == -2 && reason.empty())
        reason = "the window failed to draw";
    if (error)
        *error = result == -2 ? Copy(reason) : nullptr;
    return result;
}

char* DockWindowMenuText(const char* name)
{
    return Guarded(
        [name]
        {
            UxDockedWindow* window = name ? UxDesktop::Instance().FindWnd(name) : nullptr;
            return window ? Copy(window->ContextMenuText()) : static_cast<char*>(nullptr);
        },
        static_cast<char*>(nullptr));
}

int32_t InvokeDockWindowMenu(const char* name, int32_t id)
{
    return Guarded(
        [name, id]
        {
            UxDockedWindow* window = name ? UxDesktop::Instance().FindWnd(name) : nullptr;
            return window ? window->InvokeContextMenu(id) : -1;
        },
        -1);
}

int32_t SelectDockWindowSpan(const char* name, uint64_t first, uint64_t last, char** answer)
{
    std::string text;
    const int32_t result = Guarded(
        [&]
        {
            UxDockedWindow* window = name ? UxDesktop::Instance().FindWnd(name) : nullptr;
            return window ? window->SelectTimeSpan(first, last, text) : -1;
        },
        -1);
    if (answer)
        *answer = result >= 0 ? Copy(text) : nullptr;
    return result;
}

int32_t DoubleClickDockWindow(const char* name, const char* stripe, int32_t row, uint64_t time,
                              int32_t fromFirst, char** answer)
{
    std::string text;
    const int32_t result = Guarded(
        [&]
        {
            UxDockedWindow* window = name && stripe ? UxDesktop::Instance().FindWnd(name) : nullptr;
            return window ? window->DoubleClickAt(stripe, row, time, fromFirst != 0, text) : -1;
        },
        -1);
    if (answer)
        *answer = result >= 0 ? Copy(text) : nullptr;
    return result;
}

int32_t ShowListWindow(const char* name)
{
    return Guarded(
        [name]
        {
            if (!name || (!UxFindListModelFactory(name) && !UxPersistentDockWndFactory::Find(name)))
                return -1;
            // The caller does not wait for the window: it is made on the next idle turn.
            Ux::AsyncWorker::IdleChoreExecutor::InstancePtr()->Submit(
                [window = std::string(name)] { UxShowListWindowAsTheLibraryDoes(window); }, nullptr);
            return 0;
        },
        -1);
}

void SetMessageBoxUser(int32_t (*user)(void* context, const char* text, const char* caption, uint32_t style),
                       void* context)
{
    Guarded(
        [&]
        {
            if (!user)
            {
                UxSetMessageBoxUser(nullptr);
                WinSetMessageBoxUser(nullptr);
            }
            else
            {
                UxSetMessageBoxUser(
                    [user, context](const UxMessageBoxRecord& box)
                    {
                        return static_cast<int>(user(context, box.text.c_str(),
                                                     box.caption ? box.caption->c_str() : nullptr,
                                                     box.style));
                    });
                // The library's own boxes, shown on the desktop and not through the framework,
                // reach the same person.
                WinSetMessageBoxUser(
                    [user, context](const WinMessageBoxRecord& box) {
                        return static_cast<int>(
                            user(context, box.text.c_str(), box.caption.c_str(), box.style));
                    });
            }
            return 0;
        },
        0);
}

void SetDialogUser(int32_t (*user)(void* context, const char* dialog, int32_t ended, char* script,
                                   uint32_t capacity),
                   void* context)
{
    Guarded(
        [&]
        {
            if (!user)
            {
                UxSetHostDialogUser({});
                return 0;
            }
            UxHostDialogUser person;
            person.next = [user, context](const std::string& dialog, std::string& script)
            {
                constexpr uint32_t kScriptCapacity = 16384;
                std::string buffer(kScriptCapacity, '\0');
                if (user(context, dialog.c_str(), 0, buffer.data(), kScriptCapacity) == 0)
                    return false;
                buffer[kScriptCapacity - 1] = '\0';
                script = buffer.c_str();
                return true;
            };
            person.ended = [user, context](const std::string& dialog, int result, const std::string& problem)
            {
                std::string reason = problem;
                user(context, dialog.c_str(), 1, problem.empty() ? nullptr : reason.data(),
                     static_cast<uint32_t>(result));
            };
            UxSetHostDialogUser(std::move(person));
            return 0;
        },
        0);
}

int32_t SetHostQuery(const char* name, int32_t (*asked)(void* context), void* context)
{
    return Guarded(
        [name, asked, context]
        {
            UxHostQuery query;
            if (asked)
                query = [asked, context] { return asked(context) != 0; };
            return name && UxSetHostQuery(name, std::move(query)) ? 0 : -1;
        },
        -1);
}

constexpr UxHostDoor kDoor = {sizeof(UxHostDoor),
                              PumpUiQueue,
                              ListWindowNames,
                              OpenListWindow,
                              CloseListWindow,
                              ListWindowText,
                              InvokeListWindowMenu,
                              GetUsingMode,
                              SetUsingMode,
                              StoreSetting,
                              FreeText,
                              MenuText,
                              InvokeMenuCommand,
                              OpenStorage,
                              StorageText,
                              WaitForBackgroundWork,
                              LogsText,
                              SetLogRecording,
                              RunHostCommand,
                              ListWindowMenuText,
                              SetArgumentVariable,
                              HostText,
                              OpenDockWindow,
                              CloseDockWindow,
                              SaveDockWindowImage,
                              DockWindowMenuText,
                              InvokeDockWindowMenu,
                              SelectDockWindowSpan,
                              ShowListWindow,
                              SetMessageBoxUser,
                              RunHostTextCommand,
                              SetDialogUser,
                              EditListWindowCell,
                              SetHostQuery,
                              ClickListWindowRow,
                              DoubleClickDockWindow};

} // namespace

const UxHostDoor* UxGetHostDoor()
{
    // The host that opens the door drives the framework's source editor through it.
    UxOfferHostSourceDriver();
    return &kDoor;
}
