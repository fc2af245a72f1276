#include "timeline/DbuStripe.h"

#include "mfc/DfDialogs.h"
#include "norfra/UxPersistentStorage.h"
#include "norfra/UxText.h"
#include "runtime/DbuTimestamp.h"
#include "runtime/ResString.h"
#include "timeline/StripeWindowContext.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <utility>

namespace
{

constexpr uint32_t kStripeEnabledText = 25779;
constexpr uint32_t kStripeClearText = 25782;
constexpr uint32_t kStripeNoDataText = 25822;
constexpr uint32_t kStripeDisabledText = 25813;
constexpr uint32_t kStripeViewingRangeText = 25802;
constexpr uint32_t kStripeSizeMenuText = 25880;
constexpr uint32_t kStripeSmallText = 25850;
constexpr uint32_t kStripeKindMenuText = 26022;
constexpr uint32_t kStripeFirstKindText = 26023;
constexpr uint32_t kStripeFillText = 25803;
constexpr uint32_t kStripeShowValuesText = 25804;
constexpr uint32_t kStripeHexText = 25940;
constexpr uint32_t kStripeGoToText = 25805;
constexpr uint32_t kStripeListWindowText = 26011;
constexpr uint32_t kStripeRangeTitleText = 25859;

// Context-menu commands of a row.
enum StripeCommand : int
{
    kStripeCmdTitle = 0,
    kStripeCmdEnable = 1,
    kStripeCmdClear = 2,
    kStripeCmdRowTitle = 3,
    kStripeCmdViewingRange = 4,
    kStripeCmdSmall = 6,
    kStripeCmdMedium = 7,
    kStripeCmdLarge = 8,
    kStripeCmdEndSize = 9,
    kStripeCmdFirstKind = 257,
    kStripeCmdEndKinds = 262,
    kStripeCmdFill = 512,
    kStripeCmdShowValues = 513,
    kStripeCmdHex = 514,
    kStripeCmdGoTo = 515,
    kStripeCmdListWindow = 516,
};

constexpr uint32_t kStripeHideKindMenu = 1u << 15;
constexpr uint32_t kStripeHeightFactors[] = {1, 2, 4};

bool StripeTakesRange(uint32_t kind)
{
    return kind == kDbuGraphLine || kind == kDbuGraphColumn || kind == kDbuGraphAnalog;
}

std::string StripeLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string StripeKeyInfix(int core)
{
    return core == 0 ? std::string() : "Core" + std::to_string(core) + "_";
}

// A sample time as a stamp of the stripe's clock.
Dbu::Trace::Timestamp StripeStamp(int clock, uint64_t ns)
{
    return Dbu::Trace::Timestamp::FromNanoseconds(clock, ns);
}

} // namespace

DbuStripe::DbuStripe(DbuGraphWindow& window, std::wstring title)
    : Stripe(window), DkNotifySubscriber(DkSubscribeLater{}), title_(std::move(title)),
      sampledTime_(window.IsSampledTime())
{
}

void DbuStripe::HearKernelNotifications(bool on)
{
    if (on)
        Subscribe();
    else
        Unsubscribe();
}

DbuStripe::~DbuStripe() = default;

void DbuStripe::AttachContent(DbuStripeContentApi* content)
{
    content_ = content;
    if (!content_)
        return;
    enabled_ = content_->IsGraphEnabled();
    RebuildRows();
    remeasureFonts_ = true;
    MeasureFonts();
}

void DbuStripe::SetSorting(bool sortRows, bool byIndex, bool ascending)
{
    sortRows_ = sortRows;
    sortByIndex_ = byIndex;
    sortAscending_ = ascending;
    sortPending_ = true;
}

bool DbuStripe::HasData()
{
    return content_ && enabled_ && content_->GetEntryCount() != 0;
}

DbuTimeRange DbuStripe::GetDataTimeRange()
{
    DbuTimeRange range;
    uint64_t first = 0;
    uint64_t last = 0;
    if (!content_ || !content_->GetFirstTime(first))
        return range;
    if (!content_->GetLastTime(last))
        last = first;
    return {first, last};
}

std::string DbuStripe::GetName() const
{
    return content_ ? content_->GetClockName() : Stripe::GetName();
}

int DbuStripe::GetClock() const
{
    return content_ ? content_->GetClockIndex() : -1;
}

bool DbuStripe::NeedsRebuild() const
{
    return content_ && (sortPending_ || content_->IsChanged());
}

// ---- rows

void DbuStripe::RememberSetup(const std::string& title, const GraphSetup& setup)
{
    remembered_.remove_if([&title](const RememberedSetup& entry) { return entry.title == title; });
    remembered_.push_front({title, setup});
    while (remembered_.size() > kRememberedSetups)
        remembered_.pop_back();
    if (!setupSection_.empty())
        StoreSetups(setupSection_, setupCore_);
}

