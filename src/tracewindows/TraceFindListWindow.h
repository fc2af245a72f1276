#pragma once
// The find-result window of a provider slot: one row per line a find matched, shown as the
// trace window shows that line (a source line as the source line, an item's own line with the
// trace window's columns); each row leads to its trace item. The results are kept per core and slot until the
// next find of that core and slot, a settings change or the provider's clear.
//
// The result table takes a lock of its own: a provider's clear may empty it from the kernel's
// threads. Windows belong to the user-interface thread.
#include "kernelapi/DkNotifySubscriber.h"
#include "norfra/UxFlatListWindowProvider.h"
#include "trace/DbuTraceDataProvider2.h"
#include "tracewindows/DbuTraceWindowColumns.h"

#include <cstdint>
#include <string>
#include <vector>

class TraceFindListWindow : public UxFlatListWindowProvider, public DkNotifySubscriber
{
public:
    explicit TraceFindListWindow(int32_t slot);
    ~TraceFindListWindow() override;

    static TraceFindListWindow* Window(int32_t slot);
    static const std::string& WindowName(int32_t slot);
    static void SetWindowName(int32_t slot, const std::string& name);

    // Empties the provider's results and redraws its window (when one exists).
    static void ClearResults(DbuTraceDataProvider2& provider);
    // Replaces the provider's results, redraws and opens the window of its slot. Each result is
    // an item and how many lines before the item's own line the line found lies (none given:
    // the items' own lines).
    static void SetResults(DbuTraceDataProvider2& provider, const std::vector<int32_t>& items,
                           const std::vector<uint32_t>& linesBefore = {});
    static std::vector<int32_t> Results(int32_t core, int32_t slot);
    static void RefreshFindWindow(int32_t slot);

    DbuTraceDataProvider2* Provider() const;

    // UxListModel2 / UxFlatListModel
    void Detach() override;
    bool GetHelpTag(std::string& tag) override;
    bool GetListSpec(ListSpec& spec) override;
    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override;
    int64_t NumberOfRows() override;
    bool GetRowCells(int64_t row, UxRowContent& content) override;
    void DoubleClick(int64_t row, int32_t column) override;

    // DkNotifySubscriber
    void Notify(uint8_t code) override;

private:
    void OnCoreChanged();
    // The item of a result row, and how many lines before the item's own line its line lies.
    int32_t ItemOfRow(int64_t row, uint32_t* linesBefore = nullptr) const;

    const int32_t slot_;
    int32_t core_ = 0;
    DbuTraceWindowColumns columns_;
};
