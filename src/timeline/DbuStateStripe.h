#pragma once
// The interrupt log of the window's core and the state log on the timeline: one row per id that
// occurred, high while the id is active. Its tool tip names the interval under the pointer (start,
// end and duration, or an open end while the id has not left yet); a double click puts the cursor
// on the entry at or before the pointer, selects it in the log's list window and shows its code.
#include "logs/DbuStateLogManager.h"
#include "timeline/DbuLogStripeKinds.h"

#include <string>
#include <vector>

class DbuStateLogKeeper;
class UxFlatListWindowProvider;

class DbuStateStripe : public DbuLogStripe
{
public:
    struct LaneState
    {
        uint32_t source = 0;
        DbuStateInfo info;
    };

    // Context-menu commands of the kind.
    enum Command : int
    {
        kCmdEnable = 1,
        kCmdClear = 2,
        kCmdGoTo = 3,
        kCmdSortByName = 5,
        kCmdSortById = 6,
        kCmdPrevious = 9,
        kCmdNext = 10,
        kCmdBreakWindow = 12,
    };

    ~DbuStateStripe() override;

    bool Initialize() override;
    DbuTimeRange GetDataTimeRange() override;
    std::string GetTooltip(int x, int y) override;
    void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) override;
    void OnContextCommand(int x, int y, int id) override;
    void GoToTime(uint64_t time, int x, int y) override;
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    void OnSourcesRebuilt() override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;
    bool GetListWindowName(std::string& name) const override;
    // The log's list window when it is open.
    virtual UxFlatListWindowProvider* GetLogWindow() const = 0;

    const std::vector<LaneState>& LaneStates() const { return laneStates_; }
    DbuStateLogManager* Manager() const { return manager_; }

protected:
    struct Flavour
    {
        bool interrupt;
        uint32_t numberedLevelText;
        uint32_t openIntervalText;
        GdiColor background; // label background and message text
        GdiColor dark;       // row colour 6
        GdiColor light;      // row colour 10
    };
    DbuStateStripe(DbuGraphWindow& window, const DbuLogStripeKindRow& kind, const Flavour& flavour);

private:
    const LaneState* LaneOf(size_t row) const;
    std::string TimeText(Dbu::Trace::Timestamp time, bool exact) const;
    std::string SortKey() const;
    void StoreSort() const;
    int SettingsCore() const;

    const DbuLogStripeKindRow& kind_;
    Flavour flavour_;
    DbuStateLogManager* manager_ = nullptr;
    DbuStateLogKeeper* keeper_ = nullptr;
    int settingsCore_ = 0;
    std::vector<LaneState> laneStates_;
    uint64_t toolTipEndEntry_ = ~uint64_t{0};
    std::vector<std::wstring> menuTexts_;
};

class DbuInterruptStripe final : public DbuStateStripe
{
public:
    explicit DbuInterruptStripe(DbuGraphWindow& window);
    static std::string Key() { return kDbuInterruptStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuInterruptStripeKind); }
    UxFlatListWindowProvider* GetLogWindow() const override;
};

class DbuUnitStripe final : public DbuStateStripe
{
public:
    explicit DbuUnitStripe(DbuGraphWindow& window);
    static std::string Key() { return kDbuUnitStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuUnitStripeKind); }
    UxFlatListWindowProvider* GetLogWindow() const override;
};
