#pragma once
// The probe selection dialog and the nickname dialog. Both are reached only by name through the
// framework's named-dialog runner: the selection dialog on a TdProbeSelectDlgData, the nickname
// dialog on a std::string. Each answers 0 when confirmed and 1 when cancelled.
#include "stlink/TdProbeRecord.h"

inline constexpr const char* kProbeSelectionDialog = "TD_ARVO_PROBE_SELECTION_DIALOG";
inline constexpr const char* kProbeEditNickDialog = "TD_ARVO_PROBE_EDIT_NICK_DIALOG";

// Their templates in the language module, and the controls the dialogs work with.
inline constexpr const char* kProbeSelectTemplate = "IDD_PROBE_SELECT_DIALOG";
inline constexpr const char* kProbeEditNickTemplate = "IDD_PROBE_EDIT_NICKNAME_DIALOG";
constexpr int kProbeListControl = 56420;
constexpr int kEditNicknameCommand = 56422;
constexpr int kNicknameEditControl = 56423;
inline constexpr const char* kProbeSelectionHelpTag = "HelpTag_Arvo_Dlg_ProbeSelection";

// Registers both dialogs under their names, once; a template the language module did not
// register gets the dialog's own.
void TdRegisterProbeDialogs();
