#include "timeline/DbuStripe.h"

#include "norfra/UxText.h"
#include "runtime/ResString.h"
#include "timeline/StripeWindowContext.h"

#include <algorithm>
#include <utility>

namespace
{

constexpr uint32_t kStripeEnabledText = 25779;
constexpr uint32_t kStripeClearText = 25782;
constexpr uint32_t kStripeNoDataText = 25822;
constexpr uint32_t kStripeDisabledText = 25813;
constexpr GdiColor kStripeOwnerCursor = GdiRGB(0, 0, 128);

GdiColor StripeShade(GdiColor color, double factor)
{
    const auto part = [factor](unsigned value)
    { return static_cast<unsigned>(std::min(255.0, static_cast<double>(value) * factor)); };
    return GdiRGB(part(GdiRed(color)), part(GdiGreen(color)), part(GdiBlue(color)));
}

} // namespace

DbuStripe::DbuStripe(DbuGraphWindow& window, std::wstring title)
    : Stripe(window), title_(std::move(title)), sampledTime_(window.IsSampledTime())
{
}

void DbuStripe::AttachContent(DbuStripeContentApi* content)
{
    content_ = content;
    if (!content_)
        return;
    enabled_ = content_->IsGraphEnabled();
    remeasureFonts_ = true;
    MeasureFonts();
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

int DbuStripe::GetHeight()
{
    return textHeight_;
}

int DbuStripe::GetLabelWidth()
{
    return MeasureProportionalText(UxU2M(title_)).cx + 4;
}

void DbuStripe::MeasureFonts()
{
    if (!remeasureFonts_)
        return;
    remeasureFonts_ = false;
    StripeWindowContext context(Window());
    textHeight_ = MeasureText(&context.GetDC(), GetProportionalFont(0), "ABCDEFGHIJ").cy;
}

void DbuStripe::OnFontsChanged()
{
    Stripe::OnFontsChanged();
    remeasureFonts_ = true;
}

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
    repaint = repaint || redrawPending_;
    redrawPending_ = false;
    return repaint;
}

void DbuStripe::Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect&)
{
    redrawPending_ = false;
    DrawEmpty(dc, rect, content_ && enabled_);
}

void DbuStripe::DrawEmpty(GdiSurface& dc, const GdiRect& rect, bool enabled)
{
    const int split = std::min(rect.left + LabelWidth(), rect.right);
    const GdiRect label{rect.left, rect.top, split, rect.bottom};
    const GdiRect graph{split, rect.top, rect.right, rect.bottom};
    dc.FillRect(label, colors_.labelBackground);
    dc.SetFont(GetProportionalFont(0));
    const std::string title = UxU2M(title_);
    dc.SetTextColor(colors_.title);
    const int titleWidth = dc.MeasureText(title).cx;
    dc.DrawTextLine(
        {std::max(label.left, label.right - 2 - titleWidth), label.top, label.right - 2, label.bottom},
        title);
    dc.FillRect(graph, colors_.graphBackground);
    const SelectionPixels selection = GetSelectionPixels();
    if (selection.span)
        dc.FillRect({selection.leftX, rect.top, selection.rightX, rect.bottom},
                    StripeShade(colors_.graphBackground, selection.owner ? 0.82 : 0.95));
    const std::string message = LoadStr(enabled ? kStripeNoDataText : kStripeDisabledText);
    dc.SetTextColor(colors_.message);
    const int messageWidth = dc.MeasureText(message).cx;
    dc.DrawTextLine(
        {graph.left + std::max((graph.Width() - messageWidth) / 2, 0), graph.top, graph.right, graph.bottom},
        message);
    const GdiColor cursor = selection.owner ? kStripeOwnerCursor : StripeShade(colors_.graphBackground, 0.85);
    if (selection.leftVisible)
        dc.FillRect({selection.leftX, graph.top, selection.leftX + 1, graph.bottom}, cursor);
    if (selection.rightVisible)
        dc.FillRect({selection.rightX, graph.top, selection.rightX + 1, graph.bottom}, cursor);
}

void DbuStripe::BuildContextMenu(int, int, std::vector<DbuGraphMenuItem>& items)
{
    items.push_back({title_, 0, false, false});
    items.push_back({LoadStrW(kStripeEnabledText), 1, content_ != nullptr, enabled_});
    // Clearing needs rows, which the empty band never has.
    items.push_back({LoadStrW(kStripeClearText), 2, false, false});
}

void DbuStripe::OnContextCommand(int, int, int)
{
    // Without rows every command switches the log's graph.
    if (!content_)
        return;
    content_->SetGraphEnabled(!enabled_);
    enabled_ = content_->IsGraphEnabled();
    redrawPending_ = true;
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
