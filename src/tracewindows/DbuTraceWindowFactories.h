#pragma once
// The list-model factories of the trace windows. The framework knows a window by its factory's
// name and asks the factory for a new model each time the window opens; a factory registers
// itself on construction, writes its name where the windows look for it to open each other, and
// unregisters on destruction.
#include "norfra/UxListModelFactory.h"
#include "tracewindows/DbuNamedListModelFactory.h"

#include <cstdint>
#include <string>

class DbuTraceListWindowFactory : public DbuNamedListModelFactory<UxListModelFactory>
{
public:
    DbuTraceListWindowFactory(int32_t slot, std::string name, std::string title);
    ~DbuTraceListWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override;

private:
    int32_t slot_;
};

class DbuTraceFindListWindowFactory : public DbuNamedListModelFactory<UxListModelFactory>
{
public:
    DbuTraceFindListWindowFactory(int32_t slot, std::string name, std::string title);
    ~DbuTraceFindListWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override;

private:
    int32_t slot_;
};

class DbuTraceFuncListWindowFactory : public DbuNamedListModelFactory<UxListModelFactory>
{
public:
    DbuTraceFuncListWindowFactory(std::string name, std::string title);
    ~DbuTraceFuncListWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override;
};

// The factories of a provider slot, made once per process the first time a provider of the
// slot is installed with windows (so the first installer's titles stay). The function trace
// exists for slot 0 only.
// The host's window descriptions of every trace window type, made once.
void MakeTraceWindowSpecs();
// Registers a trace window's factory with the facade, beside the other trace windows (or, for a
// find window, the other find windows).
void RegisterTraceWindowFactory(UxListModelFactory& factory, bool findWindow);
void CreateTraceWindowFactories(int32_t slot, const std::string& traceTitle, const std::string& functionTitle,
                                const std::string& findTitle);
