#pragma once
// The common base of the stripes that show a log: it attaches the log's stripe content, answers
// the log's data range, clock and navigation from it, polls its changed flags, and draws the
// stripe as a titled band that says whether the log's graph is on. Per-source rows and their
// graphs are drawn by the kinds that have them; a stripe without them shows the empty band.
#include "logs/DbuStripeContentApi.h"
#include "timeline/DbuGraphWindowStripe.h"
#include "timeline/DbuStripePaint.h"

#include <cstdint>
#include <string>

class DbuStripe : public DbuGraphWindow::Stripe
{
public:
    using Colors = DbuStripeColors;

    DbuStripe(DbuGraphWindow& window, std::wstring title);

    bool HasData() override;
    DbuTimeRange GetDataTimeRange() override;
    std::string GetName() const override;
    int GetHeight() override;
    int GetLabelWidth() override;
    int GetClock() const override;
    bool Poll() override;
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip) override;
    void OnFontsChanged() override;
    void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) override;
    void OnContextCommand(int x, int y, int id) override;
    bool FindNext(uint64_t from, uint64_t& out) override;
    bool FindPrevious(uint64_t from, uint64_t& out) override;

    bool IsAttached() const { return content_ != nullptr; }

protected:
    // With a content the stripe reads it from now on; with none it shows the empty band.
    void AttachContent(DbuStripeContentApi* content);
    void SetColors(const Colors& colors) { colors_ = colors; }
    // The empty band: title, the on (no data yet) or off text, the selection and the cursor
    // lines.
    void DrawEmpty(GdiSurface& dc, const GdiRect& rect, bool enabled);
    const std::wstring& Title() const { return title_; }

private:
    void MeasureFonts();

    std::wstring title_;
    DbuStripeContentApi* content_ = nullptr;
    bool enabled_ = false;
    bool sampledTime_ = false;
    bool remeasureFonts_ = true;
    bool redrawPending_ = true;
    int textHeight_ = 10;
    Colors colors_;
};
