/*
 * The list model of the power set-up window, with one row per channel the probe has and columns
 * for name, title, calibration (hidden when the probe wants none), threshold, unit and action. The
 * constructor copies the manager's set-ups. Every change is built on a copy, passed to the manager
 * in Apply, and stored locally and redrawn only if the manager accepts it. No edit, toggle or menu
 * change is taken while the target runs. A file-wide pointer tracks the latest provider. The
 * flavour's factories and their registration follow at the end.
 */
#include "power/DbuPowerSetupWindowProvider.h"

#include "mfc/DfListWindows.h"
#include "norfra/UxColor.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxText.h"
#include "norfra/UxUsingMode.h"
#include "power/DbuPowerTexts.h"
#include "power/DbuPowerUnits.h"
#include "power/DbuPowerWindowTables.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"
#include "runtime/UxUniversalFlatWrapper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <sstream>

namespace
{

// One entry per logical column, holding the header's text id and width, indexed by the column
// constants.
struct PowerSetupColumnRow
{
    uint32_t title;
    int32_t width;
};

constexpr PowerSetupColumnRow kPowerSetupColumns[] = {
    {DbuPowerText::kNameColumn, 100},        {DbuPowerText::kTitleColumn, 100},
    {DbuPowerText::kCalibrationColumn, 100}, {DbuPowerText::kThresholdColumn, 90},
    {DbuPowerText::kUnitColumn, 70},         {DbuPowerText::kActionColumn, 500},
};

// The power-log family's colours, every cell read-only until the window says otherwise.
UxCellFormat PowerSetupCellFormat()
{
    UxCellFormat format;
    format.readOnly = 1;
    format.background = UxColor::GetPowerLogFamilyColor();
    format.secondColor = UxColor::AltStripe(format.background);
    return format;
}

DbuPowerSetupWindowProvider*& CurrentPowerSetup()
{
    // Holds the most recently constructed provider. The destructor and Detach clear it only while
    // it still points to that provider.
    static DbuPowerSetupWindowProvider* current = nullptr;
    return current;
}

// A narrow decimal number the whole text is (blanks around it allowed); false otherwise.
bool ReadPowerNumber(const std::wstring& text, double& value)
{
    // strtod skips leading blanks itself, and the loop below skips trailing blanks and tabs. So "
    // 12.5 " is read, "12x" and "" are refused, and "inf" or "nan" is refused by the finiteness
    // check.
    const std::string narrow = UxU2M(text);
    const char* begin = narrow.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    if (end == begin)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0' && std::isfinite(value);
}

} // namespace

const std::array<std::wstring, kPowerActionCount>& DbuPowerSetupWindowProvider::ActionTexts()
{
    // Loaded once, on the first call, from the consecutive text ids kFirstAction+0 to
    // kFirstAction+4, in DbuPowerAction order.
    static const std::array<std::wstring, kPowerActionCount> texts = []
    {
        std::array<std::wstring, kPowerActionCount> loaded;
        for (int32_t action = 0; action < kPowerActionCount; ++action)
            loaded[static_cast<size_t>(action)] =
                LoadStrW(DbuPowerText::kFirstAction + static_cast<uint32_t>(action));
        return loaded;
    }();
    return texts;
}

DbuPowerSetupWindowProvider::DbuPowerSetupWindowProvider(bool sampling) : sampling_(sampling)
{
    ActionTexts();
    if (const DbuPowerProbeManager* probe = Probe())
    {
        for (uint32_t channel = 0; channel < DbuPowerProbeManager::kChannels; ++channel)
        {
            // rows_ maps a row to its channel: with channels 0 and 3 present, rows_ is {0,3} and
            // row 1 is channel 3. Without a manager the list has no rows.
            present_[channel] = probe->GetChannelSetup(channel, setups_[channel]);
            if (present_[channel])
                rows_.push_back(channel);
        }
        calibrationColumn_ = probe->CalibrationColumn();
        frequencyBar_ = probe->FrequencyBar();
        frequencyEditable_ = probe->FrequencyEditable();
        frequency_ = probe->GetFrequency();
    }
    CurrentPowerSetup() = this;
}

