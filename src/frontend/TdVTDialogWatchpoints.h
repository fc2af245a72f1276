#pragma once
// The watchpoints dialog of ARM7/ARM9-class cores: two watch units, each with address, address
// mask, data value and data mask entered as debugger expressions in combo boxes that remember
// recent entries, the data width, access kind, external input and processor mode, and how the
// two combine (chained, a range, neither). Each value and mask pair shows its 32-bit match
// pattern. An expression that does not resolve, or a combination that needs both units,
// keeps the dialog open with the reason.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"
#include "mfc/CListBox.h"

#include <array>
#include <optional>
#include <string>

class TdVTDialogWatchpoints : public TdVTDialog
{
public:
    static constexpr size_t kHistoryLength = 20;

    TdVTDialogWatchpoints(DlgDataWatchpoints* record, std::string helpTag);

    // The match pattern of a value under a mask: bits 31 to 0, "x" where the mask bit is 0,
    // else the value's bit.
    static std::string BitPattern(uint32_t value, uint32_t mask);
    // The remembered entries of one of the eight fields (address1, addressMask1, data1,
    // dataMask1, address2, ...), newest first.
    static std::array<std::string, kHistoryLength> History(int field);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id) override;
    bool OnControlNotify(int id, int code) override;
    void OnOK() override;

private:
    // The value of a field's expression; the text goes to `target`. Not silent: an empty or
    // unresolvable text is reported and takes the focus.
    std::optional<uint32_t> EvaluateField(int comboId, std::string& target, bool silent);
    void ShowBitPattern(int valueId, int maskId, int displayId);
    void UpdateEnabling();
    void SetDataWidth(int unit, int width);
    void RememberHistory(int field, int comboId);

    DlgDataWatchpoints* record_;
};
