/*
 * Implements descriptor conversion, hit handling and request filling for the standard breakpoint
 * kinds. SetDescriptor and GetDescriptor move settings between a descriptor and the breakpoint's
 * location, condition and request code. The four Data* functions convert access values between the
 * descriptor's, the request's and the kernel's encodings. On a hit, immediate-data breakpoints
 * evaluate their action and log breakpoints write a numbered line, and both let the target run on.
 * Data log breakpoints narrow an over-wide location in Apply and turn its size into a byte mask in
 * FillRequest.
 */
#include "breakpoints/DbpStandardBreakpoints.h"

#include "breakpoints/DbpTexts.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkExpression.h"
#include "kernelapi/DkLog.h"
#include "kernelapi/DkSourceUle.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "runtime/DbuMessages.h"
#include "runtime/GeNumFormat.h"
#include "runtime/ResString.h"

#include <filesystem>
#include <sstream>

namespace Dbp
{

namespace
{

// The subscriber code on which a new run begins.
constexpr uint8_t kRunStarts = 2;

// Used for the addresses shown in data log warnings and display text.
std::string HexAddress(uint64_t address)
{
    std::ostringstream out;
    GeNumFormat::Print(out, GeNumFormat(address));
    return out.str();
}

} // namespace

// 1 gives read and 2 gives write; 0 and any out-of-range value give read-write.
uint32_t DataRequestCode(int32_t access)
{
    switch (access)
    {
    case 1:
        return StdRequest::DataRead;
    case 2:
        return StdRequest::DataWrite;
    default:
        return StdRequest::DataReadWrite;
    }
}

// The inverse of DataRequestCode; any code other than read or write, including non-data codes,
// gives 0.
int32_t DataAccessOfRequest(uint32_t code)
{
    switch (code)
    {
    case StdRequest::DataRead:
        return 1;
    case StdRequest::DataWrite:
        return 2;
    default:
        return 0;
    }
}

// Never yields kAccessFetch: any code other than read or write counts as read-write.
uint32_t DataAccessKindOfRequest(uint32_t code)
{
    switch (code)
    {
    case StdRequest::DataRead:
        return kAccessRead;
    case StdRequest::DataWrite:
        return kAccessWrite;
    default:
        return kAccessReadWrite;
    }
}

// kAccessFetch and unknown kinds fall back to DataReadWrite.
uint32_t DataRequestOfAccessKind(uint32_t kind)
{
    switch (kind)
    {
    case kAccessRead:
        return StdRequest::DataRead;
    case kAccessWrite:
        return StdRequest::DataWrite;
    default:
        return StdRequest::DataReadWrite;
    }
}

void DataImmBreakpoint::SetDescriptor(const DataImmDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    // The size is set only when the location holds a handle; with handle 0 the location is left
    // unchanged.
    if (location.ule.GetHandle() != 0)
        location.ule.SetSize(1);
    action = descriptor.value;
    // Only access 1 selects a write. Access 2 is stored as a read and comes back from
    // GetDescriptor as 0.
    requestCode = descriptor.access == 1 ? StdRequest::ImmWrite : StdRequest::ImmRead;
}

void DataImmBreakpoint::GetDescriptor(DataImmDescriptor& descriptor)
{
    descriptor.location = location.text;
    descriptor.value = action;
    descriptor.access = requestCode == StdRequest::ImmWrite ? 1 : 0;
}

// The action's outcome is the user's business; the hit neither stops the target nor counts.
int32_t DataImmBreakpoint::OnHit(int32_t core)
{
    // With no action there is nothing to evaluate, and no stack context is fetched.
    if (action.empty())
        return kResume;
    const DkContext context = GetStackContext(static_cast<uint32_t>(core));
    DkExpression expression;
    // The action is evaluated only when parsing returns 0. A failed parse or evaluation is not
    // reported, and the return value is kResume either way.
    if (expression.Parse(action, context, false, nullptr) == 0)
    {
        DkValue ignored;
        expression.Evaluate(ignored, context, false, nullptr, false, false);
    }
    return kResume;
}

// The base is built with DkSubscribeLater and the subscription is made here; the destructor
// unsubscribes, so notifications arrive only while the object is alive.
LogBreakpoint::LogBreakpoint() : DkNotifySubscriber(DkSubscribeLater{})
{
    Subscribe();
}

LogBreakpoint::~LogBreakpoint()
{
    Unsubscribe();
}

void LogBreakpoint::SetDescriptor(const LogDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    // A log has no skip count: 0 is passed here, and GetDescriptor reads it back into a local that
    // it discards.
    condition.Set(descriptor.condition, descriptor.conditionType, 0);
    taskSpecific = descriptor.taskSpecific;
    taskId = descriptor.taskId;
    message = descriptor.message;
    messageIsArguments = descriptor.messageIsArguments;
}

void LogBreakpoint::GetDescriptor(LogDescriptor& descriptor)
{
    descriptor.location = location.text;
    uint32_t skipCount = 0;
    condition.Get(descriptor.condition, descriptor.conditionType, skipCount);
    descriptor.message = message;
    descriptor.messageIsArguments = messageIsArguments;
    descriptor.taskSpecific = taskSpecific;
    descriptor.taskId = taskId;
}

void LogBreakpoint::Notify(uint8_t code)
{
    // Any other notification code leaves the counter alone.
    if (code == kRunStarts)
        hitCounter_.store(0);
}

// An argument list is formatted by the kernel's message function; what it cannot format is
// written as typed.
std::string LogBreakpoint::MessageText(int32_t core) const
{
    // Plain text, or an empty argument list, is returned unchanged without fetching a context.
    if (!messageIsArguments || message.empty())
        return message;
    const DkContext context = GetStackContext(static_cast<uint32_t>(core));
    DkExpression expression;
    // Prefixing __smessage makes the kernel parse the message as that function's arguments; a
    // failed parse or evaluation falls back to the raw message.
    if (expression.Parse("__smessage " + message, context, false, nullptr) != 0)
        return message;
    DkValue value;
    if (expression.Evaluate(value, context, false, nullptr, false, false) != 0)
        return message;
    std::string text;
    // A result that cannot be formatted is shown wrapped in the resource text, with the raw
    // message inserted.
    if (value.Format(text, 0, false) != 0)
        return (ResFormat(kTextMessageNotText) % message).Str();
    // The value is a string: its quotes go.
    return text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
}

std::string LogBreakpoint::LocationLabel() const
{
    const DkUle& ule = location.ule;
    // A source location prints as file name (no directories), line and column, as main.c:42.7; any
    // other location prints its own text.
    if (ule.GetHandle() != 0)
    {
        const DkSourceUle source = ule.AsSourceUle();
        if (source.GetHandle() != 0)
        {
            const DkUleSourcePosition position = source.GetPosition();
            return std::filesystem::path(position.file).filename().string() + ":" +
                   std::to_string(position.line) + "." + std::to_string(position.column);
        }
    }
    return ule.ToText();
}

int32_t LogBreakpoint::OnHit(int32_t core)
{
    // ShouldStop applies the task filter and condition; a hit that does not pass is neither logged
    // nor counted.
    if (!ShouldStop(core))
        return kResume;
    const std::string text = MessageText(core);
    // The count is printed before it is incremented, so the first logged hit of a run shows #0.
    LogUser("[" + LocationLabel() + "] #" + std::to_string(hitCounter_.load()) + " " + text);
    hitCounter_.fetch_add(1);
    return kResume;
}

void DataLogBreakpointBase::SetDescriptor(const DataLogDescriptor& descriptor)
{
    location.Parse(descriptor.location);
    // Same mapping as DataRequestCode: 1 read, 2 write, anything else read-write.
    switch (descriptor.access)
    {
    case 1:
        requestCode = StdRequest::DataLogRead;
        break;
    case 2:
        requestCode = StdRequest::DataLogWrite;
        break;
    default:
        requestCode = StdRequest::DataLogReadWrite;
        break;
    }
}

void DataLogBreakpointBase::GetDescriptor(DataLogDescriptor& descriptor)
{
    descriptor.location = location.text;
    // The read-write code, the default, comes back as 0.
    descriptor.access = requestCode == StdRequest::DataLogRead    ? 1
                        : requestCode == StdRequest::DataLogWrite ? 2
                                                                  : 0;
}

void DataLogBreakpointBase::FillRequest(const DkLocation&, PhysicalBreakRequest& request, uint32_t& count)
{
    request.type = requestCode;
    // count is taken as a byte size and becomes a mask of that many low bytes: count 2 gives 16
    // bits, so the mask is 0xFFFF. Eight or more bytes give all ones, which avoids shifting a
    // 64-bit value by 64.
    const uint64_t bits = uint64_t{8} * count;
    request.value = bits >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} << bits);
    // Set to 1 so that a single request is made whatever the size.
    count = 1;
}

