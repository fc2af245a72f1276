#include "power/DbuDataSampleSetupWindowProvider.h"

#include "norfra/UxColor.h"
#include "norfra/UxContentStorage.h"
#include "norfra/UxText.h"
#include "power/DbuDataSampleTexts.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <cstdio>
#include <sstream>

namespace
{

DbuDataSampleSetupWindowProvider*& LiveDataSampleSetupWindow()
{
    static DbuDataSampleSetupWindowProvider* live = nullptr;
    return live;
}

constexpr int32_t kDataSampleSetupRemove = 0;
constexpr int32_t kDataSampleSetupRemoveAll = 1;
constexpr UxColorRef kDataSampleSetupGrey = UxRGB(190, 190, 190);
constexpr const char* kDataSampleSetupStateKey = "dssw_id";

std::wstring DataSampleSetupAddress(const DbuDataSampleSetupEntry& entry)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(entry.location.address));
    return UxM2U(text);
}

// A period as typed: a whole number of milliseconds; false for anything else.
bool DataSampleSetupParsePeriod(const std::string& text, uint32_t& period)
{
    size_t used = 0;
    unsigned long value = 0;
    try
    {
        value = std::stoul(text, &used, 10);
    }
    catch (...)
    {
        return false;
    }
    while (used < text.size() && (text[used] == ' ' || text[used] == '\t'))
        ++used;
    if (used != text.size() || text.find('-') != std::string::npos || value > 0xFFFFFFFFul)
        return false;
    period = static_cast<uint32_t>(value);
    return true;
}

} // namespace

DbuDataSampleSetupWindowProvider::DbuDataSampleSetupWindowProvider()
{
    if (DbuDataSampleManager* manager = GetDataSampleManager())
        rows_ = manager->GetSetupKeys();
    LiveDataSampleSetupWindow() = this;
}

DbuDataSampleSetupWindowProvider::~DbuDataSampleSetupWindowProvider()
{
    if (LiveDataSampleSetupWindow() == this)
        LiveDataSampleSetupWindow() = nullptr;
}

DbuDataSampleSetupWindowProvider* DbuDataSampleSetupWindowProvider::Live()
{
    return LiveDataSampleSetupWindow();
}

bool DbuDataSampleSetupWindowProvider::TargetRunning() const
{
    const DbuDataSampleManager* manager = GetDataSampleManager();
    return manager && manager->IsRunning();
}

bool DbuDataSampleSetupWindowProvider::GetHelpTag(std::string& tag)
{
    tag = "QVW_DBU_WND_DATA_SAMPLE_SETUP";
    return true;
}

bool DbuDataSampleSetupWindowProvider::GetListSpec(ListSpec& spec)
{
    spec = ListSpec{};
    spec.flags[1] = spec.flags[2] = spec.flags[3] = 1;
    spec.background = UxColor::GetDataLogFamilyColor();
    return true;
}

int32_t DbuDataSampleSetupWindowProvider::GetColumnHeaders(std::vector<UxColumnHeader>& headers)
{
    struct ColumnRow
    {
        uint32_t title;
        int32_t width;
    };
    static constexpr ColumnRow kColumns[] = {{DbuDataSampleText::kExpressionColumn, 150},
                                             {DbuDataSampleText::kAddressColumn, 150},
                                             {DbuDataSampleText::kSizeColumn, 50},
                                             {DbuDataSampleText::kPeriodColumn, 180}};
    headers.clear();
    for (const ColumnRow& column : kColumns)
    {
        UxColumnHeader header;
        header.title = LoadStrW(column.title);
        header.width = column.width;
        headers.push_back(header);
    }
    return static_cast<int32_t>(headers.size());
}

int64_t DbuDataSampleSetupWindowProvider::NumberOfRows()
{
    return static_cast<int64_t>(rows_.size()) + 1;
}

