#pragma once
// The power set-up window (DRIVER_POWER_LOG_SETUP, DRIVER_POWER_SAMPLE_SETUP): a row per channel
// the probe has, where the user switches the channel (the row's check box), edits its title,
// calibration (current channels, where the probe shows the column) and threshold in place, and
// picks its display unit and threshold action from the context menu. Nothing changes while the
// target runs. The window works on copies of the channels' set-ups made when it opened; each
// accepted edit goes to the probe manager at once.
//
// The native view adds a bar above the list for the sampling frequency, reached through
// DbuPowerSetupCommands. User-interface thread only.
#include "norfra/UxFlatListWindowProvider.h"
#include "power/DbuPowerProbeManager.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the native view's frequency bar asks of the set-up window.
class DbuPowerSetupCommands
{
public:
    virtual bool IsFrequencyBarShown() = 0;
    virtual bool IsFrequencyEditable() = 0;
    virtual uint32_t GetRequestedRate() = 0;
    virtual void GetFrequency(DbuPowerFrequency& frequency) = 0;
    // Hands the record to the probe manager, then takes back what it answered.
    virtual void SetFrequency(DbuPowerFrequency& frequency) = 0;

protected:
    ~DbuPowerSetupCommands() = default;
};

class DbuPowerSetupWindowProvider final : public UxFlatListWindowProvider, public DbuPowerSetupCommands
{
public:
    // Logical columns; the calibration column is shown only where the probe wants it.
    enum Column : int32_t
    {
        kNameColumn,
        kTitleColumn,
        kCalibrationColumn,
        kThresholdColumn,
        kUnitColumn,
        kActionColumn,
        kColumnCount
    };
    // Menu commands: the channel's group of units, then the threshold actions.
    static constexpr int32_t kFirstUnitCommand = 0;
    static constexpr int32_t kFirstActionCommand = 4;
    // The message of a frequency or threshold that is no number.
    static constexpr const char* kIllegalExpression = "Illegal expression.";

    explicit DbuPowerSetupWindowProvider(bool sampling);
    ~DbuPowerSetupWindowProvider() override;

    // The set-up window that is open, or null.
    static DbuPowerSetupWindowProvider* Current();

    // UxFlatListModel
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void ToggleCheckMark(int64_t row) override;
    bool GetEditableString(int64_t row, int32_t column, std::wstring& text) override;
    bool SetValue(int64_t row, int32_t column, const std::wstring& value) override;
    void SetSelection(int64_t row) override;

    // UxListModel2
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    bool GetContextMenu(std::vector<MenuItem>& items) override;
    void HandleContextMenu(int32_t commandId) override;
    void Detach() override;

    // DbuPowerSetupCommands
    bool IsFrequencyBarShown() override { return frequencyBar_; }
    bool IsFrequencyEditable() override { return frequencyEditable_; }
    uint32_t GetRequestedRate() override { return frequency_.requestedRate; }
    void GetFrequency(DbuPowerFrequency& frequency) override { frequency = frequency_; }
    void SetFrequency(DbuPowerFrequency& frequency) override;

    // The channel a row shows, or -1.
    int32_t ChannelOfRow(int64_t row) const;
    // The logical column a visible one stands for, or -1.
    int32_t LogicalColumn(int32_t visible) const;
    const DbuPowerChannelSetup& Setup(uint32_t channel) const { return setups_[channel]; }

    // The texts of the five threshold actions, loaded from the language module the first time
    // a set-up window opens.
    static const std::array<std::wstring, kPowerActionCount>& ActionTexts();

private:
    DbuPowerProbeManager* Probe() const;
    bool TargetRunning() const;
    // Hands the channel's set-up to the probe manager; false (set-up as it was) when refused.
    bool Apply(uint32_t channel, const DbuPowerChannelSetup& changed);
    std::wstring CellText(uint32_t channel, int32_t column) const;
    // The channel's group of three display units.
    static int32_t FirstUnitOfKind(int32_t kind);

    const bool sampling_;
    std::array<bool, DbuPowerProbeManager::kChannels> present_{};
    std::vector<uint32_t> rows_;
    bool calibrationColumn_ = true;
    bool frequencyBar_ = true;
    bool frequencyEditable_ = false;
    std::array<DbuPowerChannelSetup, DbuPowerProbeManager::kChannels> setups_{};
    DbuPowerFrequency frequency_;
    int64_t selected_ = -1;
};

// Makes the flavour's set-up factory (once per process; it serves whichever probe manager of the
// flavour exists when the window opens), its window description, and registers it.
void DbuRegisterPowerSetupWindow(const DbuPowerProbeManager& probe);
