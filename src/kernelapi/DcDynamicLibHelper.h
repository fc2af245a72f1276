#pragma once
// Base of every library whose function table the driver binds at run time: loading by name,
// fetching the table through a named export, and the version rule.
#include "abi/DkResult.h"

#include <cstdint>
#include <memory>
#include <string>

enum class DcVersionMode : int
{
    Exact = 0,
    OlderMajorAccepted = 1,
    NewerMajorAccepted = 2,
};

class DcDynamicLibHelper
{
public:
    explicit DcDynamicLibHelper(const char* defaultName);
    virtual ~DcDynamicLibHelper();
    DcDynamicLibHelper(const DcDynamicLibHelper&) = delete;
    DcDynamicLibHelper& operator=(const DcDynamicLibHelper&) = delete;

    virtual const char* ExportName() const = 0;
    virtual uint32_t RequiredVersionMajor() const = 0;
    virtual uint32_t RequiredVersionMinor() const = 0;
    virtual uint32_t TableVersionMajor() const = 0;
    virtual uint32_t TableVersionMinor() const = 0;

    // 0; -1 for an empty name; -10 when the library cannot be loaded; -11 when it lacks the
    // export (it then stays loaded until Unload).
    DkStatus Load(const char* libraryName, const char* exportName);
    void* GetFunctionTable() const;
    // 0 or -13, after telling the user which numbers disagree.
    DkStatus CheckVersion(DcVersionMode mode) const;
    void Unload();

    bool IsLoaded() const;
    // The name given to Load, else the default name.
    std::string NameForMessages() const;

private:
    struct Record;
    std::unique_ptr<Record> record_;
};

// Tells the user that a bound table has the wrong version (standard error without a GUI).
// The file name of the driver library itself; empty when the system cannot say.
std::string DriverModuleFileName();

void ReportLibraryVersionMismatch(const std::string& libraryName, uint32_t mismatchTextId, uint32_t required,
                                  uint32_t found, const char* exportName);
