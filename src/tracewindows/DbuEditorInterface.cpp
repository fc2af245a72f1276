/*
 * Connects the analysis windows to the host's text editor through two plug-ins. EditorBase::Impl
 * is registered with the editor, makes a View through MakeView for each editor window that opens,
 * and destroys that View when the window closes. Each View attaches its own Impl to its window to
 * answer context-menu requests. TraceEditorView fills that menu and records the selected line's
 * code locations in TraceSourceSelection. The editor is looked up lazily and kept until
 * RemoveTraceEditorLink releases it after the link and its views are gone.
 */
#include "tracewindows/DbuEditorInterface.h"

#include "kernelapi/DkStatement.h"
#include "norfra/UxExpandSingleArgVars.h"
#include "norfra/UxTextEditor.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"
#include "trace/DbuTraceDataProvider2.h"
#include "trace/DbuTraceProviderRegistry.h"
#include "tracewindows/DbuTraceWindowTexts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Or'ed into the column that ShowSourcePosition passes to SetPositionMarker.
constexpr uint32_t kMarkerColumnFlag = 0x10000000;
// Size of the buffer that GetContextMenuEntries passes to the window's GetFileName.
constexpr uint32_t kFileNameCapacity = 520;

// The editor, looked up on first use after the link is installed; null when the host has no
// editor or it does not answer the interface.
struct EditorHandle
{
    bool lookedUp = false;
    UxTextEditor* editor = nullptr;
};

// Created on the first call; ReleaseTextEditor resets it, so the next TextEditor call looks the
// editor up again.
EditorHandle& TheEditor()
{
    static EditorHandle handle;
    return handle;
}

// Looks up only while lookedUp is clear, so a failed lookup is remembered too and later calls
// return null without asking the host. The component's reference is released right after
// QueryInterface, and the interface pointer is kept until ReleaseTextEditor releases it.
UxTextEditor* TextEditor()
{
    EditorHandle& handle = TheEditor();
    if (!handle.lookedUp)
    {
        handle.lookedUp = true;
        if (UxUnknown* component = UxLookupComponent("TextEditor"))
        {
            handle.editor = static_cast<UxTextEditor*>(component->QueryInterface(UxInterfaceId::TextEditor));
            component->Release();
        }
    }
    return handle.editor;
}

// Resetting to a default handle clears lookedUp as well, so a later TextEditor call looks up again
// instead of returning the released pointer.
void ReleaseTextEditor()
{
    EditorHandle& handle = TheEditor();
    if (handle.editor)
        handle.editor->Release();
    handle = EditorHandle{};
}

// Null for a null object, and for one that does not answer the editor-view interface.
UxEditorView* AsView(UxUnknown* object)
{
    return object ? static_cast<UxEditorView*>(object->QueryInterface(UxInterfaceId::EditorView)) : nullptr;
}

// Maps MenuEntry kinds to the host's record kinds; any kind without a case becomes a command, e.g.
// kind 7 yields kUxEditorMenuCommand.
uint32_t HostMenuKind(uint32_t kind)
{
    switch (kind)
    {
    case 1:
        return kUxEditorMenuSeparator;
    case 2:
        return kUxEditorMenuSubMenu;
    case 3:
        return kUxEditorMenuEndSubMenu;
    default:
        return kUxEditorMenuCommand;
    }
}

// Loaded once on first use and kept for the session.
const std::string& FindInTraceLabel()
{
    static const std::string label = LoadStr(TraceWindowText::kFindSourceInTrace);
    return label;
}

// The context menu of an editor window: find the selected source line in the trace.
class TraceEditorView final : public DbuEditorInterface::View
{
public:
    using View::View;

    // Without a current trace provider nothing is added and the previous selection stays.
    // Otherwise the selection is cleared first, so an empty trace or a line without statements
    // leaves it empty. The separator and the command are added only when the trace is ready, but
    // the selection is computed either way.
    void GetContextMenuEntries(std::vector<DbuEditorInterface::MenuEntry>& entries) override
    {
        DbuTraceDataProvider2* provider = GetCurrentTraceProvider(false);
        if (!provider)
            return;
        std::vector<DkLocation>& selection = TraceSourceSelection();
        selection.clear();
        if (IsTraceReady())
        {
            entries.push_back({1, 0, {}});
            entries.push_back({0, TraceCommand::kFindSourceInTrace, FindInTraceLabel()});
        }
        if (provider->GetItemCount() == 0)
            return;
        char file[kFileNameCapacity] = {};
        UxEditorPosition start;
        // Only the selection's start is used; its line and column, with the window's file name,
        // locate the statements.
        if (!Window()->GetFileName(file, sizeof file) || !Window()->GetSelection(start))
            return;
        std::vector<DkStatement> statements;
        if (SourceToStatements(DkSourcePosition(file, start.line, start.column), statements) != DkOk)
            return;
        for (const DkStatement& statement : statements)
            selection.push_back(statement.GetLocation());
    }
};

