#pragma once
// The common base of the stripes that show a log. It attaches the log's stripe content and
// shows each source of the log as a row drawn by the renderer the user chose (line, bar,
// column, binary or analog), with the row's setup remembered by the source's title across
// sessions. It sizes the stripe and its label column, draws rows, marks and the selection
// through an off-screen buffer, answers tool tips, and builds and carries out a row's context
// menu (with the viewing-range dialog). A kind supplies its title, colours, default setup, tool
// tips and double-click action; a stripe without rows shows the empty band.
#include "kernelapi/DkNotifySubscriber.h"
#include "logs/DbuStripeContentApi.h"
#include "runtime/GeThread.h"
#include "timeline/DbuGraphWindowStripe.h"
#include "timeline/DbuLogLimitDlg.h"
#include "timeline/DbuStripeGraph.h"
#include "timeline/DbuStripePaint.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DbuStripe : public DbuGraphWindow::Stripe, public DkNotifySubscriber, public DbuStripeGraphHost
{
public:
    using Colors = DbuStripeColors;

    struct SourceRow
    {
        uint32_t source = 0;
        bool dirty = true;
        uint64_t lastSampleTime = 0;
        GraphSetup setup;
        DataLogSymbol symbol;
        DbuLogValueStats observedRange;
        GraphColors colors;
    };

    struct RememberedSetup
    {
        std::string title;
        GraphSetup setup;
    };

    static constexpr size_t kRememberedSetups = 20;

    DbuStripe(DbuGraphWindow& window, std::wstring title);
    ~DbuStripe() override;

    bool HasData() override;
    DbuTimeRange GetDataTimeRange() override;
    std::string GetName() const override;
    int GetHeight() override;
    int GetLabelWidth() override;
    int GetClock() const override;
    bool Poll() override;
    bool HasToolTipAt(int x, int y, GdiRect& rect) override;
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip) override;
    void OnFontsChanged() override;
    void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) override;
    void OnContextCommand(int x, int y, int id) override;
    void OnDoubleClick(int x, int y) override;
    bool FindNext(uint64_t from, uint64_t& out) override;
    bool FindPrevious(uint64_t from, uint64_t& out) override;

    void HearKernelNotifications(bool on) override;
    void Notify(uint8_t code) override;

    // The stripe's own operations, which the kinds may refine.
    virtual void GoToTime(uint64_t time, int x, int y);
    int64_t ValueToDisplay(bool isUpper, int row, int64_t value) const override;
    int64_t ValueFromDisplay(int row, int64_t value) const override;
    std::string GetSourceTitle(int row) const override;
    std::string FormatValue(int row, int64_t value) const override;
    bool AlternateIntervals() const override { return true; }
    virtual void GetGraphColors(bool evenRow, GraphColors& colors) const;
    virtual void GetDefaultSetup(GraphSetup& setup) const;
    virtual void OnSourcesRebuilt() {}
    // The entry a tool tip at `time` in the row shows: the tip's band (narrowed from `tip`) and
    // the entry's identity; false when there is none.
    virtual bool GetSampleToolTip(uint64_t from, uint64_t to, size_t row, uint64_t time, GdiRect& tip,
                                  uint64_t& identity);
    virtual bool GetListWindowName(std::string& name) const;

    // What the renderers ask.
    GdiFont GetTextFont() const override { return GetProportionalFont(0); }
    GdiFont GetDigitFont() const override { return GetProportionalFont(1); }
    uint64_t GetLogEndTime() const override;
    bool AsksValueColors() override;
    const TimeInfoI& GraphTime() const override { return TimeInfo(); }
    int GraphClock() const override { return GetClock(); }
    std::string FormatDuration(uint64_t nanoseconds) const override;

    bool IsAttached() const { return content_ != nullptr; }
    bool IsEnabled() const { return enabled_; }
    const std::vector<SourceRow>& Rows() const { return rows_; }
    const std::list<RememberedSetup>& RememberedSetups() const { return remembered_; }
    DbuStripeGraph* GraphOf(size_t row) const;
    // The row whose span holds y (both ends included), y counted from the stripe's top as the
    // window hands it to the stripe's mouse operations; 0 when none does.
    size_t RowAtY(int y) const;
    // The middle of a row, counted the same way; -1 for a row the stripe does not have.
    int RowMiddle(int row) override;
    int TextHeight() const { return textHeight_; }

    // Reads the remembered setups from the section; from then on every change of them is
    // written back there at once (a stripe may outlive the host's storage, which ends with
    // the process, so none waits for the stripe's end).
    void LoadSetups(const std::string& section, int core);
    void StoreSetups(const std::string& section, int core) const;

