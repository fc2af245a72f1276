#pragma once
// The find-in-trace dialog: text to find (with the earlier ones to pick from), match case and
// whole word, one column or all, and a range of code addresses. OK is enabled only when there
// is something to search for: a text, or a range whose start is not above its end.
#include "mfc/CDialog.h"
#include "tracewindows/DbuTraceFindDialogData.h"

#include <cstdint>
#include <string>

namespace TraceFindControl
{
constexpr UINT kTemplate = 5128;
constexpr int kFindWhat = 11592;
constexpr int kTextSearch = 11593;
constexpr int kUseRange = 11594;
constexpr int kMatchCase = 11595;
constexpr int kMatchWord = 11596;
constexpr int kRangeStart = 11597;
constexpr int kRangeEnd = 11598;
constexpr int kColumn = 11599;
constexpr int kInColumn = 11607;
} // namespace TraceFindControl

// A range edit's text as an address: hexadecimal without prefix, any case; only the low 32
// bits are kept. False when the text is not a hexadecimal number.
bool TraceFindParseAddress(const std::string& text, uint64_t& value);
std::string TraceFindAddressText(uint64_t value);
// Whether the dialog's settings can be confirmed.
bool TraceFindCanConfirm(bool textSearch, const std::string& findWhat, bool useRange, uint64_t rangeStart,
                         uint64_t rangeEnd);

class DbuTraceGenericFindDlg : public CDialog
{
public:
    explicit DbuTraceGenericFindDlg(DbuTraceFindDialogData* data);

    // The template's controls, registered once per process.
    static void RegisterTemplate();

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
    void OnHelp() override;

private:
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    // Re-reads the controls and recomputes which are enabled.
    void UpdateEnables();

    DbuTraceFindDialogData& data_;
};
