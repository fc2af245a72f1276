/*
 * Models a text editor that owns its windows and keeps one log, which the windows also write to
 * through their editor reference. Plug-ins registered with the editor hear of each window opened
 * or closed, and plug-ins attached to a window supply its context menu. The editor counts its
 * references; windows count none, so a window lives until CloseWindow or the editor's end. Open
 * reuses the window with the same file name and can be made to fail with FailOpen.
 */
#include "norfra/UxRecordingTextEditor.h"

#include <algorithm>
#include <cstring>

UxRecordingTextEditor::Window::Window(UxRecordingTextEditor& editor, std::string file, bool answersView)
    : editor_(editor), file_(std::move(file)), answersView_(answersView)
{
}

// Answers itself without adding a reference, and as an editor view only when made with
// answersView; a foreign document thus answers Unknown alone.
void* UxRecordingTextEditor::Window::QueryInterface(UxInterfaceId id)
{
    if (id == UxInterfaceId::Unknown || (id == UxInterfaceId::EditorView && answersView_))
        return static_cast<UxEditorView*>(this);
    return nullptr;
}

bool UxRecordingTextEditor::Window::GetFileName(char* buffer, uint32_t capacity)
{
    // Fails only without a buffer; longer names are cut to capacity - 1 bytes.
    if (!buffer || capacity == 0)
        return false;
    const size_t length = std::min<size_t>(file_.size(), capacity - 1);
    std::memcpy(buffer, file_.data(), length);
    buffer[length] = '\0';
    return true;
}

bool UxRecordingTextEditor::Window::GetSelection(UxEditorPosition& start)
{
    // False until Select has been called.
    if (!selection_)
        return false;
    start = *selection_;
    return true;
}

void UxRecordingTextEditor::Window::SetPositionMarker(const std::optional<UxEditorPosition>& position)
{
    marker_ = position;
    editor_.log_.push_back(position ? "marker " + file_ + " " + std::to_string(position->line) + " " +
                                          std::to_string(position->column)
                                    : "clear marker " + file_);
}

void UxRecordingTextEditor::Window::ShowPositionMarker()
{
    ++shown_;
    editor_.log_.push_back("show " + file_);
}

void UxRecordingTextEditor::Window::AttachPlugIn(UxEditorViewPlugIn* plugIn)
{
    plugIns_.push_back(plugIn);
}

void UxRecordingTextEditor::Window::DetachPlugIn(UxEditorViewPlugIn* plugIn)
{
    plugIns_.erase(std::remove(plugIns_.begin(), plugIns_.end(), plugIn), plugIns_.end());
}

std::vector<UxEditorMenuRecord> UxRecordingTextEditor::Window::ContextMenu()
{
    std::vector<UxEditorMenuRecord> menu;
    // Walks a copy, so a plug-in that attaches or detaches during its call does not disturb the
    // loop; each plug-in gets 32 records, and a count above 32 is clipped.
    for (UxEditorViewPlugIn* plugIn : std::vector<UxEditorViewPlugIn*>(plugIns_))
    {
        UxEditorMenuRecord records[32];
        uint16_t count = 0;
        plugIn->GetContextMenuEntries(0, 0, count, records, 32);
        menu.insert(menu.end(), records, records + std::min<uint16_t>(count, 32));
    }
    return menu;
}

UxRecordingTextEditor::UxRecordingTextEditor() = default;
UxRecordingTextEditor::~UxRecordingTextEditor() = default;

void* UxRecordingTextEditor::QueryInterface(UxInterfaceId id)
{
    if (id == UxInterfaceId::Unknown || id == UxInterfaceId::TextEditor)
    {
        AddRef();
        return static_cast<UxTextEditor*>(this);
    }
    return nullptr;
}

uint32_t UxRecordingTextEditor::AddRef()
{
    return static_cast<uint32_t>(++references_);
}

uint32_t UxRecordingTextEditor::Release()
{
    return static_cast<uint32_t>(--references_);
}

void UxRecordingTextEditor::RegisterPlugIn(UxTextEditorPlugIn* plugIn)
{
    plugIns_.push_back(plugIn);
    log_.push_back("register");
}

void UxRecordingTextEditor::UnregisterPlugIn(UxTextEditorPlugIn* plugIn)
{
    plugIns_.erase(std::remove(plugIns_.begin(), plugIns_.end(), plugIn), plugIns_.end());
    log_.push_back("unregister");
}

// With windows A and B, the first code gives A, next after A gives B, and next after B or after a
// window not open gives null; other codes give null.
UxUnknown* UxRecordingTextEditor::EnumerateWindows(uint32_t code, UxUnknown* previous)
{
    if (code == kUxEditorFirstWindow)
        return windows_.empty() ? nullptr : windows_.front().get();
    if (code != kUxEditorNextWindow)
        return nullptr;
    for (size_t index = 0; index + 1 < windows_.size(); ++index)
        if (windows_[index].get() == previous)
            return windows_[index + 1].get();
    return nullptr;
}

int32_t UxRecordingTextEditor::Open(const std::string& file, int32_t mode, UxUnknown** document)
{
    // Each call is logged, even one that then fails.
    log_.push_back("open " + file + " " + std::to_string(mode));
    if (openStatus_ != 0)
        return openStatus_;
    Window* window = FindWindow(file);
    if (!window)
        window = &OpenWindow(file);
    // The window is given without a reference.
    if (document)
        *document = window;
    return 0;
}

UxRecordingTextEditor::Window& UxRecordingTextEditor::OpenWindow(const std::string& file, bool answersView)
{
    windows_.push_back(std::make_unique<Window>(*this, file, answersView));
    Window& window = *windows_.back();
    // Plug-ins hear of the window after it is in the list, so they can already enumerate it.
    for (UxTextEditorPlugIn* plugIn : std::vector<UxTextEditorPlugIn*>(plugIns_))
        plugIn->WindowOpened(&window);
    return window;
}

void UxRecordingTextEditor::CloseWindow(Window& window)
{
    // Plug-ins are told before the erase, which destroys the window; the caller's reference is
    // invalid afterwards.
    for (UxTextEditorPlugIn* plugIn : std::vector<UxTextEditorPlugIn*>(plugIns_))
        plugIn->WindowClosed(&window);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::unique_ptr<Window>& open) { return open.get() == &window; }),
                   windows_.end());
}

UxRecordingTextEditor::Window* UxRecordingTextEditor::FindWindow(const std::string& file)
{
    // Exact name match, unlike the source driver's SameFile.
    for (const auto& window : windows_)
        if (window->File() == file)
            return window.get();
    return nullptr;
}
