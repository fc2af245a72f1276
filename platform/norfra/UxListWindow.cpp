/*
 * Wraps the one model a factory makes and reaches it through whichever shape it has, universal or
 * flat, forwarding each user action to that shape. OnListUpdate records every update and notes
 * which row to bring into view; Redraw later applies that row to the view, tells the model the
 * view and acknowledges the latest non-selection update. Text calls Redraw and then draws columns
 * and rows as aligned text. Construction attaches, listens and shows in that order, and the
 * destructor undoes the steps in reverse.
 */
#include "norfra/UxListWindow.h"

#include "norfra/UxFlatListModel.h"
#include "norfra/UxListModelFactory.h"
#include "norfra/UxListWindow2.h"
#include "norfra/UxListWindowFactory2.h"
#include "norfra/UxText.h"
#include "norfra/UxUniversalListModel.h"
#include "norfra/UxUsingMode.h"

#include <algorithm>
#include <stdexcept>

UxListWindow::UxListWindow(UxListModelFactory& factory) : name_(factory.GetName()), title_(factory.GetTitle())
{
    // The universal shape is preferred; the window owns it and deletes it in the destructor.
    universal_ = factory.CreateUniversalModel();
    if (universal_)
        model_ = universal_;
    else
    {
        model_ = factory.CreateModel();
        // IsFlatModel yields the model's flat interface or null. A plain model that is not flat is
        // detached and dropped, which leaves model_ null so the throw below fires.
        flat_ = model_ ? model_->IsFlatModel() : nullptr;
        if (model_ && !flat_)
        {
            model_->Detach();
            model_ = nullptr;
        }
    }
    if (!model_)
        throw std::runtime_error("the list window " + name_ + " has no model");
    model_->Attach();
    if (universal_)
        universal_->SetListener(this);
    else
        flat_->SetListener(this);
    model_->Show(true);
    // Sends the first scroll request (first row 0, 20 rows) before any view exists, so the model
    // knows its view from the start.
    TellView();
    // The IDE shows the window in the view its description names.
    if (const UxListWinFactorySpec* spec = UxUsingModeIsVT() ? UxListWinFactorySpec::Find(name_) : nullptr)
        view_ = UxCreateListView(spec->ViewClass());
    if (view_)
    {
        view_->SetListModel(model_);
        view_->OnInitialUpdate();
    }
}

// The steps run in reverse of construction: the view goes first because it holds the model, then
// the model is hidden and loses its listener. universal_ is deleted only after Detach, since
// Detach passes through it.
UxListWindow::~UxListWindow()
{
    // The view reaches the model until it goes.
    view_.reset();
    model_->Show(false);
    if (universal_)
        universal_->SetListener(nullptr);
    else
        flat_->SetListener(nullptr);
    // The universal shape forwards Detach to the window's model; the shape itself is ours.
    model_->Detach();
    delete universal_;
}

int64_t UxListWindow::RowCount()
{
    return universal_ ? universal_->RowCount() : flat_->NumberOfRows();
}

std::vector<UxColumnHeader> UxListWindow::Columns()
{
    std::vector<UxColumnHeader> headers;
    model_->GetColumnHeaders(headers);
    return headers;
}

bool UxListWindow::Row(int64_t row, UxRowContent& content, UxRowInfo& info)
{
    // Both outputs are reset so that nothing from an earlier row survives; a flat model fills no
    // tree info, so info keeps its defaults there.
    content.Clear();
    info = UxRowInfo{};
    if (universal_)
        return universal_->RowInfo(row, content, info);
    return flat_->GetRowCells(row, content);
}

int64_t UxListWindow::Selection()
{
    if (!universal_)
        return flat_->GetSelection();
    std::vector<int64_t> rows;
    universal_->GetSelectedRows(rows);
    // A universal model can select several rows; the first one it lists counts as the selection,
    // and -1 means none.
    return rows.empty() ? -1 : rows.front();
}

std::string UxListWindow::HelpTag()
{
    std::string tag;
    model_->GetHelpTag(tag);
    return tag;
}

