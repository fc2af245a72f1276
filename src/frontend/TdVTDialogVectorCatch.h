#pragma once
// The vector-catch dialogs: one check box per catch bit. Loading checks a box exactly when its
// bit is set; saving starts from 0, so bits the dialog has no box for are cleared.
#include "driver/DlgDataRecords.h"
#include "frontend/TdVTDialog.h"

#include <span>
#include <string>

struct TdVectorCatchBox
{
    int controlId;
    uint32_t bit;
};

class TdVTDialogVectorCatch : public TdVTDialog
{
public:
    TdVTDialogVectorCatch(const char* templateName, std::span<const TdVectorCatchBox> boxes,
                          DlgDataVectorCatch* record, std::string helpTag);

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    std::span<const TdVectorCatchBox> boxes_;
    DlgDataVectorCatch* record_;
};

// ARM7/ARM9: the ARM exception vectors, the reserved one without a box.
class TdVTDialogVectorCatchARM79 : public TdVTDialogVectorCatch
{
public:
    TdVTDialogVectorCatchARM79(DlgDataVectorCatch* record, std::string helpTag);
};

// M-profile: core reset and the fault catches of the debug exception and monitor control register.
class TdVTDialogVectorCatchCtxM : public TdVTDialogVectorCatch
{
public:
    TdVTDialogVectorCatchCtxM(DlgDataVectorCatch* record, std::string helpTag);
};

// ARMv6-M: core reset and hard fault only.
class TdVTDialogVectorCatchCtxM0 : public TdVTDialogVectorCatch
{
public:
    TdVTDialogVectorCatchCtxM0(DlgDataVectorCatch* record, std::string helpTag);
};
