#pragma once
// The view of the power set-up window in the native IDE: the list with a bar above it for the
// sampling frequency, shown where the probe wants one. The bar shows the probe's largest rate,
// the rate in force and, where the rate can be chosen, the requested rate in a combo box whose
// list is the history of rates typed (newest first, at most 20, kept with the window's content).
// The view holds no set-up of its own: it reaches the frequency through DbuPowerSetupCommands.
#include "mfc/CDialogBar.h"
#include "mfc/CWnd.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DbuPowerSetupCommands;
class UxContentStorage;
class UxListModel2;
struct DbuPowerFrequency;

namespace PowerSetupBarControl
{
constexpr const char* kTemplate = "IDD_POWER_SETUP_DIALOGBAR";
constexpr int kMaxRate = 11667;
constexpr int kRequested = 11668;
constexpr int kActual = 11669;
// Aligned at the top, bordered below, with tool tips.
constexpr UINT kStyle = 0x2810;
constexpr UINT kBarId = 1;
constexpr size_t kHistoryLimit = 20;
constexpr const char* kHistoryKey = "PowFreqHistory";
} // namespace PowerSetupBarControl

class PowerSetupDialogBar : public CDialogBar
{
public:
    static void RegisterTemplate();
    // Shows a frequency record: the largest rate ("---" when the probe gives none) and, where the
    // rate can be chosen, the rate in force and the requested one; otherwise the largest rate
    // twice and no requested rate.
    void ShowFrequency(const DbuPowerFrequency& frequency);

    bool editable = false;
};

class DbuPowerSetupMfcWindow : public CWnd
{
public:
    DbuPowerSetupMfcWindow();
    ~DbuPowerSetupMfcWindow() override;

    // The framework hands the view its model; a model without the set-up commands has no bar.
    void SetListModel(UxListModel2* model);
    void OnInitialUpdate();
    // Every host update: the requested rate applied again, the bar showing what the probe took.
    void OnUpdate();
    // The user confirmed a typed text in the combo box.
    void OnFrequencyTyped(const std::string& text);
    // The user picked an entry of the combo box's list.
    void OnFrequencyPicked(const std::string& text);

    void SaveContent(UxContentStorage& storage) const;
    void RestoreContent(const UxContentStorage& storage);

    // Null until the initial update made it (never where the probe wants no bar).
    PowerSetupDialogBar* Bar() { return bar_.get(); }
    const std::vector<std::string>& History() const { return history_; }
    // The combo box's list: the history's entries of digits only.
    const std::vector<std::string>& ComboEntries() const { return comboEntries_; }
    // Warning beeps given for empty or illegal entries.
    int Beeps() const { return beeps_; }

private:
    void Refill();
    void ApplyRate(const std::string& digits);

    DbuPowerSetupCommands* commands_ = nullptr;
    bool barWanted_ = false;
    std::unique_ptr<PowerSetupDialogBar> bar_;
    std::vector<std::string> history_;
    std::vector<std::string> comboEntries_;
    int beeps_ = 0;
};
