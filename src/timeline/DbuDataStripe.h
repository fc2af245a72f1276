#pragma once
// The data log of the window's core on the timeline: one row per data-log source, by default a
// line of the logged values. Its tool tip names the access whose value the line holds at the
// pointer (address, value, PC, read or write, time, and the source's extremes); a double click
// puts the cursor on that access, selects it in the data log window and shows its code.
#include "logs/DbuDataLogManager.h"
#include "timeline/DbuLogStripeKinds.h"

#include <string>
#include <vector>

class DbuDataLogKeeper;

// The data family's stripes (the data log's and data sampling's) share their look: the row colours
// but for the last two positions, the band colours, and the default setup (a line twice as high
// with its values, line or analog, hexadecimal switchable).
void DbuDataFamilyGraphColors(bool evenRow, GdiColor eleventh, GdiColor twelfth, GraphColors& colors);
void DbuDataFamilyDefaultSetup(bool allowListWindow, GraphSetup& setup);
DbuStripe::Colors DbuDataFamilyStripeColors();
constexpr GdiColor kDbuDataFamilyMarkColor = GdiRGB(255, 0, 0);

class DbuDataStripe final : public DbuLogStripe
{
public:
    struct SourceInfo
    {
        uint32_t source = 0;
        DataLogSourceInfo info;
    };

    explicit DbuDataStripe(DbuGraphWindow& window);
    ~DbuDataStripe() override;

    static std::string Key() { return kDbuDataStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuDataStripeKind); }

    bool Initialize() override;
    std::string GetTooltip(int x, int y) override;
    void GoToTime(uint64_t time, int x, int y) override;
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    void OnSourcesRebuilt() override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;

    const std::vector<SourceInfo>& SourceInfos() const { return sourceInfos_; }

private:
    const SourceInfo* InfoOf(size_t row) const;

    DbuDataLogManager* manager_ = nullptr;
    DbuDataLogKeeper* keeper_ = nullptr;
    std::vector<SourceInfo> sourceInfos_;
};
