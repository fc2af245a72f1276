// A provider fed with synthetic trace, read through headless list windows the way a user reads
// the trace and function-trace windows: rows, function lines and items, the limit, stripes,
// show source, and going to a time across a gap.
#include "TraceTestSupport.h"

#include "../common/ZelOwnProcess.h"

#include "norfra/UxFlatListWindowProvider.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListModelRegistry.h"
#include "norfra/UxListWindow.h"
#include "norfra/UxListWindowRegistry.h"
#include "norfra/UxText.h"
#include "norfra/UxUiQueue.h"
#include "trace/DbuTraceProviderRegistry.h"

namespace
{

using namespace TraceTest;

// The rows of core 0's primary trace (or its function trace): a marks column ("~" a striped
// row, "|" the start of a trace segment, "s" a source line), the time and the text.
class TraceRowsWindow : public UxFlatListWindowProvider
{
public:
    explicit TraceRowsWindow(bool functions) : functions_(functions)
    {
        (functions ? function : trace) = this;
    }
    ~TraceRowsWindow() override { (functions_ ? function : trace) = nullptr; }

    int32_t GetColumnHeaders(std::vector<UxColumnHeader>& headers) override
    {
        headers = {{L"", 20, {}}, {L"Time", 60, {}}, {functions_ ? L"Function" : L"Instruction", 200, {}}};
        return 3;
    }
    int64_t NumberOfRows() override { return rows_; }
    bool GetRowCells(int64_t row, UxRowContent& content) override
    {
        DbuTraceDataProvider2* provider = GetTraceProvider(false, 0);
        std::vector<std::string> cells;
        TraceEntryRecord record;
        const bool found = provider && (functions_ ? provider->GetFunctionLineCells(row, &cells, &record)
                                                   : provider->GetLineCells(row, &cells, &record));
        if (!found)
            return false;
        std::string marks = std::string(record.stripe ? "~" : "") + (record.continuesPrevious ? "" : "|") +
                            (record.isSource ? "s" : "");
        cells.resize(2);
        content.cells = {UxM2U(marks), UxM2U(cells[0]), UxM2U(cells[1])};
        content.formats.assign(3, UxCellFormat{});
        return true;
    }

    // What the trace windows do with the pipeline's notices, on the user-interface thread.
    void RowsChanged(int64_t rows)
    {
        if (rows >= 0)
            rows_ = rows;
        NormalUpdate(-1);
    }
    void SelectItem(int32_t item)
    {
        TraceEntryRecord record;
        if (GetTraceProvider(false, 0)->GetItem(item, nullptr, &record))
            SetSelection(functions_ ? record.index : static_cast<int64_t>(record.line));
    }

    static inline TraceRowsWindow* trace = nullptr;
    static inline TraceRowsWindow* function = nullptr;

private:
    bool functions_;
    int64_t rows_ = 0;
};

class TraceRowsFactory : public UxListModelFactory
{
public:
    TraceRowsFactory(std::string name, std::string title, bool functions)
        : name_(std::move(name)), title_(std::move(title)), functions_(functions)
    {
        UxAddListModelFactory(this);
    }
    ~TraceRowsFactory() override { UxRemoveListModelFactory(this); }
    std::string GetName() const override { return name_; }
    std::string GetTitle() const override { return title_; }
    UxListModel2* CreateModel() override { return new TraceRowsWindow(functions_); }
    UxUniversalListModel* CreateUniversalModel() override { return nullptr; }

private:
    std::string name_;
    std::string title_;
    bool functions_;
};

// The trace windows' side of the link: notices go through the user-interface queue.
class HeadlessWindows : public RecordingWindowLink
{
public:
    ~HeadlessWindows() override { UxCloseAllListWindows(); }

    void TraceRowsChanged(int32_t windowIndex, int64_t rows) override
    {
        RecordingWindowLink::TraceRowsChanged(windowIndex, rows);
        UxPostToUiThread(
            [rows]
            {
                if (TraceRowsWindow::trace)
                    TraceRowsWindow::trace->RowsChanged(rows);
            });
    }
    void FunctionTraceRowsChanged(int64_t rows) override
    {
        RecordingWindowLink::FunctionTraceRowsChanged(rows);
        UxPostToUiThread(
            [rows]
            {
                if (TraceRowsWindow::function)
                    TraceRowsWindow::function->RowsChanged(rows);
            });
    }
    void SelectTraceRow(int32_t windowIndex, int32_t item, bool open) override
    {
        RecordingWindowLink::SelectTraceRow(windowIndex, item, open);
        if (TraceRowsWindow::trace)
            TraceRowsWindow::trace->SelectItem(item);
    }
    void SelectFunctionTraceItem(int32_t item, bool open) override
    {
        RecordingWindowLink::SelectFunctionTraceItem(item, open);
        if (TraceRowsWindow::function)
            TraceRowsWindow::function->SelectItem(item);
    }
    void RegisterWindows(int32_t windowIndex, const std::string& traceTitle, const std::string& functionTitle,
                         const std::string& findTitle) override
    {
        RecordingWindowLink::RegisterWindows(windowIndex, traceTitle, functionTitle, findTitle);
        if (windowIndex != 0)
            return;
        factories.push_back(std::make_unique<TraceRowsFactory>("Driver-Trace", traceTitle, false));
        factories.push_back(std::make_unique<TraceRowsFactory>("Function-Trace", functionTitle, true));
    }

