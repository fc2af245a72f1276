/*
 * Implements each dialog-interface variant and the session's single instance. The native variants
 * build the matching modal dialog over the caller's record and report whether it closed with OK.
 * The remote variants find the sender service when one is constructed and keep it in a shared
 * atomic. Each remote open then sends the record under a command id built from a suffix, and it
 * counts as accepted only when the reply is "true". TdCreateDialogInterface picks one of six
 * classes from the remote flag, the ARMv6-M test and the M-profile test. Creation, lookup and
 * deletion all go through one function-local holder.
 */
#include "frontend/TdDialogInterface.h"

#include "driver/TdEmuTargetInfo.h"
#include "frontend/TdVTDialogETMTraceSettings.h"
#include "frontend/TdVTDialogSWOConfig.h"
#include "frontend/TdVTDialogSWOTraceWinSettings.h"
#include "frontend/TdVTDialogTraceSave.h"
#include "frontend/TdVTDialogVectorCatch.h"
#include "frontend/TdVTDialogWatchpoints.h"
#include "mfc/DfDialogs.h"
#include "mfc/DfHostServices.h"

#include <atomic>

namespace
{

// Created at option parsing and deleted at the session's end, on the host's threads in that
// order.
std::unique_ptr<TdDialogInterface>& DialogInterfaceSingleton()
{
    // A function-local static, so it exists from the first call on. Assigning to it or resetting
    // it destroys the instance it held before.
    static std::unique_ptr<TdDialogInterface> instance;
    return instance;
}

// The remote-call service the remote variants send through; looked up when one is made.
std::atomic<TdDlgDataSender*> remoteDialogSender{nullptr};

template <class TDialog, class TRecord> bool RunNativeDialog(TRecord& record, const std::string& helpTag)
{
    // The dialog keeps a pointer to the caller's record and edits it in place, so the record must
    // outlive DoModal. The locals of the callers do.
    TDialog dialog(&record, helpTag);
    return dialog.DoModal() == IDOK;
}

template <class TRecord> bool SendRemoteDialog(TRecord& record, const std::string& suffix)
{
    // Without a sender (none found, or no remote variant made yet), nothing is sent and the dialog
    // counts as refused.
    TdDlgDataSender* sender = remoteDialogSender.load();
    if (!sender)
        return false;
    // The string carries the command id into the send and the reply's return value out. For
    // example, the suffix "traceSave" becomes the service id followed by ".ui.traceSave.open". Any
    // answer other than exactly "true" counts as not accepted.
    std::string answer = TdDialogInterfaceEclipse::CommandId(suffix);
    sender->SendDlgData(0, record, answer, true);
    return answer == "true";
}

// True only when every bit of `wanted` is set. For example, flags 0x1F00F with wanted 0x1100F
// gives true, but flags 0x1000F gives false because 0x1000 is missing.
bool AllFlags(uint32_t flags, uint32_t wanted)
{
    return (flags & wanted) == wanted;
}

} // namespace

bool TdDialogInterfaceVT::OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogVectorCatchARM79>(record, helpTag);
}

bool TdDialogInterfaceVT::OpenEtmTraceSettings(DlgDataEtmTraceSettings& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogETMTraceSettings>(record, helpTag);
}

bool TdDialogInterfaceVT::OpenTraceSave(DlgDataTraceSave& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogTraceSave>(record, helpTag);
}

bool TdDialogInterfaceVT::OpenSwoConfig(DlgDataSwoConfig& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogSWOConfig>(record, helpTag);
}

bool TdDialogInterfaceVT::OpenSwoTraceWinSettings(DlgDataSwoTraceWinSettings& record,
                                                  const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogSWOTraceWinSettings>(record, helpTag);
}

bool TdDialogInterfaceVT::OpenWatchpoints(DlgDataWatchpoints& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogWatchpoints>(record, helpTag);
}

bool TdDialogInterfaceVTCtxM::OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogVectorCatchCtxM>(record, helpTag);
}

