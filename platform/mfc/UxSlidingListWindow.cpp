/*
 * Keeps a model only when it is sliding, so both pointers are set or null together.
 */
#include "mfc/UxSlidingListWindow.h"

#include "norfra/UxListModel2.h"
#include "norfra/UxSlidingListModel.h"

void UxSlidingListWindow::SetListModel(UxListModel2* model)
{
    sliding_ = model ? model->IsSlidingModel() : nullptr;
    model_ = sliding_ ? model : nullptr;
}

SlidingWindowState UxSlidingListWindow::State() const
{
    // Returned as constructed when there is no model.
    SlidingWindowState state;
    if (sliding_)
        sliding_->GetState(state);
    return state;
}