protected:
    // With a content the stripe reads it from now on; with none it shows the empty band.
    void AttachContent(DbuStripeContentApi* content);
    DbuStripeContentApi* Content() const { return content_; }
    // The source's last entry at or before `time`, and its first at or after it, to the
    // nanosecond the window draws it at. The content's lookups look strictly before and after the
    // tick of the log's clock that a time falls on (the nearest, which may span many nanoseconds
    // and lie on either side of the time), so they are asked from the next and the previous tick
    // and an entry past the time on its own tick is stepped over.
    bool FindSourceAtOrBefore(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    bool FindSourceAtOrAfter(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    // The last entry of any source at or before `time`.
    bool FindAtOrBefore(uint64_t time, uint64_t& found, uint64_t& sequence) const;
    // The times drawn in the pixel column a pointer at `time` is on (the pointer's own time is
    // the column's middle): an entry at any of them is under the pointer.
    DbuTimeRange PointerSpan(uint64_t time) const { return DbuPixelTimeSpan(TimeInfo(), time); }
    // The entry a pointer at `time` picks in a row that shows, right of each entry, what the
    // entry set (a level, a state): the last one drawn in the pointer's column or left of it
    // (kAnySource: of every source).
    static constexpr uint32_t kAnySource = ~uint32_t{0};
    bool FindDrawnAtOrBefore(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    // The entry a pointer at `time` picks in a row whose entries stand for what came before them
    // (a sample of the period that ends at it): the first one drawn in the pointer's column or
    // right of it.
    bool FindDrawnAtOrAfter(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    void SetColors(const Colors& colors) { colors_ = colors; }
    void SetMarkColor(GdiColor color) { markColor_ = color; }
    void SetSorting(bool sortRows, bool byIndex, bool ascending);
    bool SortsByIndex() const { return sortByIndex_; }
    // Whether the next refresh must draw the stripe again, for kinds that carry out their own
    // commands.
    void SetRedrawPending(bool pending) { redrawPending_ = pending; }
    // The empty band: title, the on (no data yet) or off text, the selection and the cursor
    // lines.
    void DrawEmpty(GdiSurface& dc, const GdiRect& rect, bool enabled);
    const std::wstring& Title() const { return title_; }
    // The tip of the last hit test: the row's source and the entry's identity.
    uint32_t ToolTipSource() const { return toolTipSource_; }
    uint64_t ToolTipIdentity() const { return toolTipIdentity_; }
    // The kind's own record of the row's source among its records, each naming its source in
    // the field `source`; null for a row that does not exist or a source without a record.
    template <class Record>
    const Record* RecordOfRow(const std::vector<Record>& records, uint32_t Record::*source, size_t row) const
    {
        if (row >= rows_.size())
            return nullptr;
        const uint32_t wanted = rows_[row].source;
        const auto found =
            std::find_if(records.begin(), records.end(),
                         [source, wanted](const Record& record) { return record.*source == wanted; });
        return found == records.end() ? nullptr : &*found;
    }
    // The kind's records of the content's sources (up to `last`): one for each source that
    // `describe(source, record)` finds, its number in the field `source`; none without a content.
    template <class Record, class Describe>
    void CollectSourceRecords(std::vector<Record>& records, uint32_t Record::*source,
                              const Describe& describe, uint32_t last = ~uint32_t{0}) const
    {
        records.clear();
        if (!content_)
            return;
        last = std::min(last, content_->GetLastSourceIndex());
        for (uint32_t number = 0; number <= last && number != ~uint32_t{0}; ++number)
        {
            Record record;
            record.*source = number;
            if (describe(number, record))
                records.push_back(std::move(record));
        }
    }

private:
    struct DrawContext
    {
        GdiSurface* dc = nullptr;
        GdiRect rect;
        SelectionPixels selection;
        bool rectChanged = false;
    };

    // A content lookup of the last entry strictly before a time.
    using EarlierLookup = std::function<bool(uint64_t, uint64_t&, uint64_t&)>;
    bool FindAtOrBeforeTick(const EarlierLookup& earlier, uint64_t time, uint64_t& found,
                            uint64_t& sequence) const;
    bool FindAtOrBeforeTime(const EarlierLookup& earlier, uint64_t time, uint64_t& found,
                            uint64_t& sequence) const;
    bool FindSourceAtOrAfterTick(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const;
    void MeasureFonts();
    void RebuildRows();
    void CreateGraph(size_t index);
    bool RefreshRowSamples(SourceRow& row, bool first, bool forced, bool& observedValid);
    bool DrawSourceRows(DrawContext& context);
    void DrawMarks(DrawContext& context);
    void RememberSetup(const std::string& title, const GraphSetup& setup);
    bool NeedsRebuild() const;
    bool RunViewingRange(SourceRow& row, GraphSetup& setup, bool& hex);

    std::wstring title_;
    DbuStripeContentApi* content_ = nullptr;
    bool enabled_ = false;
    bool sampledTime_ = false;
    bool remeasureFonts_ = true;
    bool fontsMeasured_ = false;
    bool redrawPending_ = true;
    int textHeight_ = 10;
    int digitHeight_ = 10;
    GdiRect rect_;
    int drawnTop_ = 0;
    uint32_t toolTipSource_ = ~uint32_t{0};
    uint64_t toolTipIdentity_ = ~uint64_t{0};
    GdiColor markColor_ = GdiRGB(255, 0, 0);
    std::vector<SourceRow> rows_;
    std::map<size_t, std::unique_ptr<DbuStripeGraph>> graphs_;
    std::list<RememberedSetup> remembered_;
    std::string setupSection_;
    int setupCore_ = 0;
    bool sortRows_ = false;
    bool sortByIndex_ = true;
    bool sortAscending_ = true;
    bool sortPending_ = false;
    bool windowMoved_ = true;
    DbuTimeRange cachedRange_{0, 0};
    uint64_t cachedEnd_ = 0;
    std::vector<DbuStripeSample> samples_;
    uint32_t firstSamplePosition_ = 0;
    Colors colors_;
    DbuStripeBuffer buffer_;
    GeThread::Mutex mutex_;
};
