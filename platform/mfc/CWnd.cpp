/*
 * Implements the window object shared by dialogs and controls: child controls by id, a
 * process-wide queue of posted messages that each thread pumps for itself, a locked list of
 * top-level windows, and one keyboard focus. The simulated user actions change a child's state
 * directly and then post a WM_COMMAND to this window; pumping it on the owner thread calls
 * SendMessage, which routes commands to OnCommand or OnControlNotify, climbing parents when
 * unhandled. Destroying a window takes it out of all three shared records.
 */
#include "mfc/CWnd.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace
{

struct Message
{
    CWnd* window;
    std::thread::id thread;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Posted messages of every thread; a thread peeks and pumps only its own.
struct MessageQueue
{
    std::mutex mutex;
    std::deque<Message> messages;
};

MessageQueue& Queue()
{
    static MessageQueue queue;
    return queue;
}

// The host's user-interface thread looks windows up while the thread running an operation
// creates and destroys its dialog.
struct TopLevelList
{
    std::mutex mutex;
    std::vector<CWnd*> windows;
};

TopLevelList& TopLevel()
{
    static TopLevelList list;
    return list;
}

// The window that has the keyboard focus.
std::atomic<CWnd*>& KeyboardFocus()
{
    static std::atomic<CWnd*> focus{nullptr};
    return focus;
}

} // namespace

CWnd::~CWnd()
{
    CWnd* self = this;
    // Clears the focus only if it is this window; the compare-exchange leaves another window's
    // focus in place.
    KeyboardFocus().compare_exchange_strong(self, nullptr);
    {
        auto& queue = Queue();
        std::lock_guard<std::mutex> lock(queue.mutex);
        // Drops messages still queued for this window so that no pump dispatches to a destroyed
        // object.
        std::erase_if(queue.messages, [this](const Message& m) { return m.window == this; });
    }
    if (topLevel_)
    {
        auto& list = TopLevel();
        std::lock_guard<std::mutex> lock(list.mutex);
        std::erase(list.windows, this);
    }
}

void CWnd::SetWindowText(const std::string& text)
{
    // Under the list's lock: FindWindow reads the texts from other threads.
    auto& list = TopLevel();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Texts of all windows, top-level or not, share this one lock.
    text_ = text;
}

std::string CWnd::GetWindowText() const
{
    auto& list = TopLevel();
    std::lock_guard<std::mutex> lock(list.mutex);
    return text_;
}

bool CWnd::ShowWindow(int command)
{
    const bool was = visible_;
    visible_ = command != SW_HIDE;
    return was;
}

void CWnd::SetWindowPos(int left, int top)
{
    // Example: rect {10, 20, 110, 70} moved to (0, 0) becomes {0, 0, 100, 50}.
    rect_ = CRect{left, top, left + rect_.Width(), top + rect_.Height()};
}

CWnd* CWnd::GetDlgItem(int id) const
{
    for (const auto& child : children_)
        if (child->id_ == id)
            return child.get();
    return nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
    case PBM_SETRANGE32:
        rangeLow_ = static_cast<int>(wParam);
        rangeHigh_ = static_cast<int>(lParam);
        return 0;
    case PBM_SETPOS:
    {
        const int previous = position_;
        // Clamped to the range last set: with 0 to 100, a position of 150 is stored as 100; the
        // answer is the position before.
        position_ = std::clamp(static_cast<int>(wParam), rangeLow_, rangeHigh_);
        return previous;
    }
    case PBM_GETPOS:
        return position_;
    case WM_COMMAND:
    {
        // Low word the control id, high word the notification code: 0x00030007 gives id 7 and code
        // 3, so OnControlNotify(7, 3).
        const int id = static_cast<int>(wParam & 0xFFFF);
        const int code = static_cast<int>((wParam >> 16) & 0xFFFF);
        return (code == 0 ? OnCommand(id) : OnControlNotify(id, code)) ? 1 : 0;
    }
    default:
        return 0;
    }
}

void CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& queue = Queue();
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Stamped with the window's owner thread, not the caller's, so only that thread's pump
    // delivers it.
    queue.messages.push_back(Message{this, owner_, message, wParam, lParam});
}

bool CWnd::ClickButton(int id)
{
    CWnd* button = GetDlgItem(id);
    // A missing id or a hidden or disabled button posts nothing and leaves the focus alone.
    if (!button || !button->visible_ || !button->enabled_)
        return false;
    button->SetFocus();
    // Posted to this window, not the button, so the command reaches this window's OnCommand when
    // pumped.
    PostMessage(WM_COMMAND, static_cast<WPARAM>(id));
    return true;
}

