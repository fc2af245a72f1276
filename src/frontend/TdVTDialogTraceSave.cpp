/*
 * Edits a DlgDataTraceSave record: the from and to record numbers, the output file name, and the
 * append and tab-separated options. OnInitDialog first normalizes the stored range to the record's
 * firstRecord–lastRecord limits. The Browse button fills the file edit from a save dialog. OnOK
 * commits through SaveExchange and closes only when every field is accepted.
 */
#include "frontend/TdVTDialogTraceSave.h"

#include "mfc/DfDialogs.h"
#include "runtime/ResString.h"

#include <cstdlib>

namespace
{

constexpr uint32_t kSaveRangeReversedText = 31918;
constexpr uint32_t kSaveFilterText = 32284;

// A record number within the limits, as the framework's range check reads it; false otherwise.
bool ReadRecordNumber(const std::string& text, uint32_t first, uint32_t last, uint32_t& value)
{
    // Only digits and spaces are allowed, so a sign or a hex prefix fails. On overflow strtoull
    // returns ULLONG_MAX, which the range check then refuses.
    if (text.empty() || text.find_first_not_of("0123456789 ") != std::string::npos)
        return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 10);
    // With limits 10 to 100, "42" gives 42 and "5" fails.
    if (parsed < first || parsed > last)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

} // namespace

TdVTDialogTraceSave::TdVTDialogTraceSave(DlgDataTraceSave* record, std::string helpTag)
    : TdVTDialog("IDD_TRACE_SAVE", {kFrom, kTo, kFileName, kBrowse, kAppend, kTabSeparated},
                 std::move(helpTag)),
      record_(record)
{
}

bool TdVTDialogTraceSave::OnInitDialog()
{
    DlgDataTraceSave& r = *record_;
    if (r.useFullRange)
    {
        r.rangeFrom = r.firstRecord;
        r.rangeTo = r.lastRecord;
    }
    // Clamps into the limits: with records 10–100, a stored 5–200 becomes 10–100. If the end still
    // lies before the start, e.g. 150–50, the start drops to the first record, giving 10–50.
    if (r.rangeFrom < r.firstRecord)
        r.rangeFrom = r.firstRecord;
    if (r.rangeTo > r.lastRecord)
        r.rangeTo = r.lastRecord;
    if (r.rangeTo < r.rangeFrom)
        r.rangeFrom = r.firstRecord;
    // The edits show the clamped range, and the record keeps it even if the dialog is cancelled.
    CDialog::OnInitDialog();
    SetText(kFrom, std::to_string(r.rangeFrom));
    SetText(kTo, std::to_string(r.rangeTo));
    // Truncated to the same 400-character limit that SaveExchange enforces.
    SetText(kFileName, r.fileName.substr(0, kMaxFileName));
    SetChecked(kAppend, r.append);
    SetChecked(kTabSeparated, r.tabSeparated);
    return true;
}

bool TdVTDialogTraceSave::OnCommand(int id)
{
    if (id == kBrowse)
    {
        DfFileSaveRequest request;
        request.defaultName = Text(kFileName);
        request.filter = LoadStr(kSaveFilterText);
        std::string path;
        // A cancelled save dialog leaves the edit as it was.
        if (DfFileSaveDialog(request, path))
            SetText(kFileName, path.substr(0, kMaxFileName));
        return true;
    }
    return CDialog::OnCommand(id);
}

bool TdVTDialogTraceSave::SaveExchange()
{
    DlgDataTraceSave& r = *record_;
    // One message serves both number fields.
    const std::string range =
        (ResFormat("Enter a whole number from %1% to %2%.") % r.firstRecord % r.lastRecord).Str();
    uint32_t from = 0;
    uint32_t to = 0;
    if (!ReadRecordNumber(Text(kFrom), r.firstRecord, r.lastRecord, from))
        return Reject(range, kFrom);
    if (!ReadRecordNumber(Text(kTo), r.firstRecord, r.lastRecord, to))
        return Reject(range, kTo);
    const std::string fileName = Text(kFileName);
    if (fileName.size() > kMaxFileName)
        return Reject((ResFormat("Enter no more than %1% characters.") % kMaxFileName).Str(), kFileName);
    // The options are written before the reversed-range check, so they reach the record even when
    // that check refuses.
    r.append = IsChecked(kAppend);
    r.tabSeparated = IsChecked(kTabSeparated);
    // Equal ends are accepted, giving a single record.
    if (to < from)
        return RejectRes(kSaveRangeReversedText, kFrom);
    r.rangeFrom = from;
    r.rangeTo = to;
    r.fileName = fileName;
    return true;
}

void TdVTDialogTraceSave::OnOK()
{
    if (SaveExchange())
        CDialog::OnOK();
}