    std::vector<std::unique_ptr<TraceRowsFactory>> factories;
};

class TraceWindowTest : public TraceFixture
{
protected:
    void SetUp() override
    {
        TraceFixture::SetUp();
        SetTraceWindowLink(&headless);
        // 0x1002 calls 0x2000, which returns at 0x2004 to 0x1006.
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2004, {6, 2, false, false, 0});
    }
    void TearDown() override
    {
        DestroyTraceProviderTable();
        UxPumpUiQueue();
        SetTraceWindowLink(&windows);
        TraceFixture::TearDown();
    }

    // Pushes a buffer and waits until the windows were told; then lets them redraw.
    void Feed(std::vector<FragmentSpec> fragments, int32_t items)
    {
        provider->PushBuffer(Buffer(std::move(fragments)));
        ASSERT_TRUE(WaitForItems(*provider, items));
        ASSERT_TRUE(WaitUntil([&] { return UxPendingUiChores() >= 2; }));
        UxPumpUiQueue();
    }

    HeadlessWindows headless;
    TestProvider* provider = nullptr;
};

TEST_F(TraceWindowTest, TheTraceServesRowsFunctionLinesAndItemsToItsWindows)
{
    // The windows are made known once per process.
    ZEL_IN_OWN_PROCESS();
    auto owned = std::make_unique<TestProvider>();
    provider = owned.get();
    ASSERT_TRUE(InstallTraceProvider(std::move(owned), "Trace", "Function Trace", "Find in Trace"));
    SetTraceProviderEnabled(provider, true);
    provider->maxItems = 12;
    UxListWindow* trace = UxOpenListWindow("Driver-Trace");
    UxListWindow* functions = UxOpenListWindow("Function-Trace");
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(functions, nullptr);

    // A call and its return, then, after a gap, a run at a line's first instruction.
    Feed({{false, 100, {{0x1002, 0}, {0x2000, 1}, {0x2002, 1}, {0x2004, 1}, {0x1006, 1}}}}, 5);
    Feed({CodeRun(500, 0x1010, 3, false)}, 8);
    EXPECT_EQ(trace->Text(), "Trace\n"
                             "      | Time | Instruction\n"
                             "  |   | 100  | ins 0x1002\n"
                             "  ~s  |      | src 0x2000\n"
                             "  ~   | 101  | ins 0x2000\n"
                             "      | 102  | ins 0x2002\n"
                             "  ~   | 103  | ins 0x2004\n"
                             "      | 104  | ins 0x1006\n"
                             "  ~|s |      | src 0x1010\n"
                             "  ~|  | 500  | ins 0x1010\n"
                             "      | 501  | ins 0x1012\n"
                             "  ~   | 502  | ins 0x1014\n");
    // The call one level deeper than the return into the caller.
    EXPECT_EQ(functions->Text(), "Function Trace\n"
                                 "    | Time | Function\n"
                                 "  | | 101  |  <no function>\n"
                                 "  ~ | 104  | <no function>\n");

    // Going to a time finds the item in the segment that covers it, and nothing in the gap.
    DkLocation location{};
    EXPECT_FALSE(TraceGoToTime(Dbu::Trace::Timestamp::OfCount(0, 300), &location));
    EXPECT_TRUE(TraceGoToTime(Dbu::Trace::Timestamp::OfCount(0, 501), &location));
    EXPECT_EQ(location.address, 0x1012u);
    EXPECT_NE(trace->Text().find(">     | 501  | ins 0x1012\n"), std::string::npos) << trace->Text();
    EXPECT_NE(functions->Text().find("> ~ | 104  | <no function>\n"), std::string::npos) << functions->Text();
    // An item's own row and its function line.
    TraceEntryRecord item;
    ASSERT_TRUE(provider->GetItem(4, nullptr, &item));
    EXPECT_EQ(item.line, 5u);
    EXPECT_EQ(item.index, 1);

    // Past the limit the oldest fragment goes, an odd number of items: the oldest item held is
    // still the first unstriped row.
    Feed({CodeRun(503, 0x1016, 5)}, 8);
    provider->SetShowSource(false);
    TraceRowsWindow::trace->RowsChanged(static_cast<int64_t>(provider->GetRowCount64()));
    EXPECT_EQ(trace->Text(), "Trace\n"
                             "    | Time | Instruction\n"
                             "  | | 500  | ins 0x1010\n"
                             "  ~ | 501  | ins 0x1012\n"
                             "    | 502  | ins 0x1014\n"
                             "  ~ | 503  | ins 0x1016\n"
                             "    | 504  | ins 0x1018\n"
                             "  ~ | 505  | ins 0x101A\n"
                             "    | 506  | ins 0x101C\n"
                             "  ~ | 507  | ins 0x101E\n");
    EXPECT_EQ(functions->Text(), "Function Trace\n"
                                 "   | Time | Function\n");
}

} // namespace
