/*
 * Shows the memory usage log as a stripe. Its owner installs two function pointers through
 * DbuSetMemUsageStripeLink. They are held atomically and loaded each time the stripe initializes
 * or needs the list window, so the link can change after stripes exist. Initialize binds the
 * manager's stripe content and keeper. Tooltips and double clicks search the drawn samples under
 * the keeper's lock, and a double click also selects the sample's row in the list window.
 */
#include "timeline/DbuMemUsageStripe.h"

#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"
#include "norfra/UxColor.h"
#include "norfra/UxFlatListWindowProvider.h"

#include <atomic>

namespace
{

constexpr GdiColor kMemUsageStripeMark = GdiRGB(178, 34, 34);
constexpr GdiColor kMemUsageStripeLabel = GdiRGB(205, 133, 63);
constexpr GdiColor kMemUsageStripeText = GdiRGB(139, 69, 19);

std::atomic<DbuLogManager* (*)()> memUsageStripeManager{nullptr};
std::atomic<UxFlatListWindowProvider* (*)()> memUsageStripeWindow{nullptr};

GdiColor MemUsageStripeFamily()
{
    // Only the low 24 bits of the family colour are kept, so any higher byte it carries does not
    // reach the stripe's colours.
    return UxColor::GetMemoryFamilyColor() & 0xFFFFFFu;
}

} // namespace

void DbuSetMemUsageStripeLink(const DbuMemUsageStripeLink& link)
{
    memUsageStripeManager.store(link.manager);
    memUsageStripeWindow.store(link.logWindow);
}

DbuMemUsageStripe::DbuMemUsageStripe(DbuGraphWindow& window) : DbuLogStripe(window, kDbuMemUsageStripeKind)
{
    const GdiColor family = MemUsageStripeFamily();
    SetColors({family, kMemUsageStripeLabel, family, kMemUsageStripeText});
    SetMarkColor(kMemUsageStripeMark);
    SetSorting(true, true, true);
}

// The remembered setups were written as they changed: the host's storage may be gone by now.
DbuMemUsageStripe::~DbuMemUsageStripe() = default;

bool DbuMemUsageStripe::Initialize()
{
    const auto find = memUsageStripeManager.load();
    // A missing finder or a null manager fails the stripe before setups are loaded or content
    // attached.
    manager_ = find ? find() : nullptr;
    if (!manager_)
        return false;
    LoadSetups(kDbuMemUsageStripeKind.section, 0);
    AttachContent(manager_->GetStripeContent());
    keeper_ = manager_->GetKeeper();
    // Both content and keeper are required: GetSampleToolTip and GoToTime lock the keeper while
    // they search the content.
    return IsAttached() && keeper_;
}

UxFlatListWindowProvider* DbuMemUsageStripe::GetLogWindow() const
{
    const auto find = memUsageStripeWindow.load();
    return find ? find() : nullptr;
}

std::string DbuMemUsageStripe::GetTooltip(int, int)
{
    return "Memory Usage Stripe";
}

std::string DbuMemUsageStripe::GetSourceTitle(int) const
{
    return "Memory Usage";
}

std::string DbuMemUsageStripe::FormatValue(int, int64_t value) const
{
    // The figure is written as an unsigned 32-bit decimal.
    return std::to_string(static_cast<uint32_t>(value));
}

void DbuMemUsageStripe::GetGraphColors(bool, GraphColors& colors) const
{
    const GdiColor family = MemUsageStripeFamily();
    colors.at = {GdiRGB(178, 34, 34),   family,
                 GdiRGB(245, 202, 159), GdiRGB(205, 133, 63),
                 GdiRGB(160, 82, 45),   family,
                 GdiRGB(139, 69, 19),   GdiRGB(215, 162, 119),
                 GdiRGB(139, 69, 19),   GdiRGB(245, 242, 210),
                 GdiRGB(244, 164, 96),  GdiRGB(244, 164, 96),
                 GdiRGB(205, 173, 103)};
}

void DbuMemUsageStripe::GetDefaultSetup(GraphSetup& setup) const
{
    // Resetting first lets every field not set below take GraphSetup's defaults instead of
    // whatever the caller passed in.
    setup = GraphSetup{};
    setup.kind = kDbuGraphAnalog;
    setup.heightFactor = 2;
    setup.rangeMode = 0;
    setup.savedRangeMode = 0;
    setup.showValues = true;
    setup.fill = true;
    // Line and analog: a memory figure is a level over time.
    setup.allowedKinds = (1u << kDbuGraphLine) | (1u << kDbuGraphAnalog);
    setup.allowSourceSwitch = false;
    setup.allowListWindow = false;
}

uint64_t DbuMemUsageStripe::GetLogEndTime() const
{
    uint64_t last = 0;
    // With no content or no sample yet the answer is kDbuNoTime, not 0.
    return Content() && Content()->GetLastTime(last) ? last : kDbuNoTime;
}

int DbuMemUsageStripe::XOf(uint64_t time) const
{
    return TimeInfo().TimeToPixel(time).x;
}

bool DbuMemUsageStripe::GetSampleToolTip(uint64_t, uint64_t to, size_t, uint64_t time, GdiRect& tip,
                                         uint64_t& identity)
{
    if (!keeper_ || !Content() || time == kDbuNoTime)
        return false;
    const DbuLogKeeperLock lock(*keeper_);
    uint64_t found = 0;
    uint64_t sequence = 0;
    // The sample in force at the pointer: the last one drawn in its column or left of it.
    if (!FindDrawnAtOrBefore(0, time, found, sequence))
        return false;
    // The tip is named by the sample's sequence, so a tip over the same sample keeps one identity
    // as the pointer moves.
    identity = sequence;
    tip.left = XOf(found);
    uint64_t next = 0;
    uint64_t nextSequence = 0;
    // The tip spans from the sample to the next one, clipped at to: found 100, next 250 and to 200
    // give a right edge at XOf(200); with no next sample it runs to to.
    if (Content()->FindNextSourceTime(0, found, next, nextSequence))
        tip.right = XOf(next > to ? to : next);
    else
        tip.right = XOf(to);
    return true;
}

void DbuMemUsageStripe::GoToTime(uint64_t time, int, int)
{
    if (Rows().empty() || !Content() || !keeper_)
        return;
    uint64_t found = 0;
    uint64_t sequence = 0;
    {
        // The lock is held only for the search and is released before the marker and the list
        // window are touched.
        const DbuLogKeeperLock lock(*keeper_);
        // The first sample drawn in the pointer's column or right of it, however near the
        // pointer's time it lies.
        if (!FindDrawnAtOrAfter(0, time, found, sequence))
            return;
    }
    Window().ShowTimeMarker(found, GetKey());
    if (UxFlatListWindowProvider* window = GetLogWindow())
        window->SetSelection(static_cast<int64_t>(sequence - Content()->GetFirstSequence()));
}