// Null until InstallTraceEditorLink and again after RemoveTraceEditorLink.
std::unique_ptr<DbuEditorInterface::EditorBase>& TheLink()
{
    static std::unique_ptr<DbuEditorInterface::EditorBase> link;
    return link;
}

} // namespace

// Shared by every view; each context menu that opens over a trace overwrites it.
std::vector<DkLocation>& TraceSourceSelection()
{
    static std::vector<DkLocation> selection;
    return selection;
}

namespace DbuEditorInterface
{

// The plug-in the editor window calls. It is owned by its view, so references are not counted.
class View::Impl final : public UxEditorViewPlugIn
{
public:
    // window_ is not owned; attached is set by View's constructor, and the destructor detaches
    // only when it is set.
    Impl(View& view, UxEditorView* window) : view_(view), window_(window) {}

    void* QueryInterface(UxInterfaceId id) override
    {
        if (id == UxInterfaceId::EditorViewPlugIn || id == UxInterfaceId::Unknown)
            return static_cast<UxEditorViewPlugIn*>(this);
        return nullptr;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 0; }

    // Copies the view's entries into the host's array up to capacity and drops the rest; with a
    // null array nothing is written and count stays 0. Texts are cut to fit: into an N-byte field,
    // a longer text keeps N-1 bytes plus the terminator.
    void GetContextMenuEntries(int32_t, int32_t, uint16_t& count, UxEditorMenuRecord* records,
                               uint16_t capacity) override
    {
        std::vector<MenuEntry> entries;
        view_.GetContextMenuEntries(entries);
        count = 0;
        for (const MenuEntry& entry : entries)
        {
            if (count == capacity || !records)
                break;
            UxEditorMenuRecord& record = records[count++];
            record.kind = HostMenuKind(entry.kind);
            record.commandId = entry.commandId;
            const size_t length = std::min(entry.text.size(), sizeof record.text - 1);
            std::memcpy(record.text, entry.text.data(), length);
            record.text[length] = '\0';
        }
    }

    UxEditorView* Window() const { return window_; }
    bool attached = false;

private:
    View& view_;
    UxEditorView* window_;
};

// The plug-in is attached before attached is set, so the destructor never detaches a plug-in that
// was not attached.
View::View(UxEditorView* window) : impl_(std::make_unique<Impl>(*this, window))
{
    window->AttachPlugIn(impl_.get());
    impl_->attached = true;
}

View::~View()
{
    if (impl_->attached)
        impl_->Window()->DetachPlugIn(impl_.get());
}

UxEditorView* View::Window() const
{
    return impl_->Window();
}

// The plug-in the editor calls for every window opened and closed.
class EditorBase::Impl final : public UxTextEditorPlugIn
{
public:
    explicit Impl(EditorBase& owner) : owner_(owner) {}

    void* QueryInterface(UxInterfaceId id) override
    {
        if (id == UxInterfaceId::TextEditorPlugIn || id == UxInterfaceId::Unknown)
            return static_cast<UxTextEditorPlugIn*>(this);
        return nullptr;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 0; }

    void WindowOpened(UxUnknown* window) override
    {
        // A document that is not an editor view gets no view.
        if (UxEditorView* view = AsView(window))
            views.push_back(owner_.MakeView(view));
    }
    // Erasing the view destroys it, which detaches its plug-in from the window; a closed window
    // that has no view is ignored.
    void WindowClosed(UxUnknown* window) override
    {
        UxEditorView* view = AsView(window);
        auto found = std::find_if(views.begin(), views.end(),
                                  [&](const std::unique_ptr<View>& each) { return each->Window() == view; });
        if (view && found != views.end())
            views.erase(found);
    }