DbuPowerSetupWindowProvider::~DbuPowerSetupWindowProvider()
{
    if (CurrentPowerSetup() == this)
        CurrentPowerSetup() = nullptr;
}

DbuPowerSetupWindowProvider* DbuPowerSetupWindowProvider::Current()
{
    return CurrentPowerSetup();
}

void DbuPowerSetupWindowProvider::Detach()
{
    if (CurrentPowerSetup() == this)
        CurrentPowerSetup() = nullptr;
    UxFlatListWindowProvider::Detach();
}

DbuPowerProbeManager* DbuPowerSetupWindowProvider::Probe() const
{
    return GetPowerProbeManager(sampling_);
}

bool DbuPowerSetupWindowProvider::TargetRunning() const
{
    const DbuPowerProbeManager* probe = Probe();
    return probe && probe->IsTargetRunning();
}

int32_t DbuPowerSetupWindowProvider::ChannelOfRow(int64_t row) const
{
    // Any row outside rows_ gives -1, including a selection of -1.
    return row >= 0 && static_cast<size_t>(row) < rows_.size()
               ? static_cast<int32_t>(rows_[static_cast<size_t>(row)])
               : -1;
}

int32_t DbuPowerSetupWindowProvider::LogicalColumn(int32_t visible) const
{
    if (visible < 0)
        return -1;
    // Without the calibration column, the visible columns from 2 on stand for the next ones.
    const int32_t logical = !calibrationColumn_ && visible >= kCalibrationColumn ? visible + 1 : visible;
    // With the calibration column hidden, visible 2 gives logical 3. A result at or beyond
    // kColumnCount gives -1.
    return logical < kColumnCount ? logical : -1;
}

int32_t DbuPowerSetupWindowProvider::FirstUnitOfKind(int32_t kind)
{
    // Each kind owns three consecutive units starting here: kind 1 has 3 to 5, kind 3 has 6 to 8,
    // kind 4 has 9 to 11, and every other kind has 0 to 2.
    switch (kind)
    {
    case 1:
        return 3;
    case 3:
        return 6;
    case 4:
        return 9;
    default:
        return 0;
    }
}

int64_t DbuPowerSetupWindowProvider::NumberOfRows()
{
    return static_cast<int64_t>(rows_.size());
}

int32_t DbuPowerSetupWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    headers.clear();
    const UxCellFormat format = PowerSetupCellFormat();
    for (int32_t column = 0; column < kColumnCount; ++column)
    {
        // GetRowCells skips the same column, so the headers and the cells stay aligned.
        if (column == kCalibrationColumn && !calibrationColumn_)
            continue;
        const PowerSetupColumnRow& row = kPowerSetupColumns[column];
        headers.push_back({LoadStrW(row.title), row.width, format});
    }
    return static_cast<int32_t>(headers.size());
}

std::wstring DbuPowerSetupWindowProvider::CellText(uint32_t channel, int32_t column) const
{
    const DbuPowerChannelSetup& setup = setups_[channel];
    switch (column)
    {
    case kNameColumn:
        return setup.probeName;
    case kTitleColumn:
        return setup.title;
    case kCalibrationColumn:
    {
        // Calibration only applies to kind-0 channels. A set-up calibration of 1.0 is shown as
        // "1.000".
        if (setup.kind != 0)
            return L"--";
        char text[48];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(setup.calibration));
        return UxM2U(text);
    }
    case kThresholdColumn:
    {
        // The threshold is kept raw and shown in the display unit. Without a manager the value
        // stays 0 and "0" is shown. The stream gives 6 significant digits.
        double value = 0.0;
        if (const DbuPowerProbeManager* probe = Probe())
            probe->RawToValue(channel, setup.threshold, value);
        std::ostringstream text;
        text << value;
        return UxM2U(text.str());
    }
    case kUnitColumn:
        return DbuPowerUnitText(setup.unit);
    case kActionColumn:
        // An action outside the table shows an empty cell.
        return setup.action >= 0 && setup.action < kPowerActionCount
                   ? ActionTexts()[static_cast<size_t>(setup.action)]
                   : std::wstring();
    default:
        return {};
    }
}