void DbuStripe::RebuildRows()
{
    content_->Lock();
    std::vector<SourceRow> kept;
    for (SourceRow& row : rows_)
    {
        std::string name;
        if (content_->HasSource(row.source) && content_->GetSourceName(row.source, name) &&
            name == row.symbol.desc)
            kept.push_back(std::move(row));
    }
    rows_.clear();
    for (uint32_t source = 0; source <= content_->GetLastSourceIndex(); ++source)
    {
        DataLogSymbol symbol;
        if (!content_->GetSourceSymbol(source, symbol))
        {
            if (source == ~uint32_t{0})
                break;
            continue;
        }
        const auto found = std::find_if(kept.begin(), kept.end(),
                                        [source](const SourceRow& row) { return row.source == source; });
        if (found != kept.end())
        {
            found->symbol = symbol;
            content_->GetValueRange(source, found->observedRange);
            rows_.push_back(std::move(*found));
            kept.erase(found);
        }
        else
        {
            SourceRow row;
            row.source = source;
            row.symbol = symbol;
            content_->GetValueRange(source, row.observedRange);
            GraphSetup defaults;
            GetDefaultSetup(defaults);
            const auto remembered =
                std::find_if(remembered_.begin(), remembered_.end(),
                             [&symbol](const RememberedSetup& entry) { return entry.title == symbol.desc; });
            if (remembered != remembered_.end())
            {
                row.setup = remembered->setup;
                row.setup.allowedKinds = defaults.allowedKinds;
                row.setup.allowSourceSwitch = defaults.allowSourceSwitch;
                row.setup.allowListWindow = defaults.allowListWindow;
            }
            else
            {
                row.setup = defaults;
                row.setup.userLower = symbol.factoryMin;
                row.setup.userUpper = symbol.factoryMax;
            }
            RememberSetup(symbol.desc, row.setup);
            rows_.push_back(std::move(row));
        }
        if (source == ~uint32_t{0})
            break;
    }
    if (sortRows_)
    {
        const bool ascending = sortAscending_;
        if (sortByIndex_)
            std::stable_sort(rows_.begin(), rows_.end(),
                             [ascending](const SourceRow& a, const SourceRow& b)
                             { return ascending ? a.source < b.source : b.source < a.source; });
        else
            std::stable_sort(rows_.begin(), rows_.end(),
                             [ascending](const SourceRow& a, const SourceRow& b)
                             {
                                 const std::string left = StripeLower(a.symbol.desc);
                                 const std::string right = StripeLower(b.symbol.desc);
                                 return ascending ? left < right : right < left;
                             });
    }
    sortPending_ = false;
    if (enabled_)
        OnSourcesRebuilt();
    graphs_.clear();
    for (size_t index = 0; index < rows_.size(); ++index)
        CreateGraph(index);
    content_->ClearChanged();
    cachedRange_ = {0, 0};
    content_->Unlock();
}

void DbuStripe::CreateGraph(size_t index)
{
    SourceRow& row = rows_[index];
    std::unique_ptr<DbuStripeGraph> graph =
        DbuMakeStripeGraph(static_cast<int>(index), row.setup, row.symbol, *this);
    GetGraphColors(index % 2 == 0, row.colors);
    graph->SetColors(row.colors);
    graph->SetTextHeights(textHeight_, digitHeight_);
    graphs_[index] = std::move(graph);
}

DbuStripeGraph* DbuStripe::GraphOf(size_t row) const
{
    const auto found = graphs_.find(row);
    return found == graphs_.end() ? nullptr : found->second.get();
}

size_t DbuStripe::RowAtY(int y) const
{
    int top = 0;
    for (size_t index = 0; index < rows_.size(); ++index)
    {
        const DbuStripeGraph* graph = GraphOf(index);
        const int height = graph ? graph->GetHeight() : 0;
        if (y >= top && y <= top + height)
            return index;
        top += height;
    }
    return 0;
}

int DbuStripe::RowMiddle(int row)
{
    int top = 0;
    for (size_t index = 0; index < rows_.size(); ++index)
    {
        const DbuStripeGraph* graph = GraphOf(index);
        const int height = graph ? graph->GetHeight() : 0;
        if (static_cast<int>(index) == row)
            return height > 0 ? top + height / 2 : -1;
        top += height;
    }
    return -1;
}

// ---- size

