#pragma once
// The window-system side of a tool bar.
#include "mfc/CWnd.h"

class CToolBar : public CWnd
{
};