bool DbuPowerSetupWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    const int32_t channel = ChannelOfRow(row);
    if (channel < 0)
        return false;
    const auto index = static_cast<uint32_t>(channel);
    // Read once per row, so every cell of the row uses the same running state.
    const bool running = TargetRunning();
    content.Clear();
    const UxCellFormat format = PowerSetupCellFormat();
    for (int32_t column = 0; column < kColumnCount; ++column)
    {
        if (column == kCalibrationColumn && !calibrationColumn_)
            continue;
        const bool editable = column == kTitleColumn || column == kThresholdColumn ||
                              (column == kCalibrationColumn && setups_[index].kind == 0);
        UxCellFormat cell = format;
        // Editable cells may not be edited while the target runs.
        cell.readOnly = editable && !running ? 0 : 1;
        content.cells.push_back(CellText(index, column));
        content.formats.push_back(cell);
    }
    // The check mark mirrors the set-up's enabled flag.
    content.checkMark = setups_[index].enabled ? UxCheckMark::kSet : UxCheckMark::kClear;
    return true;
}

bool DbuPowerSetupWindowProvider::Apply(uint32_t channel, const DbuPowerChannelSetup& changed)
{
    DbuPowerProbeManager* probe = Probe();
    // A refusal from the manager leaves the local copy unchanged and skips the redraw.
    if (!probe || !probe->SetChannelSetup(channel, changed))
        return false;
    setups_[channel] = changed;
    NormalUpdate(-1);
    return true;
}

void DbuPowerSetupWindowProvider::ToggleCheckMark(int64_t row)
{
    const int32_t channel = ChannelOfRow(row);
    // Rows outside the list and a running target leave the flag unchanged.
    if (channel < 0 || TargetRunning())
        return;
    DbuPowerChannelSetup changed = setups_[static_cast<size_t>(channel)];
    changed.enabled = !changed.enabled;
    Apply(static_cast<uint32_t>(channel), changed);
}

bool DbuPowerSetupWindowProvider::GetEditableString(int64_t row, int32_t column, std::wstring& text)
{
    const int32_t channel = ChannelOfRow(row);
    const int32_t logical = LogicalColumn(column);
    // The framework gives a visible column, and it is mapped to its logical column before testing.
    // The editable rule is the same one GetRowCells uses.
    if (channel < 0 || TargetRunning())
        return false;
    const bool editable = logical == kTitleColumn || logical == kThresholdColumn ||
                          (logical == kCalibrationColumn && setups_[static_cast<size_t>(channel)].kind == 0);
    if (!editable)
        return false;
    // The edit starts from the cell's text, so a threshold is edited in its display unit.
    text = CellText(static_cast<uint32_t>(channel), logical);
    return true;
}

