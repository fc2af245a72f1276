#include "timeline/DbuCallStackStripe.h"

#include "runtime/DbuTimepieceRegistry.h"
#include "runtime/ResString.h"
#include "tracewindows/DbuCallStackLog.h"

namespace
{

constexpr uint32_t kCallStackStripeTitle = 25819;
constexpr uint32_t kCallStackStripeEnabledText = 25779;

} // namespace

DbuCallStackStripe::DbuCallStackStripe(DbuGraphWindow& window) : DbuStripe(window, Description()) {}

std::wstring DbuCallStackStripe::Description()
{
    return LoadStrW(kCallStackStripeTitle);
}

bool DbuCallStackStripe::HasData()
{
    return !DbuCallStackLog::Instance().IsEmpty();
}

DbuTimeRange DbuCallStackStripe::GetDataTimeRange()
{
    const DbuCallStackLog::TimeRange range = DbuCallStackLog::Instance().GetTimeRange();
    if (!range.first.IsValid() || !range.second.IsValid())
        return {};
    return {range.first.ToNanoseconds(), range.second.ToNanoseconds()};
}

std::string DbuCallStackStripe::GetName() const
{
    const int clock = GetClock();
    return clock >= 0 ? Dbu::Trace::TimepieceRegistry::Instance().TimepieceName(clock) : DbuStripe::GetName();
}

int DbuCallStackStripe::GetClock() const
{
    return DbuCallStackLog::Instance().GetTimeBase();
}

bool DbuCallStackStripe::Poll()
{
    bool repaint = Stripe::Poll();
    DbuCallStackLog& log = DbuCallStackLog::Instance();
    if (log.IsDirty())
    {
        log.SetDirty(false);
        repaint = true;
    }
    if (log.IsEnabled() != shownEnabled_)
    {
        shownEnabled_ = log.IsEnabled();
        repaint = true;
    }
    return repaint;
}

void DbuCallStackStripe::Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect&)
{
    shownEnabled_ = DbuCallStackLog::Instance().IsEnabled();
    DrawEmpty(dc, rect, shownEnabled_);
}

void DbuCallStackStripe::BuildContextMenu(int, int, std::vector<DbuGraphMenuItem>& items)
{
    items.push_back({Title(), 0, false, false});
    items.push_back(
        {LoadStrW(kCallStackStripeEnabledText), 1, true, DbuCallStackLog::Instance().IsEnabled()});
}

void DbuCallStackStripe::OnContextCommand(int, int, int id)
{
    if (id == 1)
        DbuCallStackLog::Instance().SetEnabled(!DbuCallStackLog::Instance().IsEnabled());
}

bool DbuCallStackStripe::FindNext(uint64_t from, uint64_t& out)
{
    return DbuCallStackLog::Instance().GetNextEntryTime(from, out, false);
}

bool DbuCallStackStripe::FindPrevious(uint64_t from, uint64_t& out)
{
    return DbuCallStackLog::Instance().GetPrevEntryTime(from, out, false);
}
