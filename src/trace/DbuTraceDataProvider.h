#pragma once
// The one interface through which the trace windows, find, trace save, the call-stack log and
// the per-core registry read stored instruction trace, whatever engine captured it: item
// counts, items with locations and column texts, call and return classification, function
// symbols, settings and saving. Called on the host's threads.
#include "abi/DkLocation.h"
#include "kernelapi/DkSymbol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DkLocationRemapper;
class DbuSimpleTraceRemapper;
class UxPersistentStorage;

struct DbuTraceProviderTraits
{
    int32_t value = 100;
    bool hasSettingsDialog = false;
};

struct DbuTraceColumn
{
    std::string title;
    int32_t width = 0;
    int32_t flags = 0;
};

// How rows are laid out; also the instruction information's context for its texts.
struct DbuTraceDisplayOptions
{
    uint16_t showZonePrefix = 1; // function-trace texts start with the location's zone text
    uint16_t reserved = 0;
    uint8_t instructionOption = 1;
};

// GetItemCallKind answers.
enum DbuTraceCallKind : int32_t
{
    kTraceCall = 0,
    kTraceReturn = 1,
    kTraceOther = 2,
    kTraceExceptionEntry = 3,
    kTraceNotCode = 4,
};

// GetChanges answers.
enum DbuTraceChanges : int32_t
{
    kTraceChangesIncremental = 0, // `added` items appended, the `removed` oldest dropped
    kTraceChangesReset = 1,       // take everything as new
    kTraceChangesNone = 2,        // nothing usable now
};

class DbuTraceDataProvider
{
public:
    DbuTraceDataProvider();
    virtual ~DbuTraceDataProvider();
    DbuTraceDataProvider(const DbuTraceDataProvider&) = delete;
    DbuTraceDataProvider& operator=(const DbuTraceDataProvider&) = delete;

    virtual int32_t GetItemCount() = 0;
    virtual bool ReadItem(int32_t index, DkLocation* location, std::vector<std::string>* cells,
                          bool* notCode) = 0;
    virtual DbuTraceProviderTraits GetTraits() = 0;
    // Forgets all trace.
    virtual void Clear() = 0;
    virtual int32_t GetChanges(int32_t* added, int32_t* removed);
    // The provider's trace hardware is present and set up.
    virtual bool IsAvailable() { return false; }
    // The capture switch of the provider's engine.
    virtual bool IsCaptureOn() { return true; }
    virtual bool SetCaptureOn(bool /*on*/) { return true; }
    virtual bool IsCaptureApplied() { return IsCaptureOn(); }
    virtual bool ReapplyCapture(bool force);
    virtual DkLocationRemapper* GetRemapper();
    // Moves the remapper to the item's location.
    virtual bool MoveRemapperToItem(int32_t index);
    virtual int32_t GetColumns(std::vector<DbuTraceColumn>& /*columns*/) { return 0; }
    virtual void GetColumnLayout(DbuTraceDisplayOptions* /*options*/, int32_t* /*instructionColumn*/,
                                 std::string* /*scratch*/, int32_t* /*scratchValue*/)
    {
    }
    // Calls and returns can be told, so a function-trace view exists.
    virtual bool HasFunctionTrace() { return false; }
    virtual int32_t GetItemCallKind(int32_t /*index*/) { return kTraceOther; }
    // The function (or assembler label) the location lies in; empty when none.
    virtual DkSymbol FindFunctionSymbol(const DkLocation& location);
    virtual bool IsSymbolNameExcluded(const std::string& /*name*/) { return false; }
    // The next (previous) code item after (before) `index`; `index` itself when there is none
    // or a read fails on the way.
    virtual int32_t NextCodeItem(int32_t index);
    virtual int32_t PrevCodeItem(int32_t index);
    // True makes the trace window's find command do nothing.
    virtual bool IsFindSuppressed() { return false; }
    // True when the provider saved the trace itself.
    virtual bool SaveTrace() { return false; }
    // True when the settings dialog was accepted.
    virtual bool OpenSettingsDialog() { return false; }
    virtual void StoreSettings(UxPersistentStorage& /*storage*/) {}
    virtual void LoadSettings(UxPersistentStorage& /*storage*/) {}

protected:
    DbuSimpleTraceRemapper& Remapper() { return *remapper_; }

private:
    std::unique_ptr<DbuSimpleTraceRemapper> remapper_;
};

// The function of the statement at the location, else the nearest function or assembler label
// at or below it whose name `excluded` (when given) does not refuse; empty when none.
DkSymbol FindTraceFunctionSymbol(const DkLocation& location,
                                 const std::function<bool(const std::string&)>& excluded);