bool DbuDataSampleSetupWindowProvider::GetRowCells(int64_t row, UxRowContent& content)
{
    content.Clear();
    content.cells.assign(4, std::wstring());
    UxCellFormat editable;
    UxCellFormat fixed;
    fixed.readOnly = 1;
    content.formats = {editable, fixed, fixed, editable};
    if (!IsEntryRow(row))
    {
        content.checkMark = UxCheckMark::kClear;
        if (!TargetRunning())
            content.cells[kExpression] = LoadStrW(DbuDataSampleText::kNewRow);
        content.formats[kExpression].textColor = kDataSampleSetupGrey;
        return true;
    }
    DbuDataSampleManager* manager = GetDataSampleManager();
    DbuDataSampleSetupEntry entry;
    if (!manager || !manager->GetSetupEntry(rows_[static_cast<size_t>(row)], entry))
        return true;
    content.checkMark = !entry.invalid && entry.active ? UxCheckMark::kSet : UxCheckMark::kClear;
    content.cells[kExpression] = UxM2U(entry.expression);
    content.cells[kAddress] = entry.invalid ? L"-" : DataSampleSetupAddress(entry);
    content.cells[kSize] = entry.invalid ? L"-" : std::to_wstring(entry.size);
    content.cells[kPeriod] = entry.invalid ? L"-" : std::to_wstring(entry.period);
    return true;
}

bool DbuDataSampleSetupWindowProvider::GetEditableString(int64_t row, int32_t column, std::wstring& text)
{
    if (column != kExpression && column != kPeriod)
        return false;
    DbuDataSampleManager* manager = GetDataSampleManager();
    DbuDataSampleSetupEntry entry;
    text.clear();
    if (!IsEntryRow(row))
        return column == kExpression;
    if (!manager || !manager->GetSetupEntry(rows_[static_cast<size_t>(row)], entry))
        return false;
    text = column == kExpression ? UxM2U(entry.expression) : std::to_wstring(entry.period);
    return true;
}

void DbuDataSampleSetupWindowProvider::ToggleCheckMark(int64_t row)
{
    DbuDataSampleManager* manager = GetDataSampleManager();
    if (!manager || TargetRunning() || !IsEntryRow(row))
        return;
    int32_t& key = rows_[static_cast<size_t>(row)];
    DbuDataSampleSetupEntry entry;
    if (!manager->GetSetupEntry(key, entry))
        return;
    if (entry.invalid)
        ReportWarning((ResFormat(DbuDataSampleText::kInvalidEntry) % entry.expression).Str());
    else
    {
        int32_t newKey = key;
        if (manager->SetEntryActive(key, !entry.active, newKey))
            key = newKey;
    }
    NormalUpdate(row);
}

bool DbuDataSampleSetupWindowProvider::SetPeriod(size_t row, const std::string& text)
{
    uint32_t period = 0;
    if (!DataSampleSetupParsePeriod(text, period))
    {
        ReportWarningRes(DbuDataSampleText::kEmptyPeriod);
        return false;
    }
    if (period % 10 != 0)
    {
        ReportWarningRes(DbuDataSampleText::kPeriodRounded);
        period = period / 10 * 10;
    }
    if (period == 0)
        period = 10;
    DbuDataSampleManager* manager = GetDataSampleManager();
    return manager && manager->SetEntryPeriod(rows_[row], period);
}

void DbuDataSampleSetupWindowProvider::SetExpression(int64_t row, const std::string& text)
{
    DbuDataSampleManager* manager = GetDataSampleManager();
    if (!manager)
        return;
    const bool entryRow = IsEntryRow(row);
    if (text.empty())
    {
        if (entryRow)
        {
            manager->RemoveEntry(rows_[static_cast<size_t>(row)]);
            DeleteRow(static_cast<size_t>(row));
        }
        NormalUpdate(-1);
        return;
    }
    DbuDataSampleSetupEntry entry;
    entry.active = true;
    manager->EvaluateExpression(text, entry);
    // The row's entry is replaced, whether the new text evaluates or not.
    if (entryRow)
    {
        manager->RemoveEntry(rows_[static_cast<size_t>(row)]);
        // Its slot is free again: the new entry may take it.
    }
    int32_t key = -1;
    manager->AddSetupEntry(entry, key);
    if (key < 0)
    {
        if (entryRow)
            DeleteRow(static_cast<size_t>(row));
    }
    else if (entryRow)
        rows_[static_cast<size_t>(row)] = key;
    else
        rows_.push_back(key);
    NormalUpdate(-1);
}

