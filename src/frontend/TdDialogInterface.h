#pragma once
// The driver's one way to open its dialogs, whichever front end the host runs: the driver asks to
// open a dialog on a record and learns whether the user accepted, the record edited in place.
// In the native IDE the dialogs are the driver's own modal dialogs; behind a front end apart from
// the host each record is sent to the front end, which shows the dialog and sends the record back.
// One instance per session, chosen when the options are parsed from the host mode and the core.
#include "driver/DlgDataRecords.h"

#include <cstdint>
#include <memory>
#include <string>

class TdEmuTargetInfo;

class TdDialogInterface
{
public:
    virtual ~TdDialogInterface() = default;

    // Each answers true when the user accepted.
    virtual bool OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag) = 0;
    virtual bool OpenEtmTraceSettings(DlgDataEtmTraceSettings& record, const std::string& helpTag) = 0;
    virtual bool OpenTraceSave(DlgDataTraceSave& record, const std::string& helpTag) = 0;
    virtual bool OpenSwoConfig(DlgDataSwoConfig& record, const std::string& helpTag) = 0;
    virtual bool OpenSwoTraceWinSettings(DlgDataSwoTraceWinSettings& record, const std::string& helpTag) = 0;
    virtual bool OpenWatchpoints(DlgDataWatchpoints& record, const std::string& helpTag) = 0;
};

// The native variants: the driver's modal dialogs; they differ in the vector-catch dialog only.
class TdDialogInterfaceVT : public TdDialogInterface
{
public:
    bool OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag) override;
    bool OpenEtmTraceSettings(DlgDataEtmTraceSettings& record, const std::string& helpTag) override;
    bool OpenTraceSave(DlgDataTraceSave& record, const std::string& helpTag) override;
    bool OpenSwoConfig(DlgDataSwoConfig& record, const std::string& helpTag) override;
    bool OpenSwoTraceWinSettings(DlgDataSwoTraceWinSettings& record, const std::string& helpTag) override;
    bool OpenWatchpoints(DlgDataWatchpoints& record, const std::string& helpTag) override;
};

class TdDialogInterfaceVTCtxM : public TdDialogInterfaceVT
{
public:
    bool OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag) override;
};

class TdDialogInterfaceVTCtxM0 : public TdDialogInterfaceVT
{
public:
    bool OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag) override;
};

// What the remote variants send a record through: the driver's remote-call service offers it and
// is found among the host's services under kTdDriverServiceId. A blocking send replaces the record
// with the one the front end sends back and `answer` with the reply's return value ("true" when
// accepted); each send answers whether a reply came.
class TdDlgDataSender
{
public:
    virtual ~TdDlgDataSender() = default;
    virtual bool SendDlgData(uint64_t handle, DlgDataVectorCatch& record, std::string& answer,
                             bool blocking) = 0;
    virtual bool SendDlgData(uint64_t handle, DlgDataEtmTraceSettings& record, std::string& answer,
                             bool blocking) = 0;
    virtual bool SendDlgData(uint64_t handle, DlgDataTraceSave& record, std::string& answer,
                             bool blocking) = 0;
    virtual bool SendDlgData(uint64_t handle, DlgDataSwoConfig& record, std::string& answer,
                             bool blocking) = 0;
    virtual bool SendDlgData(uint64_t handle, DlgDataSwoTraceWinSettings& record, std::string& answer,
                             bool blocking) = 0;
};

inline constexpr const char* kTdDriverServiceId = "com.zel.ide.debugger.driver.arm";

// The remote variants: the dialogs of a front end apart from the host, by command id
// "com.zel.ide.debugger.driver.arm.ui." + suffix + ".open". There is no remote watchpoints dialog.
class TdDialogInterfaceEclipse : public TdDialogInterface
{
public:
    TdDialogInterfaceEclipse();

    bool OpenVectorCatch(DlgDataVectorCatch& record, const std::string& helpTag) override;
    bool OpenEtmTraceSettings(DlgDataEtmTraceSettings& record, const std::string& helpTag) override;
    bool OpenTraceSave(DlgDataTraceSave& record, const std::string& helpTag) override;
    bool OpenSwoConfig(DlgDataSwoConfig& record, const std::string& helpTag) override;
    bool OpenSwoTraceWinSettings(DlgDataSwoTraceWinSettings& record, const std::string& helpTag) override;
    bool OpenWatchpoints(DlgDataWatchpoints& record, const std::string& helpTag) override;

    // The full command id of a dialog's suffix.
    static std::string CommandId(const std::string& suffix);

protected:
    virtual const char* VectorCatchSuffix() const { return "vectorCatch"; }
};

class TdDialogInterfaceEclipseCtxM : public TdDialogInterfaceEclipse
{
protected:
    const char* VectorCatchSuffix() const override { return "vectorCatchCortexM"; }
};

class TdDialogInterfaceEclipseCtxM0 : public TdDialogInterfaceEclipse
{
protected:
    const char* VectorCatchSuffix() const override { return "vectorCatchCortexM0"; }
};

// The ARMv6-M class of cores (Cortex-M0, M0+, M1, SC000 and the like), whose vector catch has
// only core reset and hard fault.
bool TdIsCortexM0Dialogs(const TdEmuTargetInfo& info);
// Makes the session's instance, in place of an older one (options parsed again).
void TdCreateDialogInterface(bool remote, const TdEmuTargetInfo& info);
// The instance, or null outside a GUI mode, before creation and after deletion.
TdDialogInterface* TdGetDialogInterface();
void TdDeleteDialogInterface();
