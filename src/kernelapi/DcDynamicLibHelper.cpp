#include "kernelapi/DcDynamicLibHelper.h"

#include "kernelapi/DcSharedLibrary.h"
#include "kernelapi/KernelApiTexts.h"
#include "runtime/ResString.h"

#include <iostream>

struct DcDynamicLibHelper::Record
{
    void* module = nullptr;
    std::string loadedName;
    std::string defaultName;
    void* exportAddress = nullptr;
    void* table = nullptr;
};

namespace
{

// The host runs this driver without a window system here, so every message of the binding
// goes to the standard error stream as "caption: message".
void ShowBindingMessage(const std::string& caption, const std::string& text)
{
    std::cerr << caption << ": " << text << '\n';
}

using TableExport = void* (*)();

} // namespace

void ReportLibraryVersionMismatch(const std::string& libraryName, uint32_t mismatchTextId, uint32_t required,
                                  uint32_t found, const char* exportName)
{
    std::string driverFile = DcSharedLibrary::OwnFileName();
    if (driverFile.empty())
        driverFile = "<unknown>";
    const std::string text = (ResFormat(kTextVersionMismatch) % libraryName % LoadStr(mismatchTextId) %
                              required % found % exportName % driverFile)
                                 .Str();
    ShowBindingMessage(LoadStr(kTextVersionCaption), text);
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
    if (!libraryName || !*libraryName)
        return DkFailedReported;
    record_->loadedName = libraryName;
    if (record_->module)
        return DkOk;

    std::string error;
    void* module = DcSharedLibrary::Open(libraryName, error);
    if (!module)
    {
        if (!error.empty())
            ShowBindingMessage(LoadStr(kTextLoadFailureCaption), "\"" + record_->loadedName + "\": " + error);
        return DkLibraryNotLoaded;
    }
    record_->module = module;

    void* address = DcSharedLibrary::Symbol(module, exportName);
    if (!address)
    {
        ShowBindingMessage(LoadStr(kTextExportMissingCaption),
                           (ResFormat(kTextExportMissing) % exportName % record_->loadedName).Str());
        return DkExportMissing;
    }
    record_->exportAddress = address;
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
    ReportLibraryVersionMismatch(name, kTextMajorMismatch, requiredMajor, foundMajor, ExportName());
    return DkVersionMismatch;
}

void DcDynamicLibHelper::Unload()
{
    if (!record_->module)
        return;
    if (!DcSharedLibrary::Close(record_->module))
        std::cerr << "Failed to unload \"" << record_->loadedName << "\"\n";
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
