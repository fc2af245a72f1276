#pragma once
// The two directions between the driver's live settings and the dialog records: a record is filled
// from the settings before its dialog opens, and carried back only when the dialog was accepted.
// ETM trace settings, SWO configuration, SWO trace window settings, watchpoints and vector
// catch; the trace providers fill and read the trace-save record themselves.
//
// The halves that need no engine (the ETM control word, the SWO clock arithmetic) take the
// settings they work on, so that they can be checked alone.
#include "driver/DlgDataRecords.h"

#include <cstdint>
#include <string>
#include <vector>

class DbuFeatureManager;
struct TdEtmCapabilities;
struct TdJTagTraceSettings;
struct TdSwoHwSettings;

void LoadEtmTraceSettingsDlgData(DlgDataEtmTraceSettings& record);
void ApplyEtmTraceSettingsDlgData(const DlgDataEtmTraceSettings& record);
// The same over given settings: `control` is the image of the trace macrocell's main control
// register.
void LoadEtmTraceSettings(DlgDataEtmTraceSettings& record, const TdJTagTraceSettings& settings,
                          uint32_t control, const TdEtmCapabilities& capabilities, bool isCortexM);
void ApplyEtmTraceSettings(const DlgDataEtmTraceSettings& record, TdJTagTraceSettings& settings,
                           uint32_t& control, bool stallSupported);

// Fills the record from the SWO engine, the feature managers and the driver options; the three
// client lists are filled afresh.
void LoadSwoConfigDlgData(DlgDataSwoConfig& record);
// Applies an accepted record to the SWO engine; nothing unless `accepted` is set. A wanted clock
// that no divider of the probe reaches changes nothing and is reported.
void ApplySwoConfigDlgData(const DlgDataSwoConfig& record);
// The engine's settings as an accepted record leaves them: false, the settings untouched, when no
// divider reaches the wanted clock.
bool ApplySwoConfig(const DlgDataSwoConfig& record, TdSwoHwSettings& settings);
// Appends one entry per mapping of the manager; nothing without a manager.
void LoadFeatureClientStatusList(std::vector<FeatureClientStatus>& list, DbuFeatureManager* manager);

// The SWO trace window settings: the whole command run (the dialog, with the SWO configuration
// on the side), and the half after an accepted dialog, given the window's settings before it.
void RunSwoTraceWinSettingsExchange(const std::string& helpTag);
void ApplySwoTraceWinSettingsDlgData(const DlgDataSwoTraceWinSettings& old,
                                     const DlgDataSwoTraceWinSettings& record);

void LoadWatchpointsDlgData(DlgDataWatchpoints& record);
// Resolves the eight expressions and keeps the settings only when the comparators can hold them;
// otherwise says why and changes nothing.
void ApplyWatchpointsDlgData(const DlgDataWatchpoints& record);
