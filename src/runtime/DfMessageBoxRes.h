#pragma once
// Message boxes whose text (and caption) are texts of the language module, by id, shown through
// the facade's boxes (mfc/DfDialogs.h) and answered in the facade's answer codes. A text that
// cannot be loaded shows as LoadStr's placeholder.
#include "norfra/UxDontAskMgr.h"

#include <cstdint>

int DfMessageBoxRes(uint32_t textId, int icon, int kind, const UxDontAskMgr::Category* category);
int DfMessageBoxResCaption(uint32_t textId, uint32_t captionId, int icon, int kind,
                           const UxDontAskMgr::Category* category);
