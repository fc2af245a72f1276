#pragma once
// The framework's window side of list windows. A window description says how the host shows a
// window type (its window id, view class, resource module, preferred position); a window factory
// joins a list-model factory to the description of its type, so that the host can make windows
// of that type. Both are known by the window type name, one of each per name.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UxListModelFactory;

class UxListWinFactorySpec
{
public:
    // Enters the description under its type name unless one is there already (the first keeps
    // the name: a window type is specified once per process).
    UxListWinFactorySpec(std::string typeName, int32_t windowId, std::string viewClass,
                         const void* resourceModule, int32_t preferredPosition);
    ~UxListWinFactorySpec();
    UxListWinFactorySpec(const UxListWinFactorySpec&) = delete;
    UxListWinFactorySpec& operator=(const UxListWinFactorySpec&) = delete;

    const std::string& TypeName() const { return typeName_; }
    int32_t WindowId() const { return windowId_; }
    const std::string& ViewClass() const { return viewClass_; }
    const void* ResourceModule() const { return resourceModule_; }
    int32_t PreferredPosition() const { return preferredPosition_; }
    // Whether this object is the one the framework knows under its name.
    bool Registered() const { return registered_; }

    // The description entered under the name, or null.
    static const UxListWinFactorySpec* Find(const std::string& typeName);

private:
    std::string typeName_;
    int32_t windowId_;
    std::string viewClass_;
    const void* resourceModule_;
    int32_t preferredPosition_;
    bool registered_ = false;
};

class UxListWindowFactory2
{
public:
    virtual ~UxListWindowFactory2();
    UxListWindowFactory2(const UxListWindowFactory2&) = delete;
    UxListWindowFactory2& operator=(const UxListWindowFactory2&) = delete;

    const std::string& TypeName() const { return typeName_; }
    int32_t WindowId() const { return windowId_; }
    UxListModelFactory& ModelFactory() const { return *modelFactory_; }
    // The window types next to which the host prefers to place this one.
    const std::vector<std::string>& Neighbours() const { return neighbours_; }

    // Whether the host may make a window of the type now; a factory that answers no leaves the
    // window closed when the host opens it.
    virtual bool CanCreateWindow() const { return true; }

    // The window factory made for that type name, or null.
    static UxListWindowFactory2* Find(const std::string& typeName);

protected:
    // A window factory of a host mode's own, over the model factory, with the description given
    // (which need not be entered); it becomes the factory of its type unless one is already.
    UxListWindowFactory2(UxListModelFactory& modelFactory, int32_t windowId,
                         std::vector<std::string> neighbours);

private:
    friend std::unique_ptr<UxListWindowFactory2> UxMakeListWindowFactory(UxListModelFactory*,
                                                                         const std::vector<std::string>*);
    UxListWindowFactory2(UxListModelFactory& modelFactory, const UxListWinFactorySpec& spec,
                         std::vector<std::string> neighbours);

    UxListModelFactory* modelFactory_;
    std::string typeName_;
    int32_t windowId_;
    std::vector<std::string> neighbours_;
};

// A window factory for the model factory's type, with the neighbour names (may be null); null
// when the type has no description or already has a window factory.
std::unique_ptr<UxListWindowFactory2> UxMakeListWindowFactory(UxListModelFactory* modelFactory,
                                                              const std::vector<std::string>* names);
// The window id the type's description gives it, if it has one.
std::optional<int32_t> UxListWindowIdOf(const std::string& typeName);
