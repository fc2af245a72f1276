#pragma once
// The framework's entry points for the host program. The framework is built into each driver
// library, so the host reaches the library's own copy (its user-interface queue, its list
// windows, its storage and mode) through this one exported table, looked up by name.
#include <cstddef>
#include <cstdint>

extern "C"
{
    struct UxHostDoor
    {
        uint32_t size; // of this record, for later growth
        // Runs the chores of the library's user-interface queue; answers how many ran.
        size_t (*PumpUiQueue)();
        // The names of the registered list-window factories, one per line, each followed by a tab
        // and its window id where its type has a window description; free with FreeText.
        char* (*ListWindowNames)();
        // 0 when the window is open (now or before), -1 when no factory of that name can make it.
        int32_t (*OpenListWindow)(const char* name);
        int32_t (*CloseListWindow)(const char* name);
        // The open window as text (UxListWindow::Text), or null when it is not open.
        char* (*ListWindowText)(const char* name);
        // Runs the context-menu command with that label; -1 when the window is not open, has
        // no such entry or the entry is disabled.
        int32_t (*InvokeListWindowMenu)(const char* name, const char* label);
        // The mode of use (UxUsingMode as a number) and a value in a storage the host holds.
        int32_t (*GetUsingMode)();
        void (*SetUsingMode)(int32_t mode);
        void (*StoreSetting)(const char* storage, const char* section, const char* key, const char* value);
        void (*FreeText)(char* text);
        // The menu parts, each as UxMenuPartImpl::Text, shown or hidden; free with FreeText.
        char* (*MenuText)();
        // Runs the command of an item of a shown menu part: 0 when it ran, 1 when the item is
        // disabled, -1 when no shown menu part holds it or nothing handled it.
        int32_t (*InvokeMenuCommand)(uint32_t commandId);
        // A project's settings from one session to the next: the host opens the storage with
        // the settings it kept (0; -1 when the text is not a storage's) and takes them back at
        // the session's end (null when the storage is not open).
        int32_t (*OpenStorage)(const char* storage, const char* text);
        char* (*StorageText)(const char* storage);
        // Waits, running the library's user-interface queue, until the work the library does in
        // the background for its windows is done: 0 when it is, -1 when it is still under way
        // after `limitMs`.
        int32_t (*WaitForBackgroundWork)(uint32_t limitMs);
        // The library's logs, one line each: name, "on" or "off", retained entries, separated by
        // tabs (UxHostLogsText); free with FreeText.
        char* (*LogsText)();
        // Switches a log's recording by its name (UxSetHostLogRecording): 0 done, 1 refused,
        // -1 no such log.
        int32_t (*SetLogRecording)(const char* name, int32_t on);
        // Runs a command the library offers its host by name (UxHostCommands.h): 0 with the
        // command's answer in `answer`, -1 when the library offers none of that name.
        int32_t (*RunHostCommand)(const char* name, int32_t* answer);
        // The context menu of an open window, one entry a line: the label, then "(disabled)"
        // and "(checked)" where they hold; submenus and separators as the model gives them.
        // Null when the window is not open; free with FreeText.
        char* (*ListWindowMenuText)(const char* name);
        // Sets one of the host's argument variables ("$NAME$"), as a project defines it.
        void (*SetArgumentVariable)(const char* name, const char* value);
        // A text the library publishes for its host by name ("driver options": its command-line
        // options described); null when it publishes none of that name; free with FreeText.
        char* (*HostText)(const char* name);
        // The library's docking windows by their factory's name (UxDesktop): open (0 when it is
        // open, now or before; -1 when no factory of that name can make it) and close (-1 when
        // it was not open).
        int32_t (*OpenDockWindow)(const char* name);
        int32_t (*CloseDockWindow)(const char* name);
        // Sizes the open window's client area and writes what it shows as a PNG file: 0 when
        // written, -1 when the window is not open, -2 when it cannot be drawn or written, with
        // the reason in `error` (free with FreeText) when given.
        int32_t (*SaveDockWindowImage)(const char* name, const char* path, int32_t width, int32_t height,
                                       char** error);
        // The open window's context menu as a right click at its default point would show it
        // (UxDockedWindow::ContextMenuText); null when the window is not open; free with FreeText.
        char* (*DockWindowMenuText)(const char* name);
        // Chooses an entry of that menu by its command id: 0 when it ran, 1 when the menu has no
        // such enabled entry, -1 when the window is not open or has no context menu.
        int32_t (*InvokeDockWindowMenu)(const char* name, int32_t id);
        // Selects the span between two times in nanoseconds on the open window: 0 when selected,
        // 1 when refused, -1 when the window is not open or shows no time; `answer`, when given,
        // receives what was selected or why not (free with FreeText), or null.
        int32_t (*SelectDockWindowSpan)(const char* name, uint64_t first, uint64_t last, char** answer);
        // Asks for a list (or docking) window as the library's own code does: the library's way of
        // showing a window (UxSetListWindowShower) runs on the next turn of the user-interface
        // queue. 0 when asked, -1 when no factory of that name is registered.
        int32_t (*ShowListWindow)(const char* name);
        // The person at the library's message boxes (UxSetMessageBoxUser): shown each box's text,
        // caption (null for the framework's own) and style word, it answers with the button id
        // (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7). Null takes it away.
        void (*SetMessageBoxUser)(int32_t (*user)(void* context, const char* text, const char* caption,
                                                  uint32_t style),
                                  void* context);
        // Runs a command the library offers its host by name that takes a text and answers one
        // (UxRunHostTextCommand): 0 with the command's status in `status` and its answer in
        // `answer` (free with FreeText), -1 when the library offers none of that name, -2 when
        // the command failed without answering, with why in `answer` (free with FreeText).
        int32_t (*RunHostTextCommand)(const char* name, const char* argument, int32_t* status, char** answer);
        // The person at the library's modal dialogs (UxSetHostDialogUser). Asked once per modal
        // dialog with its template name and `ended` 0 for what to do in it, written into `script`
        // (at most `capacity` bytes with the ending zero; one action a line: "CONTROL=VALUE", then
        // "ok" or "cancel"), it answers 1, or 0 when it has nothing for the dialog (which is then
        // cancelled). Once the dialog has closed it is told again, with `ended` 1, the dialog's result
        // in `capacity` (IDOK 1, IDCANCEL 2) and in `script` why the script could not be carried out
        // to its end, or null. Null takes it away.
        void (*SetDialogUser)(int32_t (*user)(void* context, const char* dialog, int32_t ended, char* script,
                                              uint32_t capacity),
                              void* context);
        // Types a text into a cell of an open window, as a user edits it in place (the model's
        // SetValue): 0 when the model took it, 1 when it refused it, -1 when the window is not
        // open or the row or column does not exist.
        int32_t (*EditListWindowCell)(const char* name, int64_t row, int32_t column, const char* text);
        // Answers a question the library asks its host by name (UxSetHostQuery; "flash.abort":
        // abort the flash loader that runs?): the library calls `asked` with `context`, on any of
        // its threads, and takes nonzero as yes. 0 when given, -1 when the library asks no question
        // of that name. Null takes the answerer away; give null before `context` goes.
        int32_t (*SetHostQuery)(const char* name, int32_t (*asked)(void* context), void* context);
        // Clicks a row of an open window as a user does, which selects it (the model's Click),
        // and with `twice` nonzero then double-clicks it (DoubleClick): 0 when done, -1 when the
        // window is not open or the row or column does not exist.
        int32_t (*ClickListWindowRow)(const char* name, int64_t row, int32_t column, int32_t twice);
        // Double-clicks the open window's stripe whose key is `stripe`, in its row `row`, at the
        // time in nanoseconds (with `fromFirst` nonzero counted from the first time of the data
        // the window shows): 0 when done, 1 when refused, -1 when the window is not open or shows
        // no time; `answer`, when given, receives where the window's cursor is then or why not
        // (free with FreeText), or null.
        int32_t (*DoubleClickDockWindow)(const char* name, const char* stripe, int32_t row, uint64_t time,
                                         int32_t fromFirst, char** answer);
    };

    __attribute__((visibility("default"))) const UxHostDoor* UxGetHostDoor();
}