void DbuStripe::MeasureFonts()
{
    if (!remeasureFonts_)
        return;
    remeasureFonts_ = false;
    StripeWindowContext context(Window());
    const int text = MeasureText(&context.GetDC(), GetProportionalFont(0), "ABCDEFGHIJ").cy;
    const int digit = MeasureText(&context.GetDC(), GetProportionalFont(1), "0123456789").cy;
    if (fontsMeasured_ && text == textHeight_)
        return;
    fontsMeasured_ = true;
    textHeight_ = text;
    digitHeight_ = digit;
    for (auto& [index, graph] : graphs_)
        graph->SetTextHeights(textHeight_, digitHeight_);
}

void DbuStripe::OnFontsChanged()
{
    Stripe::OnFontsChanged();
    remeasureFonts_ = true;
}

int DbuStripe::GetHeight()
{
    if (!content_)
        return textHeight_;
    if (content_->IsChanged())
        RebuildRows();
    if (!enabled_ || rows_.empty())
        return textHeight_;
    int height = 0;
    for (const auto& [index, graph] : graphs_)
        height += graph->GetHeight();
    return height;
}

int DbuStripe::GetLabelWidth()
{
    if (content_ && content_->IsChanged())
        RebuildRows();
    if (!content_ || !enabled_ || rows_.empty())
        return MeasureProportionalText(UxU2M(title_)).cx + 4;
    int need = 0;
    for (size_t index = 0; index < rows_.size(); ++index)
    {
        const DbuStripeGraph* graph = GraphOf(index);
        if (!graph)
            continue;
        const DbuStripeGraph::LabelTexts texts = graph->GetLabelTexts();
        const auto width = [this](const std::string& text)
        { return text.empty() ? 0 : MeasureProportionalText(text).cx; };
        const int t = width(texts.title);
        const int s = width(texts.scale);
        const int u = width(texts.upper);
        const int l = width(texts.lower);
        int rowNeed = 0;
        if (rows_[index].setup.rangeMode != 0 || texts.upper != texts.lower)
        {
            if (rows_[index].setup.heightFactor == 1)
                rowNeed = std::max(l + t + 10, u + s + 10);
            else
                rowNeed = std::max({t + 20, u + s + 10, l + 10});
        }
        else
            rowNeed = std::max(l + t + 10, s + 10);
        need = std::max(need, rowNeed);
    }
    return 4 + need;
}

// ---- polling and drawing

bool DbuStripe::Poll()
{
    if (!content_)
        return false;
    bool repaint = Stripe::Poll();
    if (sampledTime_ ? content_->IsSampledTimelineDirty() : content_->IsTimelineDirty())
    {
        if (sampledTime_)
            content_->SetSampledTimelineDirty(false);
        else
            content_->SetTimelineDirty(false);
        repaint = true;
    }
    const bool enabled = content_->IsGraphEnabled();
    if (enabled != enabled_)
    {
        enabled_ = enabled;
        repaint = true;
    }
    MeasureFonts();
    return repaint || redrawPending_;
}

void DbuStripe::Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect&)
{
    if (!content_)
    {
        DrawEmpty(dc, rect, false);
        return;
    }
    if (NeedsRebuild())
        RebuildRows();
    DrawContext context;
    context.rectChanged = !(rect == rect_);
    rect_ = rect;
    drawnTop_ = rect.top;
    redrawPending_ = false;
    firstSamplePosition_ = 0;
    context.dc = &buffer_.Begin(dc);
    context.rect = rect;
    context.selection = GetSelectionPixels();
    context.dc->SetFont(GetProportionalFont(0));
    if (enabled_ && DrawSourceRows(context))
        DbuDrawStripeCursor(*context.dc, rect.top, rect.bottom, context.selection, colors_.graphBackground);
    else
        DrawEmpty(*context.dc, rect, enabled_);
    buffer_.End(dc, rect);
}

void DbuStripe::DrawEmpty(GdiSurface& dc, const GdiRect& rect, bool enabled)
{
    dc.SetFont(GetProportionalFont(0));
    DbuDrawEmptyStripe(dc, rect, LabelWidth(), GetSelectionPixels(), colors_, UxU2M(title_),
                       LoadStr(enabled ? kStripeNoDataText : kStripeDisabledText));
}

