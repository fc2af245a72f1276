/*
 * Loads each text id with LoadStr and passes the text, and for the captioned form the caption too,
 * to the facade's boxes, answering their result unchanged.
 */
#include "runtime/DfMessageBoxRes.h"

#include "mfc/DfDialogs.h"
#include "runtime/ResString.h"

int DfMessageBoxRes(uint32_t textId, int icon, int kind, const UxDontAskMgr::Category* category)
{
    // The loaded string is a temporary that lives until the call returns, so its c_str pointer
    // stays valid throughout.
    return DfMessageBoxText(LoadStr(textId).c_str(), icon, kind, category);
}

int DfMessageBoxResCaption(uint32_t textId, uint32_t captionId, int icon, int kind,
                           const UxDontAskMgr::Category* category)
{
    return DfMessageBox(LoadStr(textId).c_str(), LoadStr(captionId).c_str(), icon, kind, category);
}
