#pragma once
// The host's docking windows: factories registered by name (a persistent docking window's
// factory makes its window and saves and restores its content with the layout), and the desktop
// that opens and closes them by that name. Headless, an open window is an object the host can
// size and have drawn into an image. Runs on the UI thread.
#include "norfra/UxContentStorage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UxDockedWindow
{
public:
    virtual ~UxDockedWindow() = default;
    // Sizes the window's client area and writes what it shows as a PNG file; false with the
    // reason when it cannot.
    virtual bool SaveImage(const std::string& path, int width, int height, std::string& error) = 0;
    // The window's context menu as a right click at its default point would show it, one entry
    // a line (the command id, a tab, the label, " (disabled)", " (checked)"); empty when the
    // window has no context menu.
    virtual std::string ContextMenuText() { return {}; }
    // Chooses the entry with that command id from that menu: 0 when it ran, 1 when the menu has
    // no such enabled entry, -1 when the window has no context menu.
    virtual int InvokeContextMenu(int /*id*/) { return -1; }
    // Selects the span between two times in nanoseconds on a window that shows time: 0 when
    // selected (`answer` says what was selected), 1 when refused (`answer` says why), -1 when the
    // window shows no time.
    virtual int SelectTimeSpan(uint64_t /*first*/, uint64_t /*last*/, std::string& /*answer*/) { return -1; }
    // Double-clicks the window's stripe whose key is `stripe`, in its row `row`, at a time in
    // nanoseconds (`fromFirst`: counted from the first time of the data the window shows), as a
    // user does: 0 when done (`answer` says where the window's cursor is then), 1 when refused
    // (`answer` says why), -1 when the window shows no time.
    virtual int DoubleClickAt(const std::string& /*stripe*/, int /*row*/, uint64_t /*time*/,
                              bool /*fromFirst*/, std::string& /*answer*/)
    {
        return -1;
    }
};

class UxPersistentDockWndFactory
{
public:
    // Registers the factory under its name; the title is a text id of the language module.
    UxPersistentDockWndFactory(const std::string& name, int titleId);
    virtual ~UxPersistentDockWndFactory();
    UxPersistentDockWndFactory(const UxPersistentDockWndFactory&) = delete;
    UxPersistentDockWndFactory& operator=(const UxPersistentDockWndFactory&) = delete;

    // Makes the registry and the desktop now. A static object that owns factories calls it in its
    // constructor, so that both, made first, go after its factories at exit.
    static void PrepareRegistry();

    const std::string& Name() const { return name_; }
    int TitleId() const { return titleId_; }
    // A new window; null when it cannot be made.
    virtual std::unique_ptr<UxDockedWindow> CreateDockedWindow() = 0;
    // The window's content with the layout; false when the window is not of this factory.
    virtual bool SaveContent(UxContentStorage& storage, UxDockedWindow& window) = 0;
    virtual bool RestoreContent(const UxContentStorage& storage, UxDockedWindow& window) = 0;

    // The registered factory of that name, or null.
    static UxPersistentDockWndFactory* Find(const std::string& name);

private:
    std::string name_;
    int titleId_;
};

class UxDesktop
{
public:
    static UxDesktop& Instance();

    // Opens the window of the named factory (true when it is open, now or before); false when
    // no factory of that name can make it. A name no docking factory has is a list window's
    // (UxOpenListWindow). `show` is kept for the host's signature.
    bool CreateWnd(const std::string& name, bool show);
    // False when it was not open.
    bool CloseWnd(const std::string& name);
    // The open window of that name, or null.
    UxDockedWindow* FindWnd(const std::string& name) const;
    // The host's desktop state: 2 while a debug session's desktop is up, which headless it is
    // from the start; the host sets another while it shows another desktop.
    int GetState() const { return state_; }
    void SetState(int state) { state_ = state; }
    // Closes the windows a factory made, when the factory goes.
    void CloseAllOf(const std::string& name) { CloseWnd(name); }
    // Whether windows the named factory made are shown: its docked window or its list window.
    bool HasWindowsFromFactory(const std::string& name) const;
    // Closes them all.
    void CloseWindowsFromFactory(const std::string& name);

private:
    struct OpenWindow
    {
        std::string name;
        std::unique_ptr<UxDockedWindow> window;
    };
    std::vector<OpenWindow> open_;
    int state_ = 2;
};
