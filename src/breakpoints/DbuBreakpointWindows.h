#pragma once
// The registration of the breakpoint windows with the host's framework: the list-model
// factories of the user breakpoint window ("Breakpoints") and of the physical breakpoint window
// ("PHYSBPWIN"), and the physical table's refresh of the latter.
#include "norfra/UxListModelFactory.h"

#include <string>

class DbuBreakpointWindowFactory : public UxListModelFactory
{
public:
    static constexpr const char* kName = "Breakpoints";
    DbuBreakpointWindowFactory();
    ~DbuBreakpointWindowFactory() override;
    bool KeepsLayout() const override { return false; }
    std::string GetName() const override { return kName; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override;
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }
    // Always available.
    void SetAvailable() override {}
    void ClearAvailable() override {}
    bool IsAvailable() const override { return true; }

private:
    std::string title_;
};

class DbuPhysicalBreaksWindowFactory : public UxListModelFactory
{
public:
    static constexpr const char* kName = "PHYSBPWIN";
    DbuPhysicalBreaksWindowFactory();
    ~DbuPhysicalBreaksWindowFactory() override;
    std::string GetName() const override { return kName; }
    std::string GetTitle() const override;
    // The window is a tree; the framework takes it in its universal shape only.
    UxListModel2* CreateModel() override { return nullptr; }
    UxUniversalListModel* CreateUniversalModel() override;
    void SetAvailable() override { available_ = true; }
    void ClearAvailable() override { available_ = false; }
    bool IsAvailable() const override { return available_; }

private:
    bool available_ = false;
};

// Creates and registers the two factories once per process and installs the physical table's
// refresh; later calls change nothing.
void DbuRegisterBreakpointWindows();
