#pragma once
// The list-model factories of the sliding trace windows: the trace, the function trace and the
// find results of a sliding trace source. Each registers itself on construction and
// unregisters on destruction; the framework asks them for a new sliding model each time the
// window opens.
#include "norfra/UxSlidingListWindowProvider.h"
#include "tracewindows/DbuNamedListModelFactory.h"

#include <cstdint>
#include <string>

class DbuSlidingTraceWindowFactory : public DbuNamedListModelFactory<UxSlidingListModelFactory>
{
public:
    DbuSlidingTraceWindowFactory(std::string name, std::string title);
    ~DbuSlidingTraceWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;
};

class DbuSlidingTraceFuncWindowFactory : public DbuNamedListModelFactory<UxSlidingListModelFactory>
{
public:
    DbuSlidingTraceFuncWindowFactory(std::string name, std::string title);
    ~DbuSlidingTraceFuncWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;
};

// Constructing one empties every core's sliding find results.
class DbuSlidingTraceFindWindowFactory : public DbuNamedListModelFactory<UxSlidingListModelFactory>
{
public:
    DbuSlidingTraceFindWindowFactory(int32_t windowIndex, std::string name, std::string title);
    ~DbuSlidingTraceFindWindowFactory() override;

    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;

private:
    int32_t windowIndex_;
};

// The three factories of the primary sliding trace, made once per process (the first titles
// stay).
void CreateSlidingTraceWindowFactories(const std::string& traceTitle, const std::string& functionTitle,
                                       const std::string& findTitle);
