#pragma once
// The bar of command buttons above a trace list: on/off, clear, mixed mode, browse, find, save,
// settings and trace expressions, a progress bar of the provider's worker and the core label.
#include "mfc/CDialogBar.h"

#include <cstdint>

namespace TraceBarControl
{
constexpr const char* kTemplate = "IDD_DBU_TRACE_DIALOGBAR";
constexpr int kOnOff = 11659;
constexpr int kClear = 11660;
constexpr int kMixedMode = 11661;
constexpr int kBrowse = 11662;
constexpr int kFind = 11663;
constexpr int kSave = 11664;
constexpr int kSettings = 11665;
constexpr int kExpressions = 11666;
constexpr int kProgress = 11635;
constexpr int kCoreLabel = 11674;
// The Edit menu's find command, routed like the find button.
constexpr int kEditFind = 57636;
} // namespace TraceBarControl

class TraceDialogBar : public CDialogBar
{
public:
    // The template's controls, registered once per process.
    static void RegisterTemplate();

    // The core the label shows; -1 until it was first set.
    int32_t ShownCore() const { return shownCore_; }
    void SetShownCore(int32_t core) { shownCore_ = core; }

private:
    int32_t shownCore_ = -1;
};
