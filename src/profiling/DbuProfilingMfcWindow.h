#pragma once
// The view of the function profiling window in the native IDE: the list with a tool bar of
// buttons above it (on/off, clear, graph, save, snapshot), a progress bar of pending profiling
// data and a status field with the label of a time-range snapshot. The view holds no profile
// state: everything goes through the window's DbuProfilerCommands, and each idle update sets
// every control from them. The IDE creates it by its class name, kViewClass.
#include "mfc/CCmdUI.h"
#include "mfc/CDialogBar.h"
#include "mfc/CWnd.h"
#include "norfra/UxColor.h"
#include "norfra/UxIdleChore.h"
#include "norfra/UxListWindow2.h"

#include <cstdint>
#include <memory>
#include <string>

class DbuProfilerCommands;
class UxListModel2;

namespace ProfilingBarControl
{
constexpr const char* kTemplate = "IDD_DBU_PROFILING_DIALOGBAR";
constexpr int kOnOff = 11634;
constexpr int kProgress = 11635;
constexpr int kClear = 11637;
constexpr int kSave = 11638;
constexpr int kGraph = 11639;
constexpr int kSnapshot = 11653;
constexpr int kStatus = 11654;
// Aligned at the top, bordered below, with tool tips.
constexpr UINT kStyle = 0x2810;
} // namespace ProfilingBarControl

class DbuProfilingDialogBar : public CDialogBar
{
public:
    // The status field: how it paints the snapshot's label.
    struct SnapStatus
    {
        UxColorRef background = 0;
        UxColorRef text = 0;
        std::string label;
    };
    static constexpr UxColorRef kButtonFace = UxRGB(240, 240, 240);
    static constexpr UxColorRef kGreyText = UxRGB(109, 109, 109);
    static constexpr UxColorRef kShownBackground = UxRGB(255, 255, 0);

    static void RegisterTemplate();
    // Black on yellow while the snapshot is shown, grey on the button face otherwise.
    static SnapStatus PaintStatus(bool shown, const std::string& label);

    DbuProfilerCommands* commands = nullptr;
};

class DbuProfilingMfcWindow : public CWnd, public UxListWindow2, public UxIdleChore
{
public:
    static constexpr const char* kViewClass = "DbuProfilingMfcWindow";
    // Makes the class known to the IDE, which creates the view by its name.
    static void RegisterClass();

    DbuProfilingMfcWindow();
    ~DbuProfilingMfcWindow() override;

    // The framework hands the view its model; a model without profiler commands leaves every
    // button disabled.
    void SetListModel(UxListModel2* model) override;
    void OnInitialUpdate() override;
    void OnIdleUpdate();
    void OnIdle() override { OnIdleUpdate(); }
    // The tool bar as shown: each visible button with its check mark ("[x] " or "[ ] ") and
    // "(disabled)" where it is, the progress bar's position of its range, and the snapshot's
    // label with how it is painted, separated by " | ".
    std::string ControlsText() const override;
    void UpdateCommand(CCmdUI& ui);
    DbuProfilingDialogBar& Bar() { return *bar_; }
    // The status field as last painted.
    const DbuProfilingDialogBar::SnapStatus& Status() const { return status_; }

protected:
    bool OnCommand(int id) override;

private:
    DbuProfilerCommands* commands_ = nullptr;
    std::unique_ptr<DbuProfilingDialogBar> bar_;
    DbuProfilingDialogBar::SnapStatus status_;
    bool shownCache_ = false;
    std::string labelCache_;
};
