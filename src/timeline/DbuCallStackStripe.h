#pragma once
// The call-stack stripe as far as the timeline needs it to offer the kind: it reads the
// process-wide call-stack log for its data range, clock and navigation, switches the log from
// its menu, and draws the titled band. Its lanes of calls are drawn by the full stripe.
#include "timeline/DbuStripe.h"

#include <string>

class DbuCallStackStripe final : public DbuStripe
{
public:
    explicit DbuCallStackStripe(DbuGraphWindow& window);

    static std::string Key() { return "CallStack"; }
    static std::wstring Description();

    bool Initialize() override { return true; }
    std::wstring GetDescription() const override { return Description(); }
    std::string GetKey() const override { return Key(); }
    bool HasData() override;
    DbuTimeRange GetDataTimeRange() override;
    std::string GetName() const override;
    int GetClock() const override;
    bool Poll() override;
    void Draw(GdiSurface& dc, const GdiRect& rect, const GdiRect& clip) override;
    void BuildContextMenu(int x, int y, std::vector<DbuGraphMenuItem>& items) override;
    void OnContextCommand(int x, int y, int id) override;
    bool FindNext(uint64_t from, uint64_t& out) override;
    bool FindPrevious(uint64_t from, uint64_t& out) override;

private:
    bool shownEnabled_ = false;
};