bool DbuStripe::RefreshRowSamples(SourceRow& row, bool first, bool forced, bool& observedValid)
{
    observedValid = false;
    samples_.clear();
    if (content_->GetSourceEntryCount(row.source) == 0)
        return true;
    const uint64_t end = GetLogEndTime();
    const DbuTimeRange visible = TimeInfo().GetVisibleRange();
    if (first)
    {
        const bool bothEmpty = visible.first == visible.last && cachedRange_.first == cachedRange_.last;
        windowMoved_ = (!(visible == cachedRange_) && !bothEmpty) || end != cachedEnd_;
        cachedRange_ = visible;
        cachedEnd_ = end;
    }
    uint64_t last = 0;
    if (content_->GetSourceLastTime(row.source, last))
    {
        const bool newer = last != row.lastSampleTime;
        row.lastSampleTime = last;
        if (!forced && !windowMoved_ && !row.dirty && !newer)
            return false;
    }
    else if (!forced && !windowMoved_ && row.lastSampleTime == 0 && !row.dirty)
        return false;
    const int clock = content_->GetClockIndex();
    content_->Lock();
    if (content_->GetSourceEntryCount(row.source) != 0 && visible.first != kDbuNoTime &&
        visible.last != kDbuNoTime)
        content_->CollectSamples(row.source, StripeStamp(clock, visible.first),
                                 StripeStamp(clock, visible.last), firstSamplePosition_, samples_);
    if (row.setup.rangeMode == 0)
    {
        DbuLogValueStats observed;
        if (content_->GetValueRange(row.source, observed))
        {
            row.observedRange = observed;
            observedValid = observed.valid;
        }
    }
    content_->Unlock();
    return true;
}

bool DbuStripe::DrawSourceRows(DrawContext& context)
{
    if (rows_.empty())
        return false;
    GdiSurface& dc = *context.dc;
    const int split = std::clamp(context.rect.left + LabelWidth(), context.rect.left, context.rect.right);
    int top = context.rect.top;
    for (size_t index = 0; index < rows_.size(); ++index)
    {
        SourceRow& row = rows_[index];
        DbuStripeGraph* graph = GraphOf(index);
        if (!graph)
            continue;
        const int height = graph->GetHeight();
        const int bottom = top + height;
        row.dirty = row.dirty || context.rectChanged;
        bool observedValid = false;
        const bool refreshed = RefreshRowSamples(row, index == 0, context.rectChanged, observedValid);
        if (refreshed)
            graph->SetFirstSamplePosition(firstSamplePosition_);
        if (observedValid)
            graph->SetAutoRange(row.observedRange.minimum, row.observedRange.maximum);
        // The layout's bottom is the row's last pixel line, where a value at the bottom lies.
        const GdiRect area{split, top, context.rect.right, bottom - 1};
        if (refreshed || row.dirty)
        {
            row.dirty = false;
            graph->Layout(dc, area, samples_);
        }
        graph->Paint(dc, {context.rect.left, top, split, bottom}, area, context.selection);
        top = bottom;
    }
    DrawMarks(context);
    return true;
}

void DbuStripe::DrawMarks(DrawContext& context)
{
    if (content_->GetOverflowCount() == 0)
        return;
    const DbuTimeRange visible = TimeInfo().GetVisibleRange();
    std::vector<uint64_t> marks;
    content_->CollectMarks(visible.first, visible.last, marks);
    const SelectionPixels& selection = context.selection;
    int previous = -1;
    bool any = false;
    for (uint64_t mark : marks)
    {
        const DbuPixelAnswer pixel = TimeInfo().TimeToPixel(mark);
        if (pixel.side != 0)
            continue;
        const int x = pixel.x;
        if ((any && x == previous) || (selection.leftVisible && x == selection.leftX) ||
            (selection.rightVisible && x == selection.rightX))
        {
            previous = x;
            any = true;
            continue;
        }
        context.dc->FillRect({x, context.rect.top, x + 1, context.rect.bottom}, markColor_);
        previous = x;
        any = true;
    }
}

// ---- tool tips

bool DbuStripe::HasToolTipAt(int x, int y, GdiRect& rect)
{
    if (!content_ || !enabled_ || rows_.empty())
        return false;
    DbuTimeRange total;
    {
        StripeWindowContext context(Window(), this);
        if (!context.GetTotalDataRange(total))
            return false;
    }
    const uint64_t time = PixelToTime(x);
    // The data's last entry may lie right of the middle of the column it is drawn in.
    if (PointerSpan(time).first > total.last)
        return false;
    uint32_t source = ~uint32_t{0};
    uint64_t identity = ~uint64_t{0};
    if (content_->GetEntryCount() != 0)
    {
        const size_t index = RowAtY(y);
        const SourceRow& row = rows_[index];
        GdiRect tip = rect;
        if (content_->GetSourceEntryCount(row.source) != 0 &&
            GetSampleToolTip(total.first, total.last, index, time, tip, identity))
        {
            source = row.source;
            int top = drawnTop_;
            for (size_t above = 0; above < index; ++above)
                top += GraphOf(above) ? GraphOf(above)->GetHeight() : 0;
            tip.top = top;
            tip.bottom = top + (GraphOf(index) ? GraphOf(index)->GetHeight() : 0);
            rect = tip;
        }
        else
            identity = ~uint64_t{0};
    }
    // Without an entry there is no tip to show, however often the pointer rests there.
    const bool same = identity != ~uint64_t{0} && source == toolTipSource_ && identity == toolTipIdentity_;
    toolTipSource_ = source;
    toolTipIdentity_ = identity;
    return same;
}

