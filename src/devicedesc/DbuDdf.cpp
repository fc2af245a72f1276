/*
 * Forwards each call to the one reader that DbuDdfHandler::Instance returns, so every caller
 * shares a single file table and one set of parsed entries. The getters return entries only after
 * a load, either DbuDdfLoad or DbuDdfSetDeviceFile followed by DbuDdfParse. The section setters
 * and the UTF-8 switch affect only files read after they are called. Index-based getters return
 * false once the index passes the last entry, so a caller can loop from zero until false.
 */
#include "devicedesc/DbuDdf.h"

namespace
{
// Every wrapper goes through here. The handler is constructed on the first call, not when the
// module loads.
DbuDdfHandler& Ddf()
{
    return DbuDdfHandler::Instance();
}
} // namespace

int DbuDdfSetDeviceFile(const std::string& name, bool report)
{
    return Ddf().SetDeviceFile(name, report);
}
int DbuDdfParse(bool report)
{
    return Ddf().Parse(report);
}
int DbuDdfLoad(const std::string& name, bool report)
{
    return Ddf().Load(name, report);
}
int DbuDdfAddExtraFiles(uint32_t count, const std::string* names)
{
    return Ddf().AddExtraFiles(count, names);
}
bool DbuDdfHasFiles()
{
    return Ddf().HasFiles();
}
bool DbuDdfIsFileGiven()
{
    return Ddf().IsDeviceFileGiven();
}
bool DbuDdfIsFileFound()
{
    return Ddf().IsDeviceFileFound();
}
std::string DbuDdfDeviceFileName()
{
    return Ddf().DeviceFileName();
}
bool DbuDdfGetIncludedFile(uint32_t index, std::string& name)
{
    return Ddf().GetFileName(index, name);
}
// Returns 0 both when capacity is smaller than the file count and when the table is empty. names
// is written only when capacity covers every file.
uint32_t DbuDdfGetIncludedFiles(uint32_t capacity, std::string* names)
{
    return Ddf().GetFileNames(capacity, names);
}
bool DbuDdfHasSfrFile()
{
    return Ddf().HasSfrFile();
}
std::string DbuDdfGetSfrFileName()
{
    return Ddf().SfrFileName();
}
void DbuDdfSetUtf8(bool on)
{
    Ddf().SetUtf8(on);
}
bool DbuDdfIsUtf8()
{
    return Ddf().IsUtf8();
}
// Points into the reader's own storage instead of copying, unlike the weak variants, which copy
// the text out.
bool DbuDdfGetSfr(uint32_t index, const std::string*& text, int32_t& fileIndex)
{
    return Ddf().GetSfr(index, text, fileIndex);
}
bool DbuDdfGetSfrDotted(uint32_t index, const std::string*& text, int32_t& fileIndex)
{
    return Ddf().GetSfrDotted(index, text, fileIndex);
}
bool DbuDdfGetWeakSfr(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetWeakSfr(index, text, fileIndex);
}
bool DbuDdfGetWeakSfrDotted(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetWeakSfrDotted(index, text, fileIndex);
}
bool DbuDdfGetGroup(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetGroup(index, text, fileIndex);
}
bool DbuDdfGetReset(uint32_t index, DdfResetRecord& record)
{
    return Ddf().GetReset(index, record);
}
void DbuDdfSetInterruptSection(const std::string& section)
{
    Ddf().SetInterruptSection(section);
}
bool DbuDdfGetInterrupt(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetInterrupt(index, text, fileIndex);
}
// The same as DbuDdfGetInterrupt for callers that need no file index. The index is read into a
// local and dropped.
bool DbuDdfGetInterruptText(uint32_t index, std::string& text)
{
    int32_t fileIndex = 0;
    return Ddf().GetInterrupt(index, text, fileIndex);
}
void DbuDdfSetMemorySection(const std::string& section)
{
    Ddf().SetMemorySection(section);
}
bool DbuDdfGetMemoryEntry(uint32_t index, DdfMemoryRange& range, int32_t& fileIndex)
{
    return Ddf().GetMemoryRange(index, range, fileIndex);
}
// The same as DbuDdfGetMemoryEntry, with the file index read into a local and dropped.
bool DbuDdfGetMemoryEntryRange(uint32_t index, DdfMemoryRange& range)
{
    int32_t fileIndex = 0;
    return Ddf().GetMemoryRange(index, range, fileIndex);
}
bool DbuDdfGetMemoryLine(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetMemoryLine(index, text, fileIndex);
}
bool DbuDdfGetProtectEntry(uint32_t index, DdfProtectRange& range, int32_t& fileIndex)
{
    return Ddf().GetProtectRange(index, range, fileIndex);
}
bool DbuDdfGetProtectLine(uint32_t index, std::string& text, int32_t& fileIndex)
{
    return Ddf().GetProtectLine(index, text, fileIndex);
}
bool DbuDdfLookup(const std::string& section, const std::string& key, std::string& value, int32_t& fileIndex)
{
    return Ddf().Lookup(section, key, value, fileIndex);
}
// True when no device file name was configured or the configured one was found. Otherwise each
// call warns and returns false.
bool DbuDdfCheckFound()
{
    return Ddf().ReportIfNotFound();
}
void DbuDdfSetArgVarExpander(DbuDdfArgVarExpander expander)
{
    Ddf().SetArgVarExpander(expander);
}