bool DataLogBreakpointBase::Apply()
{
    // A location that resolves to no address is logged and Apply fails without reaching the base
    // class.
    const std::vector<DkLocation> locations = location.ule.Resolve(0);
    if (locations.empty())
    {
        LogMessage((ResFormat(kTextNoLocation) % location.text).Str());
        return false;
    }
    const uint32_t size = location.ule.GetSize();
    // For example, a 4-byte variable on the tiny kind (largest 1) is reported with the one-byte
    // text; on the small kind (largest 2) it is reported with the bytes text and 2.
    if (size > largestSize)
    {
        const std::string largest =
            largestSize < 2 ? LoadStr(kTextLogOneByte) : (ResFormat(kTextLogBytes) % largestSize).Str();
        ReportWarning(
            (ResFormat(kTextLogTooWide) % HexAddress(locations[0].address) % largest % std::to_string(size))
                .Str());
        // The size is narrowed to 1, not to largestSize.
        location.ule.SetSize(1);
    }
    // The base class applies the location with the size possibly reduced above.
    return UleBreakpointCore::Apply();
}

// The size is left out (the log takes one address), and a symbol is followed by where it lies.
std::string DataLogBreakpointBase::GetText(int32_t flag)
{
    std::ostringstream out;
    DkUserBreakCategoryProvider* category = GetCategory();
    // A breakpoint with no category shows an empty name before the location.
    out << (category ? category->GetDisplayName() : std::string()) << " @ "
        << SourceLocationText(location.ule);
    const std::vector<DkLocation> locations = location.ule.Resolve(0);
    // The address is appended only when the location text does not start with 0x, since such text
    // already shows the address.
    if (!locations.empty() && location.ule.ToText().rfind("0x", 0) != 0)
        out << " (" << HexAddress(locations[0].address) << ")";
    // A nonzero flag appends the resource lines to the text.
    if (flag != 0)
        WriteResourceLines(out);
    return out.str();
}

} // namespace Dbp