bool DbuPowerSetupWindowProvider::SetValue(int64_t row, int32_t column, const std::wstring& value)
{
    const int32_t channel = ChannelOfRow(row);
    if (channel < 0 || TargetRunning())
        return false;
    const auto index = static_cast<uint32_t>(channel);
    DbuPowerChannelSetup changed = setups_[index];
    switch (LogicalColumn(column))
    {
    case kTitleColumn:
        changed.title = value;
        break;
    case kCalibrationColumn:
    {
        if (changed.kind != 0)
            return false;
        double calibration = 0.0;
        // A text that is no number reads as 0, which no calibration may be.
        if (!ReadPowerNumber(value, calibration))
            calibration = 0.0;
        // The test is made after narrowing to float, so a value such as 1e-50, which becomes 0.0F,
        // is refused as well.
        if (static_cast<float>(calibration) == 0.0F)
        {
            ReportWarningRes(DbuPowerText::kZeroCalibration);
            return false;
        }
        changed.calibration = static_cast<float>(calibration);
        break;
    }
    case kThresholdColumn:
    {
        double threshold = 0.0;
        // A text that is no finite number would read as 0 and so switch a halt on a threshold
        // off unseen; a negative threshold cannot be a raw sample.
        if (!ReadPowerNumber(value, threshold) || threshold < 0.0)
        {
            ReportWarning(kIllegalExpression);
            return false;
        }
        const DbuPowerProbeManager* probe = Probe();
        // The display value is converted back into a raw sample, straight into the changed set-up.
        // Truncation toward zero means the value shown afterwards may differ slightly from the
        // text typed.
        if (!probe || !probe->ValueToRaw(index, threshold, changed.threshold))
            return false;
        break;
    }
    default:
        return false;
    }
    return Apply(index, changed);
}

void DbuPowerSetupWindowProvider::SetSelection(int64_t row)
{
    // A selection that is not a row is stored as -1, so the context menu then offers nothing.
    selected_ = ChannelOfRow(row) >= 0 ? row : -1;
    UxFlatListWindowProvider::SetSelection(selected_);
}

bool DbuPowerSetupWindowProvider::GetHelpTag(std::string& tag)
{
    tag = sampling_ ? "QVW_DBU_WND_POWER_SAMPLE_SETUP" : "QVW_DBU_WND_POWER_SETUP";
    return true;
}

bool DbuPowerSetupWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{{0, 1, 1, 1}, UxColor::GetPowerLogFamilyColor()};
    return true;
}

bool DbuPowerSetupWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    items.clear();
    // The menu offers the three units of the channel's kind, then an empty, disabled item with id
    // 3, then the five actions. Every entry is disabled while the target runs. The current unit
    // and action are checked.
    const int32_t channel = ChannelOfRow(selected_);
    if (channel < 0)
        return false;
    const DbuPowerChannelSetup& setup = setups_[static_cast<size_t>(channel)];
    const DbuPowerProbeManager* probe = Probe();
    const bool running = TargetRunning();
    const int32_t first = FirstUnitOfKind(setup.kind);
    bool smallestAllowed = true;
    // The smallest unit is allowed for kinds 0 and 2 only when the probe allows the smallest
    // current unit, and for kind 3 only when it allows the smallest power unit. Kinds 1 and 4
    // always allow it.
    if (setup.kind == 0 || setup.kind == 2)
        smallestAllowed = probe && probe->SmallestCurrentUnit();
    else if (setup.kind == 3)
        smallestAllowed = probe && probe->SmallestPowerUnit();
    for (int32_t offset = 0; offset < 3; ++offset)
        items.push_back({DbuPowerUnitText(first + offset), kFirstUnitCommand + offset,
                         !running && (offset != 0 || smallestAllowed), setup.unit == first + offset});
    items.push_back({std::wstring(), 3, false, false});
    for (int32_t action = 0; action < kPowerActionCount; ++action)
        items.push_back({ActionTexts()[static_cast<size_t>(action)], kFirstActionCommand + action, !running,
                         setup.action == action});
    return true;
}

void DbuPowerSetupWindowProvider::HandleContextMenu(int32_t commandId)
{
    const int32_t channel = ChannelOfRow(selected_);
    if (channel < 0 || TargetRunning())
        return;
    DbuPowerChannelSetup changed = setups_[static_cast<size_t>(channel)];
    // The unit is the kind's first unit plus the offset: for kind 3, kFirstUnitCommand+1 gives
    // unit 7. Any other command changes nothing and ends in a plain update.
    if (commandId >= kFirstUnitCommand && commandId < kFirstUnitCommand + 3)
        changed.unit = FirstUnitOfKind(changed.kind) + commandId - kFirstUnitCommand;
    else if (commandId >= kFirstActionCommand && commandId < kFirstActionCommand + kPowerActionCount)
        changed.action = commandId - kFirstActionCommand;
    const DbuPowerChannelSetup& old = setups_[static_cast<size_t>(channel)];
    if (changed.unit != old.unit || changed.action != old.action)
        Apply(static_cast<uint32_t>(channel), changed);
    else
        NormalUpdate(-1);
}

