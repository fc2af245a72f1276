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
    dc.SetFont(GetProportionalFont(0));
    DbuDrawEmptyStripe(dc, rect, LabelWidth(), GetSelectionPixels(), colors_, UxU2M(title_),
                       LoadStr(enabled ? kStripeNoDataText : kStripeDisabledText));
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
