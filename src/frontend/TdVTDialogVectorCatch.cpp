/*
 * Maps the bits of a DlgDataVectorCatch mask to check boxes through a table of control-id and bit
 * pairs. OnInitDialog checks each box whose bit is set, and OnOK rebuilds the mask from the
 * checked boxes. The three derived dialogs differ only in their template name and table.
 */
#include "frontend/TdVTDialogVectorCatch.h"

namespace
{

// Bit 0x20 has no box here, so a mask of 0x21 loads as only the first box checked and saves back
// as 0x01.
constexpr TdVectorCatchBox kArm79CatchBoxes[] = {{56130, 0x01}, {56131, 0x02}, {56132, 0x04}, {56133, 0x08},
                                                 {56134, 0x10}, {56135, 0x40}, {56136, 0x80}};
constexpr TdVectorCatchBox kCortexMCatchBoxes[] = {{56150, 0x001}, {56151, 0x010}, {56152, 0x020},
                                                   {56153, 0x040}, {56154, 0x080}, {56155, 0x100},
                                                   {56156, 0x200}, {56157, 0x400}, {56158, 0x800}};
// Both boxes reuse ids and bits from the M-profile table.
constexpr TdVectorCatchBox kCortexM0CatchBoxes[] = {{56150, 0x001}, {56157, 0x400}};

// The template's controls: the dialog's boxes.
std::vector<int> CatchBoxIds(std::span<const TdVectorCatchBox> boxes)
{
    std::vector<int> ids;
    for (const TdVectorCatchBox& box : boxes)
        ids.push_back(box.controlId);
    return ids;
}

} // namespace

TdVTDialogVectorCatch::TdVTDialogVectorCatch(const char* templateName,
                                             std::span<const TdVectorCatchBox> boxes,
                                             DlgDataVectorCatch* record, std::string helpTag)
    : TdVTDialog(templateName, CatchBoxIds(boxes), std::move(helpTag)), boxes_(boxes), record_(record)
{
}

bool TdVTDialogVectorCatch::OnInitDialog()
{
    CDialog::OnInitDialog();
    for (const TdVectorCatchBox& box : boxes_)
        SetChecked(box.controlId, (record_->mask & box.bit) != 0);
    return true;
}

void TdVTDialogVectorCatch::OnOK()
{
    uint32_t mask = 0;
    for (const TdVectorCatchBox& box : boxes_)
        if (IsChecked(box.controlId))
            mask |= box.bit;
    record_->mask = mask;
    CDialog::OnOK();
}

TdVTDialogVectorCatchARM79::TdVTDialogVectorCatchARM79(DlgDataVectorCatch* record, std::string helpTag)
    : TdVTDialogVectorCatch("IDD_JTAG_V_CATCH", kArm79CatchBoxes, record, std::move(helpTag))
{
}

TdVTDialogVectorCatchCtxM::TdVTDialogVectorCatchCtxM(DlgDataVectorCatch* record, std::string helpTag)
    : TdVTDialogVectorCatch("IDD_JTAG_V_CATCH_CM3", kCortexMCatchBoxes, record, std::move(helpTag))
{
}

TdVTDialogVectorCatchCtxM0::TdVTDialogVectorCatchCtxM0(DlgDataVectorCatch* record, std::string helpTag)
    : TdVTDialogVectorCatch("IDD_JTAG_V_CATCH_CM0", kCortexM0CatchBoxes, record, std::move(helpTag))
{
}