bool DbuStripe::GetSampleToolTip(uint64_t, uint64_t, size_t, uint64_t, GdiRect&, uint64_t&)
{
    return false;
}

// ---- menu and commands

void DbuStripe::BuildContextMenu(int, int y, std::vector<DbuGraphMenuItem>& items)
{
    items.push_back({title_, kStripeCmdTitle, false, false});
    items.push_back({LoadStrW(kStripeEnabledText), kStripeCmdEnable, content_ != nullptr, enabled_});
    const bool withRows = content_ && enabled_ && !rows_.empty();
    items.push_back({LoadStrW(kStripeClearText), kStripeCmdClear, withRows, false});
    if (!withRows)
        return;
    const size_t index = RowAtY(y);
    const SourceRow& row = rows_[index];
    const GraphSetup& setup = row.setup;
    items.push_back({UxM2U(row.symbol.desc + ":"), kStripeCmdRowTitle, false, false});
    if (StripeTakesRange(setup.kind))
        items.push_back({LoadStrW(kStripeViewingRangeText), kStripeCmdViewingRange, true, false});
    items.push_back({L">" + LoadStrW(kStripeSizeMenuText), 0, true, false});
    for (size_t size = 0; size < std::size(kStripeHeightFactors); ++size)
        items.push_back({LoadStrW(kStripeSmallText + static_cast<uint32_t>(size)),
                         kStripeCmdSmall + static_cast<int>(size), true,
                         setup.heightFactor == kStripeHeightFactors[size]});
    items.push_back({L"<", kStripeCmdEndSize, true, false});
    if ((setup.allowedKinds & kStripeHideKindMenu) == 0)
    {
        items.push_back({L">" + LoadStrW(kStripeKindMenuText), 0, true, false});
        for (uint32_t kind = 0; kind < kDbuGraphKindCount; ++kind)
            if (setup.allowedKinds & (1u << kind))
                items.push_back({LoadStrW(kStripeFirstKindText + kind),
                                 kStripeCmdFirstKind + static_cast<int>(kind), true, setup.kind == kind});
        items.push_back({L"<", kStripeCmdEndKinds, true, false});
    }
    const DbuStripeGraph* graph = GraphOf(index);
    if (StripeTakesRange(setup.kind))
        items.push_back({LoadStrW(kStripeFillText), kStripeCmdFill, graph && graph->CanFill(), setup.fill});
    items.push_back({LoadStrW(kStripeShowValuesText), kStripeCmdShowValues, setup.kind <= kDbuGraphColumn,
                     setup.showValues});
    if (setup.allowSourceSwitch)
        items.push_back({LoadStrW(kStripeHexText), kStripeCmdHex, true, content_->IsHexDisplay(row.source)});
    if (!sampledTime_)
        items.push_back({LoadStrW(kStripeGoToText), kStripeCmdGoTo, true, false});
    if (setup.allowListWindow)
        items.push_back({LoadStrW(kStripeListWindowText), kStripeCmdListWindow, true, false});
}

bool DbuStripe::RunViewingRange(SourceRow& row, GraphSetup& setup, bool& hex)
{
    const int index = static_cast<int>(&row - rows_.data());
    const DbuStripeGraph* graph = GraphOf(static_cast<size_t>(index));
    ViewingRangeRequest request;
    request.hex = content_->IsHexDisplay(row.source);
    request.noLog = !(graph && graph->SupportsLogScale());
    request.logScale = setup.logScale;
    request.rangeMode = setup.rangeMode;
    DbuLogValueStats current;
    content_->GetValueRange(row.source, current);
    request.currentLower = ValueToDisplay(false, index, current.minimum);
    request.currentUpper = ValueToDisplay(true, index, current.maximum);
    request.declaredLower = ValueToDisplay(false, index, row.symbol.factoryMin);
    request.declaredUpper = ValueToDisplay(true, index, row.symbol.factoryMax);
    request.userLower = ValueToDisplay(false, index, setup.userLower);
    request.userUpper = ValueToDisplay(true, index, setup.userUpper);
    request.titleLine = (ResFormat(kStripeRangeTitleText) % ("'" + row.symbol.desc + "'")).Str();
    const ViewingRangeRequest answer = DbuLogLimitDlg::Run(request);
    (void)hex;
    const GraphSetup before = setup;
    setup.rangeMode = answer.rangeMode;
    setup.logScale = answer.logScale;
    setup.userLower = ValueFromDisplay(index, answer.userLower);
    setup.userUpper = ValueFromDisplay(index, answer.userUpper);
    return !(before == setup);
}