UxListModel2::ListSpec UxListWindow::Spec()
{
    UxListModel2::ListSpec spec;
    model_->GetListSpec(spec);
    return spec;
}

void UxListWindow::Click(int64_t row, int32_t column)
{
    if (universal_)
        universal_->Click(row, column, 0);
    else
        flat_->Click(row, column, 0);
}

void UxListWindow::DoubleClick(int64_t row, int32_t column)
{
    if (universal_)
        universal_->DoubleClick(row, column);
    else
        flat_->DoubleClick(row, column);
}

void UxListWindow::ToggleCheckMark(int64_t row)
{
    if (universal_)
        universal_->ToggleCheckMark(row);
    else
        flat_->ToggleCheckMark(row);
}

bool UxListWindow::SetValue(int64_t row, int32_t column, const std::wstring& text)
{
    return universal_ ? universal_->SetValue(row, column, text) : flat_->SetValue(row, column, text);
}

int32_t UxListWindow::ToggleExpansion(int64_t row)
{
    // A flat model has no expandable rows, so the answer is 0.
    return universal_ ? universal_->ToggleExpansion(row) : 0;
}

int32_t UxListWindow::ToggleMore(int64_t row)
{
    return universal_ ? universal_->ToggleMore(row) : 0;
}

bool UxListWindow::KeyNavigate(int32_t operation, int64_t pageRows)
{
    return model_->KeyNavigate(operation, pageRows);
}

bool UxListWindow::TypeChar(uint32_t character)
{
    return model_->HandleChar(character);
}

std::vector<UxListModel2::MenuItem> UxListWindow::ContextMenu()
{
    std::vector<UxListModel2::MenuItem> items;
    // If the model declines, any items it had already filled in are dropped, so no menu is shown.
    if (!model_->GetContextMenu(items))
        items.clear();
    return items;
}

void UxListWindow::InvokeMenu(int32_t commandId)
{
    model_->HandleContextMenu(commandId);
}

std::vector<UxListUpdate> UxListWindow::TakeUpdates()
{
    std::vector<UxListUpdate> taken;
    // The swap hands over the record and leaves updates_ empty in one step.
    taken.swap(updates_);
    return taken;
}

void UxListWindow::OnListUpdate(const UxListUpdate& update)
{
    updates_.push_back(update);
    // A rows or all update with a row asks for that row to be centred; a selection update only
    // asks for it to come into view. An update with row -1 leaves the pending row unchanged.
    if (update.firstRow >= 0 && (update.kind == kUxUpdateRows || update.kind == kUxUpdateAll))
    {
        rowToShow_ = update.firstRow;
        centreRow_ = true;
    }
    else if (update.firstRow >= 0 && update.kind == kUxUpdateSelection)
    {
        rowToShow_ = update.firstRow;
        centreRow_ = false;
    }
    // Selection updates are never acknowledged. A later update overwrites an earlier sequence, so
    // Redraw acknowledges only the latest.
    if (update.kind != kUxUpdateSelection)
        unacknowledged_ = update.sequence;
}

void UxListWindow::Redraw()
{
    if (rowToShow_ >= 0)
    {
        const int64_t row = rowToShow_;
        rowToShow_ = -1;
        // Example with 20 visible rows: centring row 50 gives 50 - 19/2 = 41, so rows 41 to 60 are
        // in view. Without centring, row 35 with first row 10 gives 35 - 20 + 1 = 16. TellView
        // then clamps the result to the list.
        if (centreRow_)
            firstVisible_ = row - (visibleRows_ - 1) / 2;
        else if (row < firstVisible_)
            firstVisible_ = row;
        else if (row >= firstVisible_ + visibleRows_)
            firstVisible_ = row - visibleRows_ + 1;
    }
    TellView();
    if (unacknowledged_ == 0)
        return;
    const uint64_t sequence = unacknowledged_;
    // Cleared before the call, so an update the model sends from inside AcknowledgeUpdate stays
    // pending for the next Redraw. A sequence of 0 counts as nothing to acknowledge.
    unacknowledged_ = 0;
    model_->AcknowledgeUpdate(sequence);
}

