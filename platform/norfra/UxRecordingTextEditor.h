#pragma once
// A text editor for tests and command-line hosts: windows with a file, a selection and a
// position marker, the plug-ins registered with it and with each window, and a log of what
// the library asked of it. Register it as the "TextEditor" component to put it in the host.
#include "norfra/UxTextEditor.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UxRecordingTextEditor final : public UxTextEditor
{
public:
    class Window final : public UxEditorView
    {
    public:
        Window(UxRecordingTextEditor& editor, std::string file, bool answersView);
        void* QueryInterface(UxInterfaceId id) override;
        uint32_t AddRef() override { return 1; }
        uint32_t Release() override { return 0; }
        bool GetFileName(char* buffer, uint32_t capacity) override;
        bool GetSelection(UxEditorPosition& start) override;
        void SetPositionMarker(const std::optional<UxEditorPosition>& position) override;
        void ShowPositionMarker() override;
        void AttachPlugIn(UxEditorViewPlugIn* plugIn) override;
        void DetachPlugIn(UxEditorViewPlugIn* plugIn) override;

        const std::string& File() const { return file_; }
        void Select(uint32_t line, uint32_t column) { selection_ = UxEditorPosition{line, column}; }
        const std::optional<UxEditorPosition>& Marker() const { return marker_; }
        int32_t Shown() const { return shown_; }
        const std::vector<UxEditorViewPlugIn*>& PlugIns() const { return plugIns_; }
        // The context menu as the window would open it: every attached plug-in's entries.
        std::vector<UxEditorMenuRecord> ContextMenu();

    private:
        UxRecordingTextEditor& editor_;
        std::string file_;
        bool answersView_;
        std::optional<UxEditorPosition> selection_;
        std::optional<UxEditorPosition> marker_;
        int32_t shown_ = 0;
        std::vector<UxEditorViewPlugIn*> plugIns_;
    };

    UxRecordingTextEditor();
    ~UxRecordingTextEditor();

    void* QueryInterface(UxInterfaceId id) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    void RegisterPlugIn(UxTextEditorPlugIn* plugIn) override;
    void UnregisterPlugIn(UxTextEditorPlugIn* plugIn) override;
    UxUnknown* EnumerateWindows(uint32_t code, UxUnknown* previous) override;
    int32_t Open(const std::string& file, int32_t mode, UxUnknown** document) override;

    // Opens a window on a file and tells the plug-ins; a window that does not answer the view
    // interface models a foreign document.
    Window& OpenWindow(const std::string& file, bool answersView = true);
    void CloseWindow(Window& window);
    Window* FindWindow(const std::string& file);
    const std::vector<std::unique_ptr<Window>>& Windows() const { return windows_; }
    const std::vector<UxTextEditorPlugIn*>& PlugIns() const { return plugIns_; }
    // Makes Open answer this status (0: open normally).
    void FailOpen(int32_t status) { openStatus_ = status; }
    // Every call, one line each ("open <file> <mode>", "register", ...).
    const std::vector<std::string>& Log() const { return log_; }
    // References handed out and not yet given back.
    int32_t References() const { return references_; }

private:
    friend class Window;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<UxTextEditorPlugIn*> plugIns_;
    std::vector<std::string> log_;
    int32_t openStatus_ = 0;
    int32_t references_ = 0;
};
