#pragma once
// The data-sampling log in the sampled-time window: one row per sampled expression, by default a
// line of its values. Its tool tip names the expression, its address, the value the line holds at
// the pointer with its time, and the expression's extremes; a double click puts the cursor on the
// row's last sample at or before the clicked time and selects it in the data-sample list window.
// Item 516 opens the set-up window.
#include "timeline/DbuDataSampleStripeSource.h"
#include "timeline/DbuLogStripeKinds.h"

#include <string>
#include <vector>

class DbuDataSampleStripe final : public DbuLogStripe
{
public:
    struct RowInfo
    {
        uint32_t id = 0;
        DbuDataSampleStripeSetup setup;
    };

    explicit DbuDataSampleStripe(DbuGraphWindow& window);
    ~DbuDataSampleStripe() override;

    static std::string Key() { return kDbuDataSampleStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuDataSampleStripeKind); }

    bool Initialize() override;
    std::string GetTooltip(int x, int y) override;
    void GoToTime(uint64_t time, int x, int y) override;
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    void OnSourcesRebuilt() override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;
    bool GetListWindowName(std::string& name) const override;

    const std::vector<RowInfo>& RowInfos() const { return rowInfos_; }

private:
    const RowInfo* InfoOf(size_t row) const;

    DbuDataSampleStripeSource* source_ = nullptr;
    std::vector<RowInfo> rowInfos_;
};
