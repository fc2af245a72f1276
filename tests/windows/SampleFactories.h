#pragma once
// List-model factories of the sample windows, registered for the life of a test.
#include "SampleFlatWindow.h"
#include "SampleTreeWindow.h"

#include "runtime/UxUniversalFlatWrapper.h"
#include "runtime/UxUniversalTreeWrapper.h"

#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"

// A tree window that shows the sample tree as soon as it exists.
class FilledTreeWindow : public SampleTreeWindow
{
public:
    FilledTreeWindow() { Fill(SampleTree()); }
};

template <typename Window, typename Wrapper> class SampleFactory : public UxListModelFactory
{
public:
    SampleFactory(std::string name, std::string title) : name_(std::move(name)), title_(std::move(title))
    {
        UxAddListModelFactory(this);
    }
    ~SampleFactory() override { UxRemoveListModelFactory(this); }

    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override { return new Window; }
    UxUniversalListModel* CreateUniversalModel() override { return new Wrapper(new Window); }

private:
    std::string name_;
    std::string title_;
};

using SampleFlatFactory = SampleFactory<SampleFlatWindow, UxUniversalFlatWrapper<SampleFlatWindow>>;
using SampleTreeFactory = SampleFactory<FilledTreeWindow, UxUniversalTreeWrapper<FilledTreeWindow>>;

// A factory whose window has no universal shape: the framework takes its plain flat model.
class PlainFlatFactory : public UxListModelFactory
{
public:
    PlainFlatFactory() { UxAddListModelFactory(this); }
    ~PlainFlatFactory() override { UxRemoveListModelFactory(this); }
    std::string GetName() const override { return "SAMPLE_PLAIN"; }
    std::string GetTitle() const override { return "Plain"; }
    UxListModel2* CreateModel() override { return new SampleFlatWindow; }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
};
