#pragma once
// The framework's sliding list view: the window that shows a sliding list model (a model over
// an unbounded sequence that slides its batch of rows as the view scrolls). The headless view
// keeps the model the framework hands it; the model answers the view's navigation itself.
#include "mfc/CWnd.h"

class UxListModel2;
class UxSlidingListModel;
struct SlidingWindowState;

class UxSlidingListWindow : public CWnd
{
public:
    // The framework hands the view its model; a model that is not sliding leaves the view
    // without one.
    virtual void SetListModel(UxListModel2* model);
    // The framework's first showing of the view.
    virtual void OnInitialUpdate() {}

    UxListModel2* ListModel() const { return model_; }
    UxSlidingListModel* SlidingModel() const { return sliding_; }
    // Where the model's rows lie in the whole sequence; the empty state without a model.
    SlidingWindowState State() const;

private:
    UxListModel2* model_ = nullptr;
    UxSlidingListModel* sliding_ = nullptr;
};
