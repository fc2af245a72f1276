#pragma once
// A list-model factory: the framework knows a list window by the factory's name and asks the
// factory for a new model each time the window opens. Factories are registered by name with
// UxAddListModelFactory (see UxListModelRegistry.h).
#include <string>

class UxListModel2;
class UxUniversalListModel;
class UxSlidingListModel;

class UxListModelFactory
{
public:
    virtual ~UxListModelFactory() = default;

    virtual bool IsSlidingWindow() const { return false; }
    virtual bool CanCreate() const { return true; }
    virtual bool KeepsLayout() const { return true; }
    // The key under which the framework knows the window.
    virtual std::string GetName() const = 0;
    virtual std::string GetTitle() const = 0;
    // A new model; the framework owns it until it detaches it. Null when none can be made.
    virtual UxListModel2* CreateModel() = 0;
    // A new model in the framework's universal shape, or null when the window has none.
    virtual UxUniversalListModel* CreateUniversalModel() = 0;
    virtual UxSlidingListModel* GetSlidingProvider() { return nullptr; }
    // The availability flag the framework keeps with a factory.
    virtual void SetAvailable() {}
    virtual void ClearAvailable() {}
    virtual bool IsAvailable() const { return true; }
};
