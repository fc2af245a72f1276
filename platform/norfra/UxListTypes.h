#pragma once
// The records the framework's list windows exchange with their models: cell formats, the
// content of one row, column headers and the numbered updates a model sends its window.
#include "norfra/UxColor.h"

#include <cstdint>
#include <string>
#include <vector>

// How one cell (or one column header) is drawn.
struct UxCellFormat
{
    static constexpr UxColorRef kDefaultColor = 0xFF000000u; // "use the list's own colour"

    int32_t style = 0;    // 0 normal, 1 bold, 2 grey (disabled), 3 highlighted
    int32_t format = 4;   // 4 left-aligned text, 2 right-aligned number, 0 fixed
    int32_t readOnly = 0; // 0: the cell can be edited in place
    UxColorRef textColor = kDefaultColor;
    UxColorRef background = kDefaultColor;
    UxColorRef secondColor = kDefaultColor; // colour of the highlight style
};

// Check-mark state of a row.
enum class UxCheckMark : int32_t
{
    kNone = -1,
    kClear = 0,
    kSet = 1,
};

// The content of one row, filled by the model: one text and one format per cell, icon names
// per cell (empty: no icon) and the row's check mark.
struct UxRowContent
{
    std::vector<std::wstring> cells;
    std::vector<UxCellFormat> formats;
    std::vector<std::string> icons;
    std::vector<int32_t> cellFlags; // per cell; 0 for an ordinary cell
    UxCheckMark checkMark = UxCheckMark::kNone;
    int32_t contentFlag = 0;

    void Clear()
    {
        cells.clear();
        formats.clear();
        icons.clear();
        cellFlags.clear();
        checkMark = UxCheckMark::kNone;
        contentFlag = 0;
    }
};

// What a tree model adds to a row: the tree-line codes drawn left of the first cell.
struct UxRowInfo
{
    int32_t indent = 0;
    std::string treeText;
};

struct UxColumnHeader
{
    std::wstring title;
    int32_t width = 100;
    UxCellFormat format;
};

// Kinds of the numbered updates a model sends to its window.
enum UxUpdateKind : int32_t
{
    kUxUpdateSelection = 1,   // the selection moved to the row (or item) given
    kUxUpdateRows = 2,        // rows changed up to the row given (-1: all); show that row
    kUxUpdateRowsChanged = 3, // rows were inserted or removed
    kUxUpdateAll = 4,         // everything changed: columns, rows and formats
    kUxUpdateFreeze = 5,      // stop redrawing until thawed
    kUxUpdateThaw = 6,
};

// An update as a window receives it: rows are 64-bit, -1 for none.
struct UxListUpdate
{
    int32_t kind = 0;
    uint64_t sequence = 0;
    int64_t firstRow = -1;
    int64_t secondRow = -1;
};

// Navigation operations of the keyboard.
enum UxKeyNav : int32_t
{
    kUxNavUp = 0,
    kUxNavDown = 1,
    kUxNavPageUp = 2,
    kUxNavPageDown = 3,
    kUxNavHome = 4,
    kUxNavEnd = 5,
    kUxNavNextSegment = 6, // left to the window; the framework does not move
    kUxNavPreviousSegment = 7,
};

// A scroll request: the row the window should bring into view (-1: none).
struct UxScrollRequest
{
    int64_t firstVisibleRow = 0;
    int64_t visibleRows = 0;
    int64_t targetRow = -1;
};
