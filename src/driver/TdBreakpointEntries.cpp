// The host's breakpoint entries: its own (system) breakpoints, the ids of the user breakpoints a
// stop hit, and the text form of a user breakpoint. The work lies in the breakpoint system,
// reached through TdBreakpointServices.
#include "driver/ReportInternalError.h"
#include "driver/TdBreakpointServices.h"
#include "driver/TdDriverFlags.h"
#include "driver/TdDriverTexts.h"
#include "driver/TdEntryGuard.h"
#include "driver/TdJTagDriver.h"
#include "driver/TdJTagEntries.h"
#include "driver/TdResults.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <atomic>
#include <cstring>
#include <set>

namespace
{

using TdResult::kFailed;
using TdResult::kOk;
// The host asks for this trigger to be a hardware breakpoint: planting a breakpoint
// instruction would itself update the software breakpoints it is meant to detect.
constexpr const char* kUpdateSoftwareBreakpointsTrigger = "Update software breakpoints trigger";
// The marker is 19 characters, so with its terminator it fills exactly the 20 bytes of
// kBufferTooShortSize; it replaces a text that does not fit whenever the buffer can at least hold
// the marker.
constexpr const char* kBufferTooShort = "--- To short buffer";
constexpr uint32_t kBufferTooShortSize = 20;

// The services a deliverable installed, or null while the built-in default is in force. Being
// atomic, a reader racing an install sees either the old or the new pointer whole.
std::atomic<TdBreakpointServices*> installed{nullptr};

// Handles of the host's breakpoints set with the remember flag. Touched only under the session
// mutex, which both entries take.
std::set<uint32_t>& RememberedBreaks()
{
    // As a function-local static, the set exists from the first call of either entry, whatever
    // order other files' statics are built in.
    static std::set<uint32_t> handles;
    return handles;
}

void NotAvailable(const char* what)
{
    ShowErrorMessage((ResFormat(TdText::EntryNotAvailable) % what).Str().c_str());
}

} // namespace

// The default set, clear and text conversions name the entry as unavailable and refuse it; the set
// leaves the caller's handle untouched.
int16_t TdBreakpointServices::SetSystemBreak(const TdBreakRecord&, uint32_t&)
{
    NotAvailable("DbBreakSet");
    return kFailed;
}

int16_t TdBreakpointServices::ClearSystemBreak(uint32_t)
{
    NotAvailable("DbBreakClear");
    return kFailed;
}

// With no services installed no user breakpoint can have been hit, so both the sizing call and the
// copying call get 0, without a message.
uint32_t TdBreakpointServices::HitBreakpointIds(uint32_t*, uint32_t)
{
    return 0;
}

int32_t TdBreakpointServices::BreakpointFromText(const std::string&)
{
    NotAvailable("DbBreakFromString");
    return kFailed;
}

bool TdBreakpointServices::BreakpointToText(uint32_t, std::string&)
{
    NotAvailable("DbBreakToString");
    return false;
}

TdBreakpointServices& BreakpointServices()
{
    // Used while nothing is installed; its methods are the refusing defaults above.
    static TdBreakpointServices none;
    TdBreakpointServices* services = installed.load();
    return services ? *services : none;
}

void SetBreakpointServices(TdBreakpointServices* services)
{
    installed.store(services);
}

int16_t DbBreakSet(const DkBreakDescriptor* descriptor, uint32_t* handle)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_BreakSet),
                           [descriptor, handle](TdAccessLock&) -> int16_t
                           {
                               if (!descriptor)
                               {
                                   ShowErrorMessage(FormatInternalError(__FILE__, __LINE__, "DbBreakSet",
                                                                        "No break descriptor", 0, 0)
                                                        .c_str());
                                   return kFailed;
                               }
                               // Only code breakpoints come this way. Another access type is the host's
                               // mistake in this one call: it is reported and refused, and the session goes
                               // on.
                               if (descriptor->accessType != 0)
                               {
                                   ShowErrorMessage(FormatInternalError(__FILE__, __LINE__, "DbBreakSet",
                                                                        "Bad break access type",
                                                                        descriptor->accessType, 0)
                                                        .c_str());
                                   return kFailed;
                               }
                               TdBreakRecord record;
                               record.location = descriptor->location;
                               record.type = TdBreakType::Code;
                               record.name = descriptor->name ? descriptor->name : "";
                               record.keep = descriptor->remember;
                               // Only this exact name makes the record a hardware code breakpoint;
                               // any other name leaves the method to the default option.
                               if (record.name == kUpdateSoftwareBreakpointsTrigger)
                                   record.type = TdBreakType::HardwareCode;
                               uint32_t set = 0;
                               const int16_t result = BreakpointServices().SetSystemBreak(record, set);
                               // On failure the caller's handle is not written and nothing is
                               // remembered.
                               if (result != kOk)
                                   return result;
                               if (handle)
                                   *handle = set;
                               // A remembered handle keeps the session's remembered-breakpoints
                               // flag raised until DbBreakClear removes the last one.
                               if (descriptor->remember)
                               {
                                   RememberedBreaks().insert(set);
                                   SetRememberedBreakpointsExist(true);
                               }
                               return kOk;
                           });
}

int16_t DbBreakClear(uint32_t handle)
{
    return RunGuardedEntry(*EntryGuardOfSlot(DkDrv_BreakClear),
                           [handle](TdAccessLock&) -> int16_t
                           {
                               // The handle leaves the remembered set whatever the clear returned,
                               // and the flag is lowered whenever the set is then empty, including
                               // after clearing a handle that was never remembered.
                               const int16_t result = BreakpointServices().ClearSystemBreak(handle);
                               std::set<uint32_t>& remembered = RememberedBreaks();
                               remembered.erase(handle);
                               if (remembered.empty())
                                   SetRememberedBreakpointsExist(false);
                               return result;
                           });
}

int32_t DbHitBreakpointIds(uint32_t* buffer, uint32_t capacity)
{
    try
    {
        // Runs outside the entry guard, unlike set and clear; an exception becomes whatever
        // ReportEntryException answers for code 43.
        return static_cast<int32_t>(BreakpointServices().HitBreakpointIds(buffer, capacity));
    }
    catch (...)
    {
        return ReportEntryException("43");
    }
}

int32_t DbBreakFromString(const char* text)
{
    try
    {
        // A null text goes on as an empty string instead of being refused here.
        return BreakpointServices().BreakpointFromText(text ? text : "");
    }
    catch (...)
    {
        ReportEntryException("44");
        return kFailed;
    }
}

int32_t DbBreakToString(uint32_t id, uint32_t size, char* buffer)
{
    try
    {
        std::string text;
        if (!BreakpointServices().BreakpointToText(id, text))
            return kFailed;
        // The needed size counts the terminator: a 4-character text needs 5 bytes.
        const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
        if (!buffer)
            return static_cast<int32_t>(needed);
        // A buffer of at least the needed size gets the whole text, one of at least 20 bytes gets
        // the marker, and a smaller one is left untouched. For a 40-character text and size 30,
        // needed is 41, so the marker is written and 41 returned.
        if (size >= needed)
            std::memcpy(buffer, text.c_str(), needed);
        else if (size >= kBufferTooShortSize)
            std::memcpy(buffer, kBufferTooShort, std::strlen(kBufferTooShort) + 1);
        // The needed size comes back in every case, including the size-only call without a buffer,
        // so a caller finds truncation by comparing it with the size it passed.
        return static_cast<int32_t>(needed);
    }
    catch (...)
    {
        ReportEntryException("45");
        return kFailed;
    }
}
