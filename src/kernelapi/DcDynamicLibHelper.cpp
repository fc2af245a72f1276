/*
 * Loads a library, calls its table export once to fetch the function table, and checks the table's
 * version against what the subclass requires. A private Record holds the state of each library:
 * the module handle, the name given to Load, the default name used for messages until then, the
 * export's address and the returned table. GetFunctionTable gives null until Load has fetched a
 * table. Unload, which the destructor also runs, drops the handle and the table together. Failures
 * are shown to the user as a message box or as a standard-error line, depending on the using mode.
 */
#include "kernelapi/DcDynamicLibHelper.h"

#include "kernelapi/KernelApiTexts.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxUsingMode.h"
#include "runtime/ResString.h"
#include "win/WinMessageBox.h"
#include "win/WinModule.h"
#include "win/WinStdErr.h"

#include <dlfcn.h>

struct DcDynamicLibHelper::Record
{
    HMODULE module = nullptr;
    std::string loadedName;
    std::string defaultName;
    void* exportAddress = nullptr;
    void* table = nullptr;
};

namespace
{

// A box without owner window where the using mode has one (`boxWanted`), else one line
// "caption: message" on the standard error stream.
void ShowBindingMessage(const std::string& caption, const std::string& text, bool boxWanted, uint32_t icon)
{
    if (boxWanted)
        UxMessageBox(text.c_str(), caption.c_str(), MB_OK | icon, nullptr);
    else
        WinWriteStdErr(caption + ": " + text + "\n");
}

// What the system says of the last failed load; empty when it says nothing.
std::string LastLoadError(const char* libraryName)
{
    // Without a leading slash, the reason is this fixed text rather than anything the loader
    // reports.
    if (!libraryName || libraryName[0] != '/')
        return "not a full path; libraries are loaded by full path only";
    const char* reason = dlerror();
    return reason ? reason : "";
}

using TableExport = void* (*)();

} // namespace

void ReportLibraryVersionMismatch(const std::string& libraryName, uint32_t mismatchTextId, uint32_t required,
                                  uint32_t found, const char* exportName)
{
    std::string driverFile = DriverModuleFileName();
    if (driverFile.empty())
        driverFile = "<unknown>";
    // The message names the library, the kind of mismatch, both numbers, the export and the
    // driver's own file.
    const std::string text = (ResFormat(kTextVersionMismatch) % libraryName % LoadStr(mismatchTextId) %
                              required % found % exportName % driverFile)
                                 .Str();
    // Version messages become a box in GUI mode, while the load and export failures below become a
    // box in VT mode.
    ShowBindingMessage(LoadStr(kTextVersionCaption), text, UxUsingModeIsGUI(), 0);
}

std::string DriverModuleFileName()
{
    HMODULE self = nullptr;
    // The module is found from the address of this very function, and the unchanged-refcount flag
    // means the handle needs no release.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<const char*>(&DriverModuleFileName), &self))
        return {};
    char buffer[260] = {};
    if (GetModuleFileNameA(self, buffer, sizeof buffer) == 0)
        return {};
    return buffer;
}

DcDynamicLibHelper::DcDynamicLibHelper(const char* defaultName) : record_(std::make_unique<Record>())
{
    if (defaultName)
        record_->defaultName = defaultName;
}

DcDynamicLibHelper::~DcDynamicLibHelper()
{
    Unload();
}

DkStatus DcDynamicLibHelper::Load(const char* libraryName, const char* exportName)
{
    // An empty name fails before anything is recorded, so NameForMessages still gives the earlier
    // name.
    if (!libraryName || !*libraryName)
        return DkFailedReported;
    record_->loadedName = libraryName;
    if (record_->module)
        return DkOk;

    // Clears any earlier loader error, so that LastLoadError reports only this load's failure.
    dlerror();
    HMODULE module = LoadLibraryA(libraryName);
    if (!module)
    {
        const std::string error = LastLoadError(libraryName);
        // An empty reason produces no message at all, only the status.
        if (!error.empty())
            ShowBindingMessage(LoadStr(kTextLoadFailureCaption), "\"" + record_->loadedName + "\": " + error,
                               UxUsingModeIsVT(), MB_ICONERROR);
        return DkLibraryNotLoaded;
    }
    // The module is kept from here on, so a missing export below still leaves the library loaded.
    record_->module = module;

    void* address = GetProcAddress(module, exportName);
    if (!address)
    {
        ShowBindingMessage(LoadStr(kTextExportMissingCaption),
                           (ResFormat(kTextExportMissing) % exportName % record_->loadedName).Str(),
                           UxUsingModeIsVT(), MB_ICONERROR);
        return DkExportMissing;
    }
    record_->exportAddress = address;
    // The export is called once, with no arguments, and the pointer it returns is kept as the
    // table.
    record_->table = reinterpret_cast<TableExport>(address)();
    return DkOk;
}

void* DcDynamicLibHelper::GetFunctionTable() const
{
    return record_->table;
}

DkStatus DcDynamicLibHelper::CheckVersion(DcVersionMode mode) const
{
    const std::string name = NameForMessages();
    const uint32_t foundMajor = TableVersionMajor();
    const uint32_t requiredMajor = RequiredVersionMajor();
    // Minor numbers matter only when the majors agree. Required 3.2 with found 3.1 is a minor
    // mismatch in every mode, while required 3.x with found 2.y passes under OlderMajorAccepted
    // whatever the minors are.
    if (foundMajor == requiredMajor)
    {
        const uint32_t foundMinor = TableVersionMinor();
        const uint32_t requiredMinor = RequiredVersionMinor();
        if (foundMinor == requiredMinor)
            return DkOk;
        ReportLibraryVersionMismatch(name, kTextMinorMismatch, requiredMinor, foundMinor, ExportName());
        return DkVersionMismatch;
    }
    if (foundMajor < requiredMajor && mode == DcVersionMode::OlderMajorAccepted)
        return DkOk;
    if (foundMajor > requiredMajor && mode == DcVersionMode::NewerMajorAccepted)
        return DkOk;
    // In Exact mode, every major difference ends here.
    ReportLibraryVersionMismatch(name, kTextMajorMismatch, requiredMajor, foundMajor, ExportName());
    return DkVersionMismatch;
}

void DcDynamicLibHelper::Unload()
{
    if (!record_->module)
        return;
    // The handle is forgotten all the same.
    if (!FreeLibrary(record_->module))
        UxGenerateMiniDumpReport();
    record_->module = nullptr;
    record_->exportAddress = nullptr;
    record_->table = nullptr;
}

bool DcDynamicLibHelper::IsLoaded() const
{
    return record_->module != nullptr;
}

std::string DcDynamicLibHelper::NameForMessages() const
{
    return record_->loadedName.empty() ? record_->defaultName : record_->loadedName;
}