void DbuStripe::OnContextCommand(int x, int y, int id)
{
    if (!content_)
        return;
    if (rows_.empty() || !enabled_)
    {
        content_->SetGraphEnabled(!enabled_);
        enabled_ = content_->IsGraphEnabled();
        redrawPending_ = true;
        return;
    }
    const size_t index = RowAtY(y);
    SourceRow& row = rows_[index];
    GraphSetup setup = row.setup;
    const GraphSetup before = row.setup;
    bool hex = content_->IsHexDisplay(row.source);
    const bool hexBefore = hex;
    bool stripeChanged = false;
    switch (id)
    {
    case kStripeCmdEnable:
        content_->SetGraphEnabled(!enabled_);
        enabled_ = content_->IsGraphEnabled();
        stripeChanged = true;
        break;
    case kStripeCmdClear:
        content_->ClearLog();
        break;
    case kStripeCmdViewingRange:
        RunViewingRange(row, setup, hex);
        break;
    case kStripeCmdSmall:
    case kStripeCmdMedium:
    case kStripeCmdLarge:
        setup.heightFactor = kStripeHeightFactors[id - kStripeCmdSmall];
        break;
    case kStripeCmdFill:
        setup.fill = !setup.fill;
        break;
    case kStripeCmdShowValues:
        setup.showValues = !setup.showValues;
        break;
    case kStripeCmdHex:
        hex = !hex;
        break;
    case kStripeCmdGoTo:
        GoToTime(PixelToTime(x), x, y);
        break;
    case kStripeCmdListWindow:
        if (std::string name; GetListWindowName(name))
            DfShowListWindow(name);
        break;
    default:
        if (id >= kStripeCmdFirstKind && id < kStripeCmdFirstKind + static_cast<int>(kDbuGraphKindCount))
            setup.kind = static_cast<uint32_t>(id - kStripeCmdFirstKind);
        break;
    }
    // A bar graph has no scale; leaving it brings back the range mode it had before.
    if (setup.kind == kDbuGraphBar)
    {
        if (before.kind != kDbuGraphBar)
            setup.savedRangeMode = setup.rangeMode;
        setup.rangeMode = kDbuRangeNone;
    }
    else if (before.kind == kDbuGraphBar)
    {
        setup.rangeMode = setup.savedRangeMode;
        if (setup.rangeMode == kDbuRangeNone)
            setup.rangeMode = setup.userUpper != 0 ? 2 : 0;
    }
    const bool kindChanged = setup.kind != before.kind;
    const bool setupChanged = kindChanged || hex != hexBefore || setup.showValues != before.showValues ||
                              setup.heightFactor != before.heightFactor || setup.fill != before.fill ||
                              setup.userLower != before.userLower || setup.logScale != before.logScale ||
                              setup.rangeMode != before.rangeMode || setup.userUpper != before.userUpper;
    row.setup = setup;
    if (setupChanged)
    {
        RememberSetup(row.symbol.desc, setup);
        if (DbuStripeGraph* graph = GraphOf(index); graph && !kindChanged)
            graph->ApplySetup(setup);
    }
    if (setup.allowSourceSwitch && hex != hexBefore)
        content_->SetHexDisplay(row.source, hex);
    redrawPending_ = stripeChanged || setupChanged;
    row.dirty = redrawPending_;
    if (kindChanged)
    {
        mutex_.Lock();
        CreateGraph(index);
        mutex_.Unlock();
    }
}

void DbuStripe::OnDoubleClick(int x, int y)
{
    GoToTime(PixelToTime(x), x, y);
}

void DbuStripe::GoToTime(uint64_t, int, int) {}

namespace
{

using Dbu::Trace::Timestamp;

// The tick of the log's clock that a time falls on (the nearest, as the log's lookups take it);
// none when the clock cannot convert.
std::optional<uint64_t> StripeTickOf(int clock, uint64_t time)
{
    const Timestamp stamp = Timestamp::FromNanoseconds(clock, time);
    return stamp.IsValid() ? std::optional<uint64_t>(stamp.Count()) : std::nullopt;
}

// The first time after `time` that falls on a later tick than `tick`, the one `time` falls on.
uint64_t StripeTimeAfterTick(int clock, uint64_t tick, uint64_t time)
{
    uint64_t after = std::max(time + 1, Timestamp::OfCount(clock, tick + 1).ToNanoseconds());
    while (after != kDbuNoTime && StripeTickOf(clock, after).value_or(tick + 1) <= tick)
        ++after;
    return after;
}

// The last time before `time` that falls on an earlier tick than `tick` (not 0), the one `time`
// falls on.
uint64_t StripeTimeBeforeTick(int clock, uint64_t tick, uint64_t time)
{
    uint64_t before = std::min(time - 1, Timestamp::OfCount(clock, tick - 1).ToNanoseconds());
    while (before != 0 && StripeTickOf(clock, before).value_or(0) >= tick)
        --before;
    return before;
}

} // namespace

