#include "breakpoints/DbpUleBreakpoint.h"

#include "breakpoints/DbpTexts.h"
#include "driver/TdPhysicalBreaks.h"
#include "kernelapi/DkUserBreakCategoryProvider.h"
#include "kernelapi/DkZone.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <algorithm>

namespace Dbp
{

bool UleHolder::Parse(const std::string& newText)
{
    const DkZone zone = ZoneForAddress(true, 0);
    ule = DkUle::ParseInZone(newText, zone.GetId(), 0, nullptr);
    if (ule.GetHandle() == 0)
        return false;
    text = newText;
    return true;
}

void UleHolder::Set(const DkUle& expression)
{
    ule = expression;
    text = ule.ToLongText();
}

UleBreakpointCore::~UleBreakpointCore()
{
    // The category disables a breakpoint before deleting it, so nothing should be left here; a
    // request that is still entered must not be freed under the table's feet.
    for (std::unique_ptr<PhysicalBreakRequest>& request : requests_)
        if (!RemovePhysicalRequest(*request))
            static_cast<void>(request.release());
}

bool UleBreakpointCore::SetUle(const DkUle& expression)
{
    location.Set(expression);
    return true;
}

// An earlier resolution still in the table is withdrawn first, so that applying a live
// breakpoint again neither doubles its requests nor leaves it armed where it used to resolve.
bool UleBreakpointCore::Apply()
{
    if (!requests_.empty() && !RemoveRequests())
        return false;
    const std::vector<DkLocation> locations = location.ule.Resolve(0);
    if (locations.empty())
    {
        LogMessage((ResFormat(kTextNoLocation) % location.ule.ToText()).Str());
        return false;
    }
    const uint32_t count = location.ule.GetSize();
    for (const DkLocation& at : locations)
    {
        if (!AddLocation(at, count))
        {
            RemoveRequests();
            return false;
        }
    }
    return true;
}

bool UleBreakpointCore::AddLocation(const DkLocation& at, uint32_t count)
{
    auto request = std::make_unique<PhysicalBreakRequest>();
    request->name = GetText(0);
    request->location = DkLocation{at.zone, at.reserved, at.address};
    request->count = count;
    FillRequest(at, *request, request->count);
    request->owner = static_cast<BreakHandler*>(this);
    if (TranslateLocation(request->location) != 0)
        return false;
    if (!AddPhysicalRequest(*request))
        return false;
    requests_.push_back(std::move(request));
    return true;
}

bool UleBreakpointCore::RemoveRequests()
{
    while (!requests_.empty())
    {
        if (!RemovePhysicalRequest(*requests_.front()))
            return false;
        requests_.erase(requests_.begin());
    }
    return true;
}

void UleBreakpointCore::CollectResourceLines(std::vector<std::string>& lines)
{
    for (const std::unique_ptr<PhysicalBreakRequest>& request : requests_)
        ListRequestResources(*request, lines);
}

void UleBreakpointCore::WriteResourceLines(std::ostream& out)
{
    std::vector<std::string> lines;
    CollectResourceLines(lines);
    for (const std::string& line : lines)
        out << "\n    " << line;
}

std::string UleBreakpointCore::DescriptionHead()
{
    std::ostringstream out;
    DkUserBreakCategoryProvider* category = GetCategory();
    out << (category ? category->GetDisplayName() : std::string()) << " @ ";
    AppendLocationText(out, location.ule);
    return out.str();
}

std::string UleBreakpointCore::GetText(int32_t flag)
{
    std::ostringstream out;
    out << DescriptionHead();
    if (flag != 0)
        WriteResourceLines(out);
    return out.str();
}

std::vector<const PhysicalBreakRequest*> UleBreakpointCore::Requests() const
{
    std::vector<const PhysicalBreakRequest*> all;
    for (const std::unique_ptr<PhysicalBreakRequest>& request : requests_)
        all.push_back(request.get());
    return all;
}

} // namespace Dbp