bool TdDialogInterfaceVTCtxM0::OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag)
{
    return RunNativeDialog<TdVTDialogVectorCatchCtxM0>(record, helpTag);
}

TdDialogInterfaceEclipse::TdDialogInterfaceEclipse()
{
    DfEnsureDialogServices();
    TdDlgDataSender* sender = nullptr;
    FindHostService(sender, kTdDriverServiceId);
    // A later remote instance overwrites this shared pointer. Every remote variant sends through
    // whichever sender was stored last.
    remoteDialogSender.store(sender);
}

std::string TdDialogInterfaceEclipse::CommandId(const std::string& suffix)
{
    return std::string(kTdDriverServiceId) + ".ui." + suffix + ".open";
}

bool TdDialogInterfaceEclipse::OpenVectorCatch(DlgDataVectorCatch& record, const std::string&)
{
    // Only the suffix is virtual, so the M and M0 subclasses reach their own front-end dialog
    // without overriding this method.
    return SendRemoteDialog(record, VectorCatchSuffix());
}

bool TdDialogInterfaceEclipse::OpenEtmTraceSettings(DlgDataEtmTraceSettings& record, const std::string&)
{
    return SendRemoteDialog(record, "etmTraceSettings");
}

bool TdDialogInterfaceEclipse::OpenTraceSave(DlgDataTraceSave& record, const std::string&)
{
    return SendRemoteDialog(record, "traceSave");
}

bool TdDialogInterfaceEclipse::OpenSwoConfig(DlgDataSwoConfig& record, const std::string&)
{
    return SendRemoteDialog(record, "swoConfiguration");
}

bool TdDialogInterfaceEclipse::OpenSwoTraceWinSettings(DlgDataSwoTraceWinSettings& record, const std::string&)
{
    // The configuration pointer does not travel: whatever comes back points nowhere.
    const bool accepted = SendRemoteDialog(record, "swoTraceWindowSettings");
    record.swoConfig = nullptr;
    return accepted;
}

bool TdDialogInterfaceEclipse::OpenWatchpoints(DlgDataWatchpoints&, const std::string&)
{
    // With no remote watchpoints dialog, this answers false, so RunWatchpoints never applies the
    // record.
    return false;
}

bool TdIsCortexM0Dialogs(const TdEmuTargetInfo& info)
{
    const uint32_t flags = info.coreFlags;
    const uint32_t subtype = info.coreSubtype;
    // Any one of the four alternatives is enough. The first two also need a bit in the subtype,
    // and the last two test the flags alone.
    return (AllFlags(flags, 0x1100F) && (subtype & 0x4)) || (AllFlags(flags, 0x1500F) && (subtype & 0x8)) ||
           AllFlags(flags, 0x101100F) || AllFlags(flags, 0x201100F);
}

void TdCreateDialogInterface(bool remote, const TdEmuTargetInfo& info)
{
    // The ARMv6-M test is checked before the M-profile one, so a core that passes both gets the
    // narrower vector-catch dialog.
    const bool cortexM0 = TdIsCortexM0Dialogs(info);
    const bool mProfile = info.IsMProfile();
    std::unique_ptr<TdDialogInterface> created;
    if (remote)
    {
        if (cortexM0)
            created = std::make_unique<TdDialogInterfaceEclipseCtxM0>();
        else if (mProfile)
            created = std::make_unique<TdDialogInterfaceEclipseCtxM>();
        else
            created = std::make_unique<TdDialogInterfaceEclipse>();
    }
    else if (cortexM0)
        created = std::make_unique<TdDialogInterfaceVTCtxM0>();
    else if (mProfile)
        created = std::make_unique<TdDialogInterfaceVTCtxM>();
    else
        created = std::make_unique<TdDialogInterfaceVT>();
    // The old instance is destroyed here, so a pointer from an earlier TdGetDialogInterface call
    // must not be kept across a new creation.
    DialogInterfaceSingleton() = std::move(created);
}

TdDialogInterface* TdGetDialogInterface()
{
    return DialogInterfaceSingleton().get();
}

void TdDeleteDialogInterface()
{
    DialogInterfaceSingleton().reset();
}
