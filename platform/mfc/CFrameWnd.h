#pragma once
// The main frame window that tool bars dock to.
#include "mfc/CWnd.h"

class CFrameWnd : public CWnd
{
};