    // One owned view per open editor window; all are destroyed with this Impl.
    std::vector<std::unique_ptr<View>> views;

private:
    EditorBase& owner_;
};

EditorBase::EditorBase() : impl_(std::make_unique<Impl>(*this)) {}

// Does nothing outside the VT using mode or without an editor. Otherwise it registers, then
// replays WindowOpened for each open window, from the first one through each next until the
// enumeration returns null.
void EditorBase::Start()
{
    UxTextEditor* editor = UxUsingModeIsVT() ? TextEditor() : nullptr;
    if (!editor)
        return;
    editor->RegisterPlugIn(impl_.get());
    // Windows opened before the library was loaded get their view too.
    for (UxUnknown* window = editor->EnumerateWindows(kUxEditorFirstWindow, nullptr); window;
         window = editor->EnumerateWindows(kUxEditorNextWindow, window))
        impl_->WindowOpened(window);
}

// Unregisters before impl_ is reset, so the editor stops calling the plug-in before its views are
// destroyed and detach.
EditorBase::~EditorBase()
{
    if (UxUsingModeIsVT())
        if (UxTextEditor* editor = TextEditor())
            editor->UnregisterPlugIn(impl_.get());
    impl_.reset();
}

size_t EditorBase::ViewCount() const
{
    return impl_->views.size();
}

// Uses the first step point only: with no step points or no source range the marker is cleared and
// false returned; otherwise the result of showing the range's start.
bool GotoSource(const DkLocation& location)
{
    std::vector<DkStepPoint> points;
    if (LocationToStepPoints(location, points) != DkOk || points.empty())
    {
        ClearEditorMarker();
        return false;
    }
    DkSourceRange range;
    if (!points.front().GetStatement().GetSourceRange(range))
    {
        ClearEditorMarker();
        return false;
    }
    return ShowSourcePosition(range.GetStart());
}

// The current position goes into the editor's position history before the jump; a non-zero result
// from Open is treated as failure.
bool ShowSourcePosition(const DkSourcePosition& position)
{
    UxTextEditor* editor = UxUsingModeIsVT() ? TextEditor() : nullptr;
    if (!editor)
        return false;
    UxPositionHistoryDB::Instance().GetHistory("ZelTextEditor").RecordCurrentPosition();
    UxUnknown* document = nullptr;
    if (editor->Open(position.GetFile(), 1, &document) != 0)
        return false;
    UxEditorView* view = AsView(document);
    if (document)
        document->Release();
    if (!view)
        return false;
    view->SetPositionMarker(UxEditorPosition{position.GetLine(), position.GetColumn() | kMarkerColumnFlag});
    view->ShowPositionMarker();
    return true;
}

// Clears the marker only in the first window the editor enumerates.
void ClearEditorMarker()
{
    UxTextEditor* editor = UxUsingModeIsVT() ? TextEditor() : nullptr;
    if (!editor)
        return;
    UxUnknown* window = editor->EnumerateWindows(kUxEditorFirstWindow, nullptr);
    if (UxEditorView* view = AsView(window))
        view->SetPositionMarker(std::nullopt);
}

// Builds a host variable, e.g. $DISASM_NAVIGATE_0_3_1a2b$ for zone 3 at address 0x1a2b with
// source; the digit after NAVIGATE is 1 when noSource is set, and the address is lowercase hex
// with no prefix.
void NavigateDisassembly(const DkLocation& location, bool noSource)
{
    char address[24];
    std::snprintf(address, sizeof address, "%llx", static_cast<unsigned long long>(location.address));
    std::string text = std::string(noSource ? "$DISASM_NAVIGATE_1_" : "$DISASM_NAVIGATE_0_") +
                       std::to_string(location.zone) + "_" + address + "$";
    std::string error;
    // The host acts on the expansion itself; its result tells the library nothing.
    UxExpandSingleArgVars(text, false, error);
}

// Same expansion path as NavigateDisassembly, but with the fixed unshow variable.
void UnshowDisassemblyNavigation()
{
    std::string text = "$DISASM_NAVIGATE_UNSHOW$";
    std::string error;
    UxExpandSingleArgVars(text, false, error);
}

} // namespace DbuEditorInterface

// Creates the link at most once; a second call keeps the existing link.
void InstallTraceEditorLink()
{
    // The link looks the editor up again when it goes: the host's component registry must be
    // older than whatever holds the link, which it is once used here first.
    if (UxUnknown* none = UxLookupComponent({}))
        none->Release();
    if (!TheLink())
        TheLink() = std::make_unique<DbuEditorInterface::Editor<TraceEditorView>>();
}

// The link goes first, unregistering and destroying its views while the editor is still held; only
// then is the editor released and its handle reset.
void RemoveTraceEditorLink()
{
    TheLink().reset();
    ReleaseTextEditor();
}

DbuEditorInterface::EditorBase* TraceEditorLink()
{
    return TheLink().get();
}
