#pragma once
// The memory usage log on the real-time window: one row, by default an analog graph of the host
// process's memory use in kB over wall-clock time, its range from the log's smallest and largest
// figure. Its tip names the stripe; a double click puts the cursor on the first sample after the
// pointer and selects it in the memory usage window.
//
// The log lives in a subsystem built after the timeline: its owner lends the stripe the log's
// manager and its open list window through a link it installs.
#include "timeline/DbuLogStripeKinds.h"

#include <string>

class DbuLogKeeper;
class DbuLogManager;
class UxFlatListWindowProvider;

// How the stripe finds the memory usage log: its manager (null: no log) and its open list
// window (null: none). Either may be null when nothing is installed.
struct DbuMemUsageStripeLink
{
    DbuLogManager* (*manager)() = nullptr;
    UxFlatListWindowProvider* (*logWindow)() = nullptr;
};
void DbuSetMemUsageStripeLink(const DbuMemUsageStripeLink& link);

class DbuMemUsageStripe final : public DbuLogStripe
{
public:
    explicit DbuMemUsageStripe(DbuGraphWindow& window);
    ~DbuMemUsageStripe() override;

    static std::string Key() { return kDbuMemUsageStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuMemUsageStripeKind); }

    bool Initialize() override;
    std::string GetTooltip(int x, int y) override;
    void GoToTime(uint64_t time, int x, int y) override;
    std::string GetSourceTitle(int row) const override;
    std::string FormatValue(int row, int64_t value) const override;
    bool AlternateIntervals() const override { return false; }
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;
    // The log's own last sample: the memory log's real clock is neither the target's nor the
    // sampling one, whose latest times the other stripes end at.
    uint64_t GetLogEndTime() const override;

    // The memory usage list window while it is open, else null.
    UxFlatListWindowProvider* GetLogWindow() const;

private:
    int XOf(uint64_t time) const;

    DbuLogManager* manager_ = nullptr;
    DbuLogKeeper* keeper_ = nullptr;
};
