#pragma once
// The framework's registry of list-model factories by name. Factories are registered and opened on
// the user-interface thread; a look-up may come from any thread.
#include <string>
#include <vector>

class UxListModelFactory;

// Registers a factory under its name. A second factory with a name already registered is
// refused (false): the first one keeps the name.
bool UxAddListModelFactory(UxListModelFactory* factory);
// The same under a name given apart, for a factory announced while it is being constructed.
bool UxAddListModelFactory(UxListModelFactory* factory, const std::string& name);
// Unregisters the factory (closing its window first when one is open); false when unknown.
bool UxRemoveListModelFactory(UxListModelFactory* factory);
UxListModelFactory* UxFindListModelFactory(const std::string& name);
// Names of the registered factories, sorted.
std::vector<std::string> UxListModelFactoryNames();