bool DbuDataSampleSetupWindowProvider::SetValue(int64_t row, int32_t column, const std::wstring& value)
{
    const std::string text = UxU2M(value);
    switch (column)
    {
    case kAddress:
    case kSize:
        return true;
    case kPeriod:
    {
        if (!IsEntryRow(row))
            return false;
        const bool set = SetPeriod(static_cast<size_t>(row), text);
        NormalUpdate(row);
        return set;
    }
    case kExpression:
        SetExpression(row, text);
        return true;
    default:
        return false;
    }
}

bool DbuDataSampleSetupWindowProvider::Drop(int64_t /*row*/, int32_t /*column*/, const std::wstring& text)
{
    if (TargetRunning())
    {
        ReportWarningRes(DbuDataSampleText::kNoDropWhileRunning);
        return false;
    }
    DbuDataSampleManager* manager = GetDataSampleManager();
    if (!manager)
        return true;
    DbuDataSampleSetupEntry entry;
    entry.active = true;
    if (manager->EvaluateExpression(UxU2M(text), entry))
    {
        int32_t key = -1;
        manager->AddSetupEntry(entry, key);
        if (key >= 0)
            rows_.push_back(key);
        NormalUpdate(-1);
    }
    return true;
}

bool DbuDataSampleSetupWindowProvider::DropOutsideContent(const std::wstring&)
{
    return true;
}

void DbuDataSampleSetupWindowProvider::DeleteRow(size_t row)
{
    if (row < rows_.size())
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}

bool DbuDataSampleSetupWindowProvider::HandleChar(uint32_t character)
{
    const int64_t row = GetSelection();
    if ((character != 8 && character != 0x1F && character != 0x7F) || !IsEntryRow(row))
        return false;
    if (DbuDataSampleManager* manager = GetDataSampleManager())
        manager->RemoveEntry(rows_[static_cast<size_t>(row)]);
    DeleteRow(static_cast<size_t>(row));
    NormalUpdate(-1);
    return true;
}

bool DbuDataSampleSetupWindowProvider::GetContextMenu(std::vector<MenuItem>& items)
{
    const bool halted = !TargetRunning();
    items = {{LoadStrW(DbuDataSampleText::kRemove), kDataSampleSetupRemove,
              halted && IsEntryRow(GetSelection()), false},
             {LoadStrW(DbuDataSampleText::kRemoveAll), kDataSampleSetupRemoveAll, halted, false}};
    return true;
}

void DbuDataSampleSetupWindowProvider::HandleContextMenu(int32_t commandId)
{
    DbuDataSampleManager* manager = GetDataSampleManager();
    if (commandId == kDataSampleSetupRemove)
    {
        const int64_t row = GetSelection();
        if (!IsEntryRow(row))
            return;
        if (manager)
            manager->RemoveEntry(rows_[static_cast<size_t>(row)]);
        DeleteRow(static_cast<size_t>(row));
    }
    else if (commandId == kDataSampleSetupRemoveAll)
    {
        if (manager)
            for (const int32_t key : rows_)
                manager->RemoveEntry(key);
        rows_.clear();
    }
    else
        return;
    NormalUpdate(-1);
}

bool DbuDataSampleSetupWindowProvider::SaveContent(UxContentStorage* storage)
{
    if (!storage)
        return false;
    std::ostringstream keys;
    for (size_t index = 0; index < rows_.size(); ++index)
        keys << (index ? " " : "") << static_cast<uint64_t>(static_cast<uint32_t>(rows_[index]));
    storage->Save(0, kDataSampleSetupStateKey, keys.str());
    return true;
}

bool DbuDataSampleSetupWindowProvider::RestoreContent(UxContentStorage* storage)
{
    if (!storage)
        return false;
    std::string text;
    storage->Restore(kDataSampleSetupStateKey, text, std::string());
    std::istringstream keys(text);
    std::vector<int32_t> rows;
    DbuDataSampleManager* manager = GetDataSampleManager();
    DbuDataSampleSetupEntry entry;
    for (uint64_t key = 0; keys >> key;)
    {
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(key));
        // Only the keys the manager still has: a row never stands for nothing.
        if (manager && manager->GetSetupEntry(low, entry))
            rows.push_back(low);
    }
    if (!rows.empty())
        rows_ = std::move(rows);
    NormalUpdate(-1);
    return true;
}
