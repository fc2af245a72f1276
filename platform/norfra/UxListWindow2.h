#pragma once
// The framework's list view: the view the IDE shows a list window in. The IDE creates it by the
// run-time class the window's description names (UxListWinFactorySpec::ViewClass), as MFC creates
// a view dynamically, attaches the window's list model to it and runs its first update; what the
// view adds to the list (a tool bar above it) is shown with the window.
#include <memory>
#include <string>

class UxListModel2;

class UxListWindow2
{
public:
    UxListWindow2() = default;
    virtual ~UxListWindow2() = default;
    UxListWindow2(const UxListWindow2&) = delete;
    UxListWindow2& operator=(const UxListWindow2&) = delete;

    virtual void SetListModel(UxListModel2* model) = 0;
    virtual void OnInitialUpdate() = 0;
    // What the view's own controls show, as one line of text; empty when it has none.
    virtual std::string ControlsText() const = 0;
};

// A view class's way of making a view, registered under the class's name (the first registration
// of a name holds).
using UxListViewMaker = std::unique_ptr<UxListWindow2> (*)();
void UxRegisterListViewClass(const std::string& className, UxListViewMaker maker);
// A new view of the named class; null when no class of that name is registered.
std::unique_ptr<UxListWindow2> UxCreateListView(const std::string& className);
