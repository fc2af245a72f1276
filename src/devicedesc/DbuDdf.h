#pragma once
// The procedural interface over the process-wide device description reader
// (DbuDdfHandler::Instance). Names and texts are narrow (UTF-8) strings.
#include "devicedesc/DbuDdfHandler.h"
#include "devicedesc/DdfRecords.h"

#include <cstdint>
#include <string>

int DbuDdfSetDeviceFile(const std::string& name, bool report);
int DbuDdfParse(bool report);
// Reads the device description file and its includes; works once per process.
int DbuDdfLoad(const std::string& name, bool report);
int DbuDdfAddExtraFiles(uint32_t count, const std::string* names);
bool DbuDdfHasFiles();
bool DbuDdfIsFileGiven();
bool DbuDdfIsFileFound();
std::string DbuDdfDeviceFileName();
bool DbuDdfGetIncludedFile(uint32_t index, std::string& name);
uint32_t DbuDdfGetIncludedFiles(uint32_t capacity, std::string* names);
bool DbuDdfHasSfrFile();
std::string DbuDdfGetSfrFileName();
void DbuDdfSetUtf8(bool on);
bool DbuDdfIsUtf8();
bool DbuDdfGetSfr(uint32_t index, const std::string*& text, int32_t& fileIndex);
bool DbuDdfGetSfrDotted(uint32_t index, const std::string*& text, int32_t& fileIndex);
bool DbuDdfGetWeakSfr(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfGetWeakSfrDotted(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfGetGroup(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfGetReset(uint32_t index, DdfResetRecord& record);
void DbuDdfSetInterruptSection(const std::string& section);
bool DbuDdfGetInterrupt(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfGetInterruptText(uint32_t index, std::string& text);
void DbuDdfSetMemorySection(const std::string& section);
bool DbuDdfGetMemoryEntry(uint32_t index, DdfMemoryRange& range, int32_t& fileIndex);
bool DbuDdfGetMemoryEntryRange(uint32_t index, DdfMemoryRange& range);
bool DbuDdfGetMemoryLine(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfGetProtectEntry(uint32_t index, DdfProtectRange& range, int32_t& fileIndex);
bool DbuDdfGetProtectLine(uint32_t index, std::string& text, int32_t& fileIndex);
bool DbuDdfLookup(const std::string& section, const std::string& key, std::string& value, int32_t& fileIndex);
bool DbuDdfCheckFound();
// Installs the host's expansion of argument variables for include names that begin with '$'.
void DbuDdfSetArgVarExpander(DbuDdfArgVarExpander expander);
