#pragma once
// The framework's registry of list-model factories by name. Used on the user-interface thread.
#include <string>
#include <vector>

class UxListModelFactory;

// Registers a factory under its name. A second factory with a name already registered is
// refused (false): the first one keeps the name.
bool UxAddListModelFactory(UxListModelFactory* factory);
// Unregisters the factory (closing its window first when one is open); false when unknown.
bool UxRemoveListModelFactory(UxListModelFactory* factory);
UxListModelFactory* UxFindListModelFactory(const std::string& name);
// Names of the registered factories, sorted.
std::vector<std::string> UxListModelFactoryNames();
