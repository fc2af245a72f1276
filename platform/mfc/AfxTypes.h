#pragma once
// The message and control numbers of the window classes the driver uses.
#include "gdi/GdiTypes.h"
#include "win/WinMessageBox.h"

#include <cstdint>

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// A dialog ends with the answers of a message box (IDOK, IDCANCEL, IDYES, IDNO), or with:
constexpr int IDHELP = 9;

// List boxes: the answer of an operation on a row that does not exist, and the notification a
// double click on a row sends to the dialog (the high half of a command's WPARAM).
constexpr int LB_ERR = -1;
constexpr int LBN_DBLCLK = 2;

constexpr WPARAM MAKEWPARAM(int low, int high)
{
    return static_cast<WPARAM>((static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) & 0xFFFF)
                                                                           << 16);
}

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT PBM_SETPOS = 0x0402;
constexpr UINT PBM_GETPOS = 0x0408;
constexpr UINT PBM_SETRANGE32 = 0x0406;

// Notifications of edit controls and combo boxes with an edit part.
constexpr int EN_CHANGE = 0x0300;
// An edit control losing the focus (a user moving on to another control).
constexpr int EN_KILLFOCUS = 0x0200;
constexpr int CBN_EDITCHANGE = 5;
// A combo box or list box whose selected row changed.
constexpr int CBN_SELCHANGE = 1;

// Check states of check boxes.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// A window's place on the desktop, in pixels.
using CRect = GdiRect;
