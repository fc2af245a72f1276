#pragma once
// The host IDE's text editor as the framework hands it to a library: components looked up by
// name and asked for interfaces by id, the editor with its windows, the plug-ins a library
// registers with the editor and with each editor window, and the editor's position history.
// Interfaces follow the framework's reference rules: AddRef and Release on every object, a
// query answers the object itself or null.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class UxInterfaceId
{
    Unknown,
    TextEditor,
    EditorView,
    TextEditorPlugIn,
    EditorViewPlugIn,
    SourceDriver,
    BreakpointMarkEnumerator,
    BreakpointMark,
};

class UxUnknown
{
public:
    virtual void* QueryInterface(UxInterfaceId id) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~UxUnknown() = default;
};

// The kinds of an editor context-menu entry.
enum : uint32_t
{
    kUxEditorMenuCommand = 0,
    kUxEditorMenuSeparator = 1,
    kUxEditorMenuSubMenu = 2,
    kUxEditorMenuEndSubMenu = 4,
};

struct UxEditorMenuRecord
{
    uint32_t kind = 0;
    uint32_t commandId = 0;
    char text[256] = {};
};

// What a library adds to one editor window.
class UxEditorViewPlugIn : public UxUnknown
{
public:
    // The entries the library adds to the window's context menu; `count` is set to the number
    // of records filled (at most `capacity`).
    virtual void GetContextMenuEntries(int32_t hostArgument1, int32_t hostArgument2, uint16_t& count,
                                       UxEditorMenuRecord* records, uint16_t capacity) = 0;

protected:
    ~UxEditorViewPlugIn() = default;
};

// What a library adds to the editor: it is told of every window opened and closed.
class UxTextEditorPlugIn : public UxUnknown
{
public:
    virtual void WindowOpened(UxUnknown* window) = 0;
    virtual void WindowClosed(UxUnknown* window) = 0;

protected:
    ~UxTextEditorPlugIn() = default;
};

struct UxEditorPosition
{
    uint32_t line = 0;
    uint32_t column = 0;
};

// One editor window.
class UxEditorView : public UxUnknown
{
public:
    // The file shown, cut to `capacity` bytes with its terminator; false when none.
    virtual bool GetFileName(char* buffer, uint32_t capacity) = 0;
    // The selection's start; false when the window has none.
    virtual bool GetSelection(UxEditorPosition& start) = 0;
    // Sets the window's position marker, or removes it (no position).
    virtual void SetPositionMarker(const std::optional<UxEditorPosition>& position) = 0;
    // Scrolls the window to show its marker.
    virtual void ShowPositionMarker() = 0;
    virtual void AttachPlugIn(UxEditorViewPlugIn* plugIn) = 0;
    virtual void DetachPlugIn(UxEditorViewPlugIn* plugIn) = 0;

protected:
    ~UxEditorView() = default;
};

// Window enumeration codes.
enum : uint32_t
{
    kUxEditorFirstWindow = 0,
    kUxEditorNextWindow = 4,
};

class UxTextEditor : public UxUnknown
{
public:
    virtual void RegisterPlugIn(UxTextEditorPlugIn* plugIn) = 0;
    virtual void UnregisterPlugIn(UxTextEditorPlugIn* plugIn) = 0;
    // The first window (code 0) or the one after `previous` (code 4); null when there is none.
    // The caller releases the answer.
    virtual UxUnknown* EnumerateWindows(uint32_t code, UxUnknown* previous) = 0;
    // Opens a file in a window; 0 and the window's document (which the caller releases), or a
    // non-zero status.
    virtual int32_t Open(const std::string& file, int32_t mode, UxUnknown** document) = 0;

protected:
    ~UxTextEditor() = default;
};

// Host components by name. A lookup answers an added reference the caller releases.
void UxRegisterComponent(const std::string& name, UxUnknown* component);
void UxUnregisterComponent(const std::string& name);
UxUnknown* UxLookupComponent(const std::string& name);

// The editor's navigation history: one history per name.
class UxPositionHistory
{
public:
    // Records the editor's current position as a step back.
    void RecordCurrentPosition();
    int32_t Recorded() const;

private:
    int32_t recorded_ = 0;
};

class UxPositionHistoryDB
{
public:
    static UxPositionHistoryDB& Instance();
    UxPositionHistory& GetHistory(const std::string& name);
    std::vector<std::string> Names() const;

private:
    std::map<std::string, UxPositionHistory> histories_;
};