bool DbuStripe::FindAtOrBeforeTick(const EarlierLookup& earlier, uint64_t time, uint64_t& found,
                                   uint64_t& sequence) const
{
    if (!content_ || time == kDbuNoTime)
        return false;
    const int clock = content_->GetClockIndex();
    const std::optional<uint64_t> tick = StripeTickOf(clock, time);
    if (!tick)
        return earlier(time + 1, found, sequence);
    if (!earlier(StripeTimeAfterTick(clock, *tick, time), found, sequence))
        return false;
    // The log answers its first entry when that lies on the very tick asked about.
    return StripeTickOf(clock, found).value_or(0) <= *tick;
}

bool DbuStripe::FindAtOrBeforeTime(const EarlierLookup& earlier, uint64_t time, uint64_t& found,
                                   uint64_t& sequence) const
{
    if (!FindAtOrBeforeTick(earlier, time, found, sequence))
        return false;
    if (found <= time)
        return true;
    // The time's own tick lies after it: the entries there are drawn right of it, and those
    // before that tick are at or before it.
    return earlier(time, found, sequence) && found <= time;
}

bool DbuStripe::FindSourceAtOrBefore(uint32_t source, uint64_t time, uint64_t& found,
                                     uint64_t& sequence) const
{
    return FindAtOrBeforeTime([this, source](uint64_t before, uint64_t& out, uint64_t& number)
                              { return content_->FindPrevSourceTime(source, before, out, number); },
                              time, found, sequence);
}

bool DbuStripe::FindAtOrBefore(uint64_t time, uint64_t& found, uint64_t& sequence) const
{
    return FindAtOrBeforeTime([this](uint64_t before, uint64_t& out, uint64_t& number)
                              { return content_->FindPrevTime(before, out, number); },
                              time, found, sequence);
}

bool DbuStripe::FindSourceAtOrAfterTick(uint32_t source, uint64_t time, uint64_t& found,
                                        uint64_t& sequence) const
{
    const int clock = content_->GetClockIndex();
    const std::optional<uint64_t> tick = StripeTickOf(clock, time);
    if (!tick)
        return content_->FindNextSourceTime(source, time == 0 ? 0 : time - 1, found, sequence);
    if (*tick == 0)
    {
        // Nothing lies on an earlier tick: an entry on the first one is found looking back.
        if (FindAtOrBeforeTick([this, source](uint64_t before, uint64_t& out, uint64_t& number)
                               { return content_->FindPrevSourceTime(source, before, out, number); },
                               time, found, sequence))
            return true;
        return content_->FindNextSourceTime(source, time, found, sequence);
    }
    return content_->FindNextSourceTime(source, StripeTimeBeforeTick(clock, *tick, time), found, sequence);
}

bool DbuStripe::FindSourceAtOrAfter(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const
{
    if (!content_ || time == kDbuNoTime || !FindSourceAtOrAfterTick(source, time, found, sequence))
        return false;
    if (found >= time)
        return true;
    // The time's own tick lies before it: the entries there are drawn left of it, and those
    // after that tick are at or after it.
    return content_->FindNextSourceTime(source, time, found, sequence) && found >= time;
}

bool DbuStripe::FindDrawnAtOrBefore(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const
{
    const DbuTimeRange drawn = PointerSpan(time);
    if (drawn.last == kDbuNoTime)
        return false;
    return source == kAnySource ? FindAtOrBefore(drawn.last, found, sequence)
                                : FindSourceAtOrBefore(source, drawn.last, found, sequence);
}

bool DbuStripe::FindDrawnAtOrAfter(uint32_t source, uint64_t time, uint64_t& found, uint64_t& sequence) const
{
    const DbuTimeRange drawn = PointerSpan(time);
    return drawn.first != kDbuNoTime && FindSourceAtOrAfter(source, drawn.first, found, sequence);
}

bool DbuStripe::FindNext(uint64_t from, uint64_t& out)
{
    uint64_t sequence = 0;
    return content_ && content_->FindNextTime(from, out, sequence);
}

bool DbuStripe::FindPrevious(uint64_t from, uint64_t& out)
{
    uint64_t sequence = 0;
    return content_ && content_->FindPrevTime(from, out, sequence);
}

void DbuStripe::Notify(uint8_t code)
{
    // The target moved on: the next refresh treats the window as moved.
    if (code == 0)
        cachedRange_.last = 0;
}

// ---- the kind's defaults and the renderers' questions

int64_t DbuStripe::ValueToDisplay(bool, int, int64_t value) const
{
    return value;
}

int64_t DbuStripe::ValueFromDisplay(int, int64_t value) const
{
    return value;
}

std::string DbuStripe::GetSourceTitle(int row) const
{
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)].symbol.desc
                                                               : std::string();
}

