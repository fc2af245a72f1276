#pragma once
// A list window of the headless framework: it holds the model a factory made, receives its
// numbered updates (acknowledging each), passes the user's actions on to the model, and shows
// itself as text the way a user would read the window. In the IDE it is shown in the view whose
// class its window description names, where that class is registered.
#include "norfra/UxListModel2.h"
#include "norfra/UxListModelListener2.h"
#include "norfra/UxListTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UxFlatListModel;
class UxListModelFactory;
class UxListWindow2;
class UxUniversalListModel;

class UxListWindow : public UxListModelListener2
{
public:
    // Asks the factory for its universal model, else for its plain model (which must be flat);
    // throws std::runtime_error when the factory gives neither.
    explicit UxListWindow(UxListModelFactory& factory);
    ~UxListWindow() override;
    UxListWindow(const UxListWindow&) = delete;
    UxListWindow& operator=(const UxListWindow&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Title() const { return title_; }
    UxListModel2& Model() { return *model_; }
    UxUniversalListModel* Universal() { return universal_; }

    int64_t RowCount();
    // The columns' titles, the row's cells and tree text; false for a row without content.
    std::vector<UxColumnHeader> Columns();
    bool Row(int64_t row, UxRowContent& content, UxRowInfo& info);
    int64_t Selection();
    std::string HelpTag();
    UxListModel2::ListSpec Spec();

    // The user's actions.
    void Click(int64_t row, int32_t column = 0);
    void DoubleClick(int64_t row, int32_t column = 0);
    void ToggleCheckMark(int64_t row);
    // Edits a cell in place: the model's answer whether it took the text.
    bool SetValue(int64_t row, int32_t column, const std::wstring& text);
    int32_t ToggleExpansion(int64_t row);
    int32_t ToggleMore(int64_t row);
    bool KeyNavigate(int32_t operation, int64_t pageRows = 10);
    bool TypeChar(uint32_t character);
    std::vector<UxListModel2::MenuItem> ContextMenu();
    void InvokeMenu(int32_t commandId);

    // Draws the window: acknowledges the latest update received, as a window does once it has
    // redrawn (never from inside the model's own update call), and brings the row the updates
    // asked to show into view.
    void Redraw();

    // The rows in view: the window's height in rows (20 at the start) and the first row shown.
    // A row that a rows update asks to show becomes the middle row of the view, as far as the
    // list allows; a selected row is only brought into view. The model is told the view
    // whenever it changes.
    void SetVisibleRows(int64_t rows);
    void ScrollTo(int64_t firstRow);
    int64_t FirstVisibleRow() const { return firstVisible_; }
    int64_t VisibleRows() const { return visibleRows_; }

    // Updates received so far, oldest first; TakeUpdates empties the record.
    const std::vector<UxListUpdate>& Updates() const { return updates_; }
    std::vector<UxListUpdate> TakeUpdates();

    // The window as text (drawing it first): the title, the line of the view's own controls where
    // its view has any, the column header line, then one line per row: "> " on the selected row,
    // the tree text, "[x] " or "[ ] " for a check mark, then the cells, each column padded to its
    // widest text and separated by " | ".
    std::string Text();
    // The view the IDE shows the window in; null outside the IDE or without a registered class.
    UxListWindow2* View() { return view_.get(); }

    void OnListUpdate(const UxListUpdate& update) override;

private:
    std::string name_;
    std::string title_;
    UxListModel2* model_ = nullptr;
    UxUniversalListModel* universal_ = nullptr;
    UxFlatListModel* flat_ = nullptr;
    std::vector<UxListUpdate> updates_;
    uint64_t unacknowledged_ = 0;
    int64_t firstVisible_ = 0;
    int64_t visibleRows_ = 20;
    int64_t rowToShow_ = -1;
    bool centreRow_ = false;
    std::unique_ptr<UxListWindow2> view_;

    void TellView();
};
