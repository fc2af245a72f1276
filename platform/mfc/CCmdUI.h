#pragma once
// What a command's update handler is handed: the command's id, and the enable and check state
// the handler sets for the control (or menu entry) that carries the command.
#include "mfc/AfxTypes.h"

class CCmdUI
{
public:
    explicit CCmdUI(UINT id) : id_(id) {}

    UINT Id() const { return id_; }
    void Enable(bool on = true) { enabled_ = on; }
    void SetCheck(int check = BST_CHECKED) { check_ = check; }
    bool Enabled() const { return enabled_; }
    int Check() const { return check_; }

private:
    UINT id_;
    bool enabled_ = true;
    int check_ = BST_UNCHECKED;
};
