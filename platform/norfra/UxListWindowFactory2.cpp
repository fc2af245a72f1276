/*
 * One mutex guards two tables keyed by window type name: descriptions, entered by their own
 * constructors, and window factories. A description removes its entry only if it won the name. A
 * window factory enters the table in its protected constructor, or through
 * UxMakeListWindowFactory, which needs a description and a free name and checks both under the
 * same lock as the insertion. A factory's destructor erases only its own entry. The tables own
 * nothing; look-ups return raw pointers.
 */
#include "norfra/UxListWindowFactory2.h"

#include "norfra/UxListModelFactory.h"

#include <map>
#include <mutex>

namespace
{

// Descriptions are made on the user-interface thread and window factories on whichever thread
// starts the window kind, so both tables take a lock.
struct UxWindowSideTables
{
    std::mutex mutex;
    std::map<std::string, const UxListWinFactorySpec*> specs;
    std::map<std::string, UxListWindowFactory2*> factories;
};

UxWindowSideTables& WindowSideTables()
{
    static UxWindowSideTables tables;
    return tables;
}

} // namespace

UxListWinFactorySpec::UxListWinFactorySpec(std::string typeName, int32_t windowId, std::string viewClass,
                                           const void* resourceModule, int32_t preferredPosition)
    : typeName_(std::move(typeName)), windowId_(windowId), viewClass_(std::move(viewClass)),
      resourceModule_(resourceModule), preferredPosition_(preferredPosition)
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // registered_ records whether this object won the name, so a duplicate description's
    // destructor leaves the first one's entry alone.
    registered_ = tables.specs.emplace(typeName_, this).second;
}

UxListWinFactorySpec::~UxListWinFactorySpec()
{
    if (!registered_)
        return;
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    tables.specs.erase(typeName_);
}

const UxListWinFactorySpec* UxListWinFactorySpec::Find(const std::string& typeName)
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.specs.find(typeName);
    return found == tables.specs.end() ? nullptr : found->second;
}

// This constructor does not register the factory: its only caller already holds the tables' lock,
// and locking the std::mutex again would deadlock.
UxListWindowFactory2::UxListWindowFactory2(UxListModelFactory& modelFactory, const UxListWinFactorySpec& spec,
                                           std::vector<std::string> neighbours)
    : modelFactory_(&modelFactory), typeName_(spec.TypeName()), windowId_(spec.WindowId()),
      neighbours_(std::move(neighbours))
{
}

UxListWindowFactory2::UxListWindowFactory2(UxListModelFactory& modelFactory, int32_t windowId,
                                           std::vector<std::string> neighbours)
    : modelFactory_(&modelFactory), typeName_(modelFactory.GetName()), windowId_(windowId),
      neighbours_(std::move(neighbours))
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    // If another factory holds the name, emplace keeps that one; the pointer check in the
    // destructor then leaves it in place.
    tables.factories.emplace(typeName_, this);
}

UxListWindowFactory2::~UxListWindowFactory2()
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.factories.find(typeName_);
    if (found != tables.factories.end() && found->second == this)
        tables.factories.erase(found);
}

UxListWindowFactory2* UxListWindowFactory2::Find(const std::string& typeName)
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.factories.find(typeName);
    return found == tables.factories.end() ? nullptr : found->second;
}

std::unique_ptr<UxListWindowFactory2> UxMakeListWindowFactory(UxListModelFactory* modelFactory,
                                                              const std::vector<std::string>* names)
{
    if (!modelFactory)
        return nullptr;
    const std::string typeName = modelFactory->GetName();
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto spec = tables.specs.find(typeName);
    // Done under the same lock as the insertion below, so two threads cannot both make a factory
    // for one type.
    if (spec == tables.specs.end() || tables.factories.count(typeName) != 0)
        return nullptr;
    std::unique_ptr<UxListWindowFactory2> factory(
        new UxListWindowFactory2(*modelFactory, *spec->second, names ? *names : std::vector<std::string>{}));
    tables.factories.emplace(typeName, factory.get());
    return factory;
}

std::optional<int32_t> UxListWindowIdOf(const std::string& typeName)
{
    auto& tables = WindowSideTables();
    std::lock_guard<std::mutex> lock(tables.mutex);
    const auto found = tables.specs.find(typeName);
    if (found == tables.specs.end())
        return std::nullopt;
    return found->second->WindowId();
}
