#pragma once
// The list-model factories of the sliding trace windows: the trace, the function trace and the
// find results of a sliding trace source. Each registers itself on construction and
// unregisters on destruction; the framework asks them for a new sliding model each time the
// window opens.
#include "norfra/UxSlidingListWindowProvider.h"

#include <cstdint>
#include <string>

class DbuSlidingTraceWindowFactory : public UxSlidingListModelFactory
{
public:
    DbuSlidingTraceWindowFactory(std::string name, std::string title);
    ~DbuSlidingTraceWindowFactory() override;

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;

private:
    std::string name_;
    std::string title_;
};

class DbuSlidingTraceFuncWindowFactory : public UxSlidingListModelFactory
{
public:
    DbuSlidingTraceFuncWindowFactory(std::string name, std::string title);
    ~DbuSlidingTraceFuncWindowFactory() override;

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;

private:
    std::string name_;
    std::string title_;
};

// Constructing one empties every core's sliding find results.
class DbuSlidingTraceFindWindowFactory : public UxSlidingListModelFactory
{
public:
    DbuSlidingTraceFindWindowFactory(int32_t windowIndex, std::string name, std::string title);
    ~DbuSlidingTraceFindWindowFactory() override;

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    UxSlidingListModel* GetSlidingProvider() override;

private:
    int32_t windowIndex_;
    std::string name_;
    std::string title_;
};

// The three factories of the primary sliding trace, made once per process (the first titles
// stay).
void CreateSlidingTraceWindowFactories(const std::string& traceTitle, const std::string& functionTitle,
                                       const std::string& findTitle);