void CWnd::SetFocus()
{
    KeyboardFocus().store(this);
}

CWnd* CWnd::GetFocus()
{
    return KeyboardFocus().load();
}

bool CWnd::IsChild(const CWnd* window) const
{
    // Starts at the window's parent, so a window is not its own child; null answers false.
    for (const CWnd* up = window ? window->parent_ : nullptr; up; up = up->parent_)
        if (up == this)
            return true;
    return false;
}

bool CWnd::ClickCheckBox(int id)
{
    CWnd* box = GetDlgItem(id);
    if (!box || !box->visible_ || !box->enabled_)
        return false;
    // Toggles between checked and unchecked; any other state becomes checked.
    box->check_ = box->check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    PostMessage(WM_COMMAND, static_cast<WPARAM>(id));
    return true;
}

bool CWnd::TypeText(int id, const std::string& text, int notification)
{
    CWnd* edit = GetDlgItem(id);
    if (!edit || !edit->visible_ || !edit->enabled_)
        return false;
    edit->SetWindowText(text);
    PostMessage(WM_COMMAND, MAKEWPARAM(id, notification));
    return true;
}

bool CWnd::DoubleClickRow(int listId, int row)
{
    CWnd* list = GetDlgItem(listId);
    if (!list || !list->visible_ || row < 0 || static_cast<size_t>(row) >= list->rows_.size())
        return false;
    list->selection_ = row;
    PostMessage(WM_COMMAND, MAKEWPARAM(listId, LBN_DBLCLK));
    return true;
}

bool CWnd::SelectRow(int listId, int row)
{
    CWnd* list = GetDlgItem(listId);
    if (!list || !list->visible_ || !list->enabled_ || row < 0 ||
        static_cast<size_t>(row) >= list->rows_.size())
        return false;
    list->selection_ = row;
    PostMessage(WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE));
    return true;
}

int CWnd::RowCount(int listId) const
{
    const CWnd* list = GetDlgItem(listId);
    return list ? static_cast<int>(list->rows_.size()) : 0;
}

std::string CWnd::RowText(int listId, int row) const
{
    const CWnd* list = GetDlgItem(listId);
    if (!list || row < 0 || static_cast<size_t>(row) >= list->rows_.size())
        return {};
    return list->rows_[static_cast<size_t>(row)].text;
}

bool CWnd::OnCommand(int id)
{
    // Unhandled commands climb to the parent; the top of the chain answers false.
    return parent_ ? parent_->OnCommand(id) : false;
}

bool CWnd::OnControlNotify(int id, int code)
{
    return parent_ ? parent_->OnControlNotify(id, code) : false;
}

CWnd& CWnd::AddChild(int id, bool visible)
{
    auto child = std::make_unique<CWnd>();
    child->id_ = id;
    child->visible_ = visible;
    child->parent_ = this;
    // The child takes its parent's owner thread, so messages it posts go to the same thread's
    // pump.
    child->owner_ = owner_;
    children_.push_back(std::move(child));
    return *children_.back();
}

void CWnd::BecomeTopLevel()
{
    // A second call does nothing, so the window appears once in the list.
    if (topLevel_)
        return;
    topLevel_ = true;
    auto& list = TopLevel();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.windows.push_back(this);
}

std::vector<CWnd*> CWnd::TopLevelWindows()
{
    auto& list = TopLevel();
    std::lock_guard<std::mutex> lock(list.mutex);
    return list.windows;
}

CWnd* CWnd::FindWindow(const std::string& text)
{
    auto& list = TopLevel();
    std::lock_guard<std::mutex> lock(list.mutex);
    // The first match wins, and the list runs oldest first.
    for (CWnd* window : list.windows)
        if (window->text_ == text)
            return window;
    return nullptr;
}

bool AfxPeekMessage()
{
    auto& queue = Queue();
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(queue.mutex);
    return std::any_of(queue.messages.begin(), queue.messages.end(),
                       [self](const Message& m) { return m.thread == self; });
}

bool AfxPumpMessage()
{
    auto& queue = Queue();
    const auto self = std::this_thread::get_id();
    Message message{};
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        const auto it = std::find_if(queue.messages.begin(), queue.messages.end(),
                                     [self](const Message& m) { return m.thread == self; });
        if (it == queue.messages.end())
            return false;
        // Removed from the queue before dispatch, so a handler that pumps again sees the next
        // message.
        message = *it;
        queue.messages.erase(it);
    }
    // Outside the lock: a handler may post or destroy windows.
    message.window->SendMessage(message.message, message.wParam, message.lParam);
    return true;
}
