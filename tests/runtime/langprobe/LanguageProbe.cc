// A stand-in for a deliverable library: it registers its language module at attach the way a
// deliverable's entry does and answers texts, so tests can load it from any place on disk.
#include "runtime/ResString.h"

#include "norfra/UxCurrentLanguage.h"
#include "norfra/UxGenerateMiniDumpReport.h"
#include "norfra/UxMessageBox.h"
#include "norfra/UxResourceModuleHandle.h"
#include "win/WinMessageBox.h"

#include <cstring>

namespace
{

DbuResourceModuleRecord record;

HMODULE OwnModule()
{
    HMODULE own = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<const char*>(&record), &own);
    return own;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void LangProbeAttach(const char* language)
{
    UxSetCurrentLanguage(language);
    const HMODULE own = OwnModule();
    InitResourceModule(own);
    record.hModule = own;
    record.hResource = own;
    RegisterLanguageDll(record);
}

extern "C" __attribute__((visibility("default"))) void LangProbeDetach()
{
    UnloadLanguageDll(record);
}

// Copies the text of `id` (its failure text when missing), cut to the buffer.
extern "C" __attribute__((visibility("default"))) void LangProbeLoadStr(uint32_t id, char* buffer,
                                                                        size_t size)
{
    const std::string text = LoadStr(id);
    std::strncpy(buffer, text.c_str(), size - 1);
    buffer[size - 1] = '\0';
}

// 1 when a language module is in force and registered with the framework for the probe.
extern "C" __attribute__((visibility("default"))) int LangProbeHasLanguageModule()
{
    const HMODULE own = OwnModule();
    return GetResourceModule() != own && UxRegisteredResourceModule(own) == GetResourceModule() ? 1 : 0;
}

// Everything the probe showed the user or asked to be dumped.
extern "C" __attribute__((visibility("default"))) int LangProbeVisibleReports()
{
    return static_cast<int>(WinRecordedMessageBoxes().size() + UxRecordedMessageBoxes().size() +
                            UxRecordedMiniDumpReports().size());
}