std::string DbuStripe::FormatValue(int row, int64_t value) const
{
    if (!content_ || row < 0 || static_cast<size_t>(row) >= rows_.size())
        return std::to_string(value);
    return content_->GetValueText(rows_[static_cast<size_t>(row)].source, static_cast<uint32_t>(value), 0);
}

void DbuStripe::GetGraphColors(bool evenRow, GraphColors& colors) const
{
    const GdiColor background =
        evenRow ? colors_.graphBackground : DbuShadeColor(colors_.graphBackground, 15.0 / 16.0);
    colors.at = {GdiRGB(255, 0, 0),
                 background,
                 DbuShadeColor(background, 0.9),
                 colors_.labelBackground,
                 GdiRGB(160, 160, 160),
                 colors_.title,
                 GdiRGB(0, 0, 128),
                 GdiRGB(0, 0, 128),
                 colors_.message,
                 colors_.title,
                 GdiRGB(176, 196, 222),
                 background,
                 background};
}

void DbuStripe::GetDefaultSetup(GraphSetup& setup) const
{
    setup = GraphSetup{};
}

bool DbuStripe::GetListWindowName(std::string&) const
{
    return false;
}

uint64_t DbuStripe::GetLogEndTime() const
{
    return content_ ? content_->GetLatestTime(sampledTime_ ? 1 : 0) : kDbuNoTime;
}

bool DbuStripe::AsksValueColors()
{
    return content_ && content_->KeeperRequest(0);
}

std::string DbuStripe::FormatDuration(uint64_t nanoseconds) const
{
    const Dbu::Trace::Timestamp stamp = Dbu::Trace::Timestamp::FromNanoseconds(GetClock(), nanoseconds);
    if (!stamp.IsConvertible())
        return std::to_string(nanoseconds) + " ns";
    return stamp.ToString(TimeInfo().IsSeconds() ? 1 : 0, 0);
}

// ---- persistence

void DbuStripe::LoadSetups(const std::string& section, int core)
{
    setupSection_ = section;
    setupCore_ = core;
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    remembered_.clear();
    GraphSetup defaults;
    GetDefaultSetup(defaults);
    const std::string infix = StripeKeyInfix(core);
    for (size_t i = 0; i < kRememberedSetups; ++i)
    {
        std::string title;
        if (!storage->Load(section, "Title" + infix + std::to_string(i), title))
            break;
        std::string text;
        if (!storage->Load(section, "Setup" + infix + std::to_string(i), text))
            continue;
        std::istringstream numbers(text);
        int64_t kind = 0, factor = 0, mode = 0, flagA = 0, showValues = 0, fill = 0, logScale = 0;
        int64_t lower = 0, upper = 0;
        numbers >> kind >> factor >> mode >> flagA >> showValues >> fill >> logScale >> lower >> upper;
        GraphSetup setup = defaults;
        setup.kind = kind >= 0 && kind < kDbuGraphKindCount ? static_cast<uint32_t>(kind) : defaults.kind;
        setup.heightFactor =
            factor == 1 || factor == 2 || factor == 4 ? static_cast<uint32_t>(factor) : defaults.heightFactor;
        setup.rangeMode = mode >= 0 && mode < 4 ? static_cast<uint32_t>(mode) : defaults.rangeMode;
        setup.savedRangeMode = setup.rangeMode;
        setup.flagA = flagA != 0;
        setup.showValues = showValues != 0;
        setup.fill = fill != 0;
        setup.logScale = logScale != 0;
        setup.userLower = lower;
        setup.userUpper = upper;
        remembered_.push_back({title, setup});
    }
}

void DbuStripe::StoreSetups(const std::string& section, int core) const
{
    UxPersistentStorage* storage = UxPersistentStorage::GetStorage("Debug");
    if (!storage)
        return;
    const std::string infix = StripeKeyInfix(core);
    size_t i = 0;
    for (const RememberedSetup& entry : remembered_)
    {
        const GraphSetup& s = entry.setup;
        std::ostringstream text;
        text << s.kind << ' ' << s.heightFactor << ' ' << s.rangeMode << ' ' << (s.flagA ? 1 : 0) << ' '
             << (s.showValues ? 1 : 0) << ' ' << (s.fill ? 1 : 0) << ' ' << (s.logScale ? 1 : 0) << ' '
             << s.userLower << ' ' << s.userUpper;
        storage->Store(section, "Title" + infix + std::to_string(i), entry.title);
        storage->Store(section, "Setup" + infix + std::to_string(i), text.str());
        ++i;
    }
}