void DbuPowerSetupWindowProvider::SetFrequency(DbuPowerFrequency& frequency)
{
    if (DbuPowerProbeManager* probe = Probe())
        probe->SetFrequency(frequency);
    // The local copy takes the record as the manager left it, or as given when there is no
    // manager.
    frequency_ = frequency;
}

namespace
{

class DbuPowerSetupFactory final : public DfListModelFactory
{
public:
    // The factory's name depends on the flavour, and the help tag and window type follow the same
    // flavour.
    explicit DbuPowerSetupFactory(bool sampling)
        : DfListModelFactory(sampling ? "DRIVER_POWER_SAMPLE_SETUP" : "DRIVER_POWER_LOG_SETUP"),
          sampling_(sampling)
    {
    }

    bool KeepsLayout() const override { return false; }
    std::string GetTitle() const override
    {
        return LoadStr(sampling_ ? DbuPowerText::kSampleSetupTitle : DbuPowerText::kLogSetupTitle);
    }
    // Gives null instead of throwing when allocation fails.
    UxListModel2* CreateModel() override { return new (std::nothrow) DbuPowerSetupWindowProvider(sampling_); }
    UxUniversalListModel* CreateUniversalModel() override
    {
        auto* window = new (std::nothrow) DbuPowerSetupWindowProvider(sampling_);
        if (!window)
            return nullptr;
        auto* wrapper = new (std::nothrow) UxUniversalFlatWrapper<DbuPowerSetupWindowProvider>(window);
        // When the wrapper cannot be made, the window is detached and null is returned.
        if (!wrapper)
            window->Detach();
        return wrapper;
    }
    void SetAvailable() override { flag_ = 1; }
    void ClearAvailable() override { flag_ = 0; }

private:
    bool sampling_;
    uint8_t flag_ = 0;
};

} // namespace

// Each made on first use, after the framework's registry it enters (see the list windows').
DfListModelFactory& DbuPowerSetupFactoryOf(bool sampling)
{
    // Each flavour has its own function-local factory, constructed on its first call.
    if (sampling)
    {
        static DbuPowerSetupFactory sample(true);
        return sample;
    }
    static DbuPowerSetupFactory log(false);
    return log;
}

void DbuRegisterPowerSetupWindow(const DbuPowerProbeManager& probe)
{
    // Called before the factory is first made, so the registry exists first, as the note on
    // DbuPowerSetupFactoryOf requires.
    UxListWindowFactory2::Find({});
    const bool sampling = probe.IsSampling();
    DfListModelFactory& factory = DbuPowerSetupFactoryOf(sampling);
    // The native view with its frequency bar, in the native IDE and in a test run.
    if (UxUsingModeIsVT() || UxUsingModeIsTesting())
    {
        // The view class comes from the window-type table and is empty for a name it does not
        // know.
        const DbuPowerWindowType* type = DbuFindPowerWindowType(factory.GetName());
        const std::string view = type ? std::string(type->viewClass) : std::string();
        if (sampling)
        {
            // Each flavour has its own static spec, built on that flavour's first registration
            // only. Later calls leave it as first built.
            static const UxListWinFactorySpec spec(factory.GetName(), DbuPowerWindowId(factory.GetName()),
                                                   view, GetResourceModule(), kDbuPowerWindowPosition);
        }
        else
        {
            static const UxListWinFactorySpec spec(factory.GetName(), DbuPowerWindowId(factory.GetName()),
                                                   view, GetResourceModule(), kDbuPowerWindowPosition);
        }
    }
    // The factory is registered in every mode, not only where the native view is specified.
    DfRegisterListModelFactory(&factory, nullptr);
}
