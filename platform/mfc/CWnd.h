#pragma once
// A window of the headless window layer: text, visibility, child controls by id, the few
// messages the driver sends (progress-control range and position, commands), and a record of
// the live top-level windows so that a host or a test can find and operate them.
#include "mfc/AfxTypes.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CWnd
{
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    bool ShowWindow(int command);
    bool IsWindowVisible() const { return visible_; }
    void EnableWindow(bool enable) { enabled_ = enable; }
    bool IsWindowEnabled() const { return enabled_; }
    // The check state of a check box (BST_UNCHECKED or BST_CHECKED).
    int GetCheck() const { return check_; }
    void SetCheck(int state) { check_ = state; }
    int GetDlgCtrlID() const { return id_; }
    // Where the window lies (a person moves a dialog with MoveWindow); a new window lies at the
    // desktop's origin with no size until it is placed.
    CRect GetWindowRect() const { return rect_; }
    void MoveWindow(const CRect& rect) { rect_ = rect; }
    // Moves the window's top-left corner there, keeping its size.
    void SetWindowPos(int left, int top);
    // The child control with that id, or null.
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const { return parent_; }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queues a message for the thread that created the window.
    void PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // What a user's click on a visible, enabled child button does: the button takes the
    // keyboard focus and its command is posted. False when the button does not exist, is hidden
    // or disabled.
    bool ClickButton(int id);
    // The keyboard focus: one window of the process at a time (null: none).
    void SetFocus();
    static CWnd* GetFocus();
    // Whether the window is a child (at any depth) of this one.
    bool IsChild(const CWnd* window) const;
    // A user's click on a child check box: flips its check and posts its command.
    bool ClickCheckBox(int id);
    // A user's typing into a child edit control (or the edit part of a combo box): the text
    // becomes the control's and the control's change notification is posted.
    bool TypeText(int id, const std::string& text, int notification = EN_CHANGE);
    // What a user's double click on a row of a child list box does: selects the row and posts
    // the list box's double-click notification. False when there is no such row.
    bool DoubleClickRow(int listId, int row);
    // A user's choice of a row of a child list or combo box: selects it and posts the box's
    // selection-change notification. False when there is no such row or the box is disabled.
    bool SelectRow(int listId, int row);
    // The rows of a child list or combo box, and its text of one (empty when none).
    int RowCount(int listId) const;
    std::string RowText(int listId, int row) const;
    std::thread::id OwnerThread() const { return owner_; }

    // Progress-control state (meaningful for progress controls only).
    int RangeLow() const { return rangeLow_; }
    int RangeHigh() const { return rangeHigh_; }
    int Position() const { return position_; }

    // Live top-level windows (created with a dialog template), oldest first.
    static std::vector<CWnd*> TopLevelWindows();
    static CWnd* FindWindow(const std::string& text);

protected:
    // A command from a child control or a posted WM_COMMAND; true when handled.
    virtual bool OnCommand(int id);
    // A notification from a child control (a command with a non-zero notification code).
    virtual bool OnControlNotify(int id, int code);
    CWnd& AddChild(int id, bool visible);
    void BecomeTopLevel();

private:
    friend class CListBox;
    struct ListRow
    {
        std::string text;
        intptr_t data = 0;
    };

    std::string text_;
    std::atomic<bool> visible_{false};
    std::atomic<bool> enabled_{true};
    std::atomic<int> check_{BST_UNCHECKED};
    int id_ = 0;
    CWnd* parent_ = nullptr;
    std::vector<std::unique_ptr<CWnd>> children_;
    std::thread::id owner_ = std::this_thread::get_id();
    int rangeLow_ = 0;
    int rangeHigh_ = 100;
    int position_ = 0;
    CRect rect_;
    bool topLevel_ = false;
    // The rows of a list-box control and the selected one (LB_ERR: none).
    std::vector<ListRow> rows_;
    int selection_ = LB_ERR;
};

// Whether a message waits for the calling thread; dispatches the oldest one of them.
bool AfxPeekMessage();
bool AfxPumpMessage();
