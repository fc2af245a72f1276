#pragma once
// The link between the analysis windows and the host's text editor and disassembly window.
// From the editor: every editor window's context menu offers to find the selected source line
// in the trace, and opening that menu computes the line's code locations (the trace source
// selection). To the editor: show a code location's source with a marker, move the disassembly
// window to it, and take both marks away again. The editor operations work in the native IDE
// only; elsewhere they do nothing and answer false.
#include "abi/DkLocation.h"
#include "kernelapi/DkSourcePosition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UxEditorView;

// The code locations of the source line selected when an editor context menu last opened.
std::vector<DkLocation>& TraceSourceSelection();

namespace DbuEditorInterface
{

// An entry a view adds to its window's context menu. Kinds: 0 command, 1 separator, 2 sub-menu,
// 3 end of sub-menu.
struct MenuEntry
{
    uint32_t kind = 0;
    uint32_t commandId = 0;
    std::string text;
};

// The library's part of one editor window, attached to it for its life.
class View
{
public:
    explicit View(UxEditorView* window);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    UxEditorView* Window() const;
    virtual void GetContextMenuEntries(std::vector<MenuEntry>& entries) = 0;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The library's part of the editor: makes a view of class V for every editor window.
class EditorBase
{
public:
    virtual ~EditorBase();
    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    size_t ViewCount() const;

protected:
    EditorBase();
    // Registers with the editor and adopts the windows already open.
    void Start();

private:
    virtual std::unique_ptr<View> MakeView(UxEditorView* window) = 0;
    class Impl;
    std::unique_ptr<Impl> impl_;
};

template <class V> class Editor final : public EditorBase
{
public:
    Editor() { Start(); }

private:
    std::unique_ptr<View> MakeView(UxEditorView* window) override { return std::make_unique<V>(window); }
};

// Shows the source of a code location in the editor with a marker; false (and the marker
// cleared) when the location has no source.
bool GotoSource(const DkLocation& location);
bool ShowSourcePosition(const DkSourcePosition& position);
void ClearEditorMarker();
// Moves the disassembly window to a location, marked as having no source when `noSource`.
void NavigateDisassembly(const DkLocation& location, bool noSource);
void UnshowDisassemblyNavigation();

} // namespace DbuEditorInterface

// The trace's editor link: creates the plug-in (registering it with the editor in the native
// IDE), and removes it with every view and releases the editor at the end.
void InstallTraceEditorLink();
void RemoveTraceEditorLink();
// Whether the plug-in is installed, and its views (for tests and diagnostics).
DbuEditorInterface::EditorBase* TraceEditorLink();