void UxListWindow::SetVisibleRows(int64_t rows)
{
    // At least one row, so the centring and clamping arithmetic always has a positive height.
    visibleRows_ = std::max<int64_t>(rows, 1);
    TellView();
}

void UxListWindow::ScrollTo(int64_t firstRow)
{
    firstVisible_ = firstRow;
    TellView();
}

void UxListWindow::TellView()
{
    const int64_t rows = RowCount();
    // The upper bound is kept at 0 or above, so clamp's low bound never exceeds its high bound.
    // Example: 100 rows and 20 visible allow first rows 0 to 80, while 5 rows pin the first row to
    // 0.
    firstVisible_ = std::clamp<int64_t>(firstVisible_, 0, std::max<int64_t>(rows - visibleRows_, 0));
    UxScrollRequest request{firstVisible_, visibleRows_, -1};
    if (universal_)
        universal_->Scroll(request);
    else
        flat_->Scroll(request);
}

namespace
{

// One line of the text view: a leading part (marker, tree text, check mark) and the cells.
struct TextLine
{
    std::wstring lead;
    std::vector<std::wstring> cells;
};

std::wstring CheckText(UxCheckMark mark)
{
    switch (mark)
    {
    case UxCheckMark::kSet:
        return L"[x] ";
    case UxCheckMark::kClear:
        return L"[ ] ";
    default:
        return L"";
    }
}

std::wstring Flattened(std::wstring text)
{
    // A cell is one line on screen.
    std::replace(text.begin(), text.end(), L'\n', L' ');
    std::replace(text.begin(), text.end(), L'\t', L' ');
    return text;
}

} // namespace

std::string UxListWindow::Text()
{
    // Drawing first applies the pending scroll and the acknowledgement, as a shown window would.
    Redraw();
    std::vector<TextLine> lines;
    TextLine header;
    // Two spaces match the width of the "> " marker, so the header lines up with the rows.
    header.lead = L"  ";
    for (const auto& column : Columns())
        header.cells.push_back(Flattened(column.title));
    lines.push_back(header);

    const int64_t selected = Selection();
    const int64_t rows = RowCount();
    for (int64_t row = 0; row < rows; ++row)
    {
        UxRowContent content;
        UxRowInfo info;
        Row(row, content, info);
        TextLine line;
        line.lead = row == selected ? L"> " : L"  ";
        if (!info.treeText.empty())
            line.lead += UxM2U(info.treeText) + L" ";
        line.lead += CheckText(content.checkMark);
        for (const auto& cell : content.cells)
            line.cells.push_back(Flattened(cell));
        lines.push_back(line);
    }

    // Column widths are taken over the header and every row alike, measured in wide characters;
    // the lead part is padded to the widest lead.
    size_t leadWidth = 0;
    std::vector<size_t> widths;
    for (const auto& line : lines)
    {
        leadWidth = std::max(leadWidth, line.lead.size());
        if (widths.size() < line.cells.size())
            widths.resize(line.cells.size(), 0);
        for (size_t i = 0; i < line.cells.size(); ++i)
            widths[i] = std::max(widths[i], line.cells[i].size());
    }

    std::wstring text = UxM2U(title_) + L"\n";
    if (const std::string controls = view_ ? view_->ControlsText() : std::string(); !controls.empty())
        text += UxM2U(controls) + L"\n";
    for (const auto& line : lines)
    {
        std::wstring out = line.lead;
        out.resize(leadWidth, L' ');
        for (size_t i = 0; i < line.cells.size(); ++i)
        {
            if (i > 0)
                out += L" | ";
            out += line.cells[i];
            // Every cell except a line's last is padded to its column's width. Example: with
            // widths 5 and 3, the cells "ab" and "x" give "ab" plus three spaces, then " | x".
            if (i + 1 < line.cells.size())
                out.resize(out.size() + widths[i] - line.cells[i].size(), L' ');
        }
        // Trailing spaces left by padding, for example on an empty header, are cut off each line.
        while (!out.empty() && out.back() == L' ')
            out.pop_back();
        text += out + L"\n";
    }
    return UxU2M(text);
}
