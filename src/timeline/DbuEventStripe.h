#pragma once
// The event log of the window's core on the timeline: one row per event channel, by default a
// bar at each event with its value. Its tool tip names the event nearest the pointer (the one
// whose value a line holds), with the value, the program counter, the time and the distances to
// the channel's neighbours; a double click puts the cursor on that event and shows its code.
#include "timeline/DbuLogStripeKinds.h"

#include <array>
#include <string>

class DbuEventLogManager;
class DbuEventLogKeeper;

class DbuEventStripe final : public DbuLogStripe
{
public:
    explicit DbuEventStripe(DbuGraphWindow& window);
    ~DbuEventStripe() override;

    static std::string Key() { return kDbuEventStripeKind.key; }
    static std::wstring Description() { return DbuLogStripe::Description(kDbuEventStripeKind); }

    bool Initialize() override;
    std::string GetTooltip(int x, int y) override;
    void GoToTime(uint64_t time, int x, int y) override;
    void GetGraphColors(bool evenRow, GraphColors& colors) const override;
    void GetDefaultSetup(GraphSetup& setup) const override;
    void OnSourcesRebuilt() override;
    bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                          uint64_t& identity) override;

    const std::wstring& ChannelName(uint32_t channel) const { return channelNames_.at(channel); }

private:
    struct Neighbours
    {
        bool hasPrevious = false;
        uint64_t previousTime = 0;
        uint64_t previousSequence = 0;
        bool hasNext = false;
        uint64_t nextTime = 0;
        uint64_t nextSequence = 0;
    };
    Neighbours FindNeighbours(uint32_t channel, uint64_t time) const;
    // The event a pointer at `time` is on in a row of bars: of the channel's two neighbours of the
    // time, the nearer (the later one on a tie), taken among those drawn in the pointer's pixel
    // column when either is; false when there is neither.
    bool FindNearest(uint32_t channel, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    // The channel's event before (or after) the one whose entry is `own` at `time`.
    bool FindBeside(uint32_t channel, uint64_t time, uint64_t own, bool later, uint64_t& sequence) const;
    // The x of a time, held to the plot's edges: where a span reaching past them ends.
    int XOf(uint64_t time) const;
    // The x of the column a bar at `time` is drawn in, as far past the plot's edges as the time
    // lies beyond them: a bar's reach is measured from where it is, never from an edge.
    int BarXOf(uint64_t time) const;

    DbuEventLogManager* manager_ = nullptr;
    DbuEventLogKeeper* keeper_ = nullptr;
    std::array<std::wstring, 4> channelNames_;
};
