#pragma once
// The registration of the breakpoint windows with the host's framework: the list-model
// factories of the user breakpoint window ("Breakpoints") and of the physical breakpoint window
// ("PHYSBPWIN"), the physical table's refresh of the latter, and what the two windows show
// alike.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxListModel2.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListTypes.h"
#include "norfra/UxListWindowFactory2.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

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

// The window factory of the user breakpoint window in the native IDE: the host closes its windows
// when the kernel's plug-ins are about to go, and makes none once the session ends.
class DbuOfflineWindowFactory : public UxListWindowFactory2, public DkNotifySubscriber
{
public:
    static constexpr uint8_t kCodePluginsUnloading = 12;
    static constexpr uint8_t kCodeSessionEnding = 20;

    DbuOfflineWindowFactory(UxListModelFactory& modelFactory, int32_t windowId, std::string viewName,
                            const void* resourceModule, int32_t preferredPosition,
                            std::vector<std::string> neighbours);
    ~DbuOfflineWindowFactory() override;
    void Notify(uint8_t code) override;
    bool CanCreateWindow() const override { return !closed_; }
    const std::string& ViewName() const { return viewName_; }

private:
    std::string modelName_;
    std::string viewName_;
    std::atomic<bool> closed_{false};
};

// Creates and registers the two factories once per process and installs the physical table's
// refresh; later calls change nothing.
void DbuRegisterBreakpointWindows();

// The list of a breakpoint window, on the breakpoint family's background, with the window's flags.
void BreakpointWindowListSpec(UxListModel2::ListSpec& spec, const uint8_t (&flags)[4]);
// A breakpoint window's two columns: a narrow first one and the description; their count.
int32_t BreakpointWindowColumns(std::vector<UxColumnHeader>& headers, const wchar_t* firstTitle,
                                int32_t firstWidth, int32_t descriptionWidth);
