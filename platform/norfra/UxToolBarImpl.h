#pragma once
// A tool bar of the framework: numbered within its module, its buttons from the tool-bar
// resource (by id or name). Live tool bars can be listed, their buttons read with their state
// and tooltip, and pressed.
#include "norfra/UxMenuResources.h"

#include <cstdint>
#include <string>
#include <vector>

class UxToolBarHooks;
class CFrameWnd;
class CToolBar;

class UxToolBarImpl
{
public:
    struct Button
    {
        std::string key;
        uint32_t commandId = 0;
        std::string toolTip;
        bool enabled = false;
        bool checked = false;
        // The image shown, when the owner set the button itself (-1: the resource's).
        int32_t image = -1;
    };

    UxToolBarImpl(void* module, int number, uint32_t resourceId, UxToolBarHooks* owner, CFrameWnd* frame,
                  bool floating);
    UxToolBarImpl(void* module, int number, const std::string& resourceName, UxToolBarHooks* owner,
                  CFrameWnd* frame, bool floating);
    ~UxToolBarImpl();
    UxToolBarImpl(const UxToolBarImpl&) = delete;
    UxToolBarImpl& operator=(const UxToolBarImpl&) = delete;

    void Show();
    void Hide();
    bool IsVisible() const { return visible_; }
    // The window-system bar; a headless framework draws none.
    CToolBar* ToolBar() const { return nullptr; }
    int Number() const { return number_; }
    uint32_t ResourceId() const { return resourceId_; }
    const std::string& ResourceName() const { return resourceName_; }
    std::vector<Button> Buttons() const;
    // The owner lays the buttons out itself: `count` empty places replace the resource's
    // buttons, and each place is set to a command, a style and an image.
    void SetButtonCount(int32_t count);
    bool SetButtonInfo(int32_t position, uint32_t commandId, uint32_t style, int32_t image);
    bool GetButtonInfo(int32_t position, uint32_t& commandId, uint32_t& style, int32_t& image) const;
    // The tool bar as a user reads it: its number and whether it is shown, then one line per
    // button ("[id] key \"tooltip\"", "(disabled)", "(checked)"), "|" for a separator.
    std::string Text() const;
    // Presses a button: runs its command when the bar is shown and the button is enabled.
    bool Press(uint32_t commandId) const;

    static std::string GetKey(uint32_t commandId);
    static uint32_t GetId(const std::string& key);
    static std::vector<UxToolBarImpl*> All();

private:
    const std::vector<UxToolBarButtonResource>* Resource() const;

    [[maybe_unused]] void* module_;
    int number_;
    uint32_t resourceId_ = 0;
    std::string resourceName_;
    UxToolBarHooks* owner_;
    [[maybe_unused]] CFrameWnd* frame_;
    [[maybe_unused]] bool floating_;
    bool visible_ = false;
    struct Place
    {
        uint32_t commandId = 0;
        uint32_t style = 0;
        int32_t image = -1;
    };
    bool ownLayout_ = false;
    std::vector<Place> places_;
};
