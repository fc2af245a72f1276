#include "tracewindows/DbuCallStackNameTable.h"

#include "kernelapi/DkLocationOps.h"
#include "kernelapi/DkSymbol.h"
#include "runtime/ResString.h"
#include "trace/DbuProfilingLink.h"
#include "trace/DbuSlidingTraceProvider.h"
#include "trace/DbuTraceDataProvider2.h"
#include "tracewindows/DbuCallStackTexts.h"

#include <cstdio>

CallStackNameTable::CallStackNameTable()
{
    Add(LoadStr(CallStackText::kUnknownFrame));
}

void CallStackNameTable::SetContext(DkZoneId zone, DbuTraceDataProvider2* provider,
                                    DbuSlidingTraceProvider* sliding)
{
    zone_ = zone;
    provider_ = provider;
    sliding_ = sliding;
}

void CallStackNameTable::Clear()
{
    names_.resize(1);
    byAddress_.clear();
    byFunction_.clear();
    addressMade_.clear();
}

uint32_t CallStackNameTable::Add(std::string name)
{
    // Ids are as wide as the entries' index, so the table cannot run out of them before the
    // store does: every name is made for an entry.
    names_.push_back(std::make_shared<const std::string>(std::move(name)));
    return static_cast<uint32_t>(names_.size() - 1);
}

uint32_t CallStackNameTable::IdForAddress(uint32_t address)
{
    if (const auto found = byAddress_.find(address); found != byAddress_.end())
        return found->second;
    const uint32_t id = Add(AddressName(address));
    byAddress_.emplace(address, id);
    addressMade_.insert(id);
    return id;
}

uint32_t CallStackNameTable::IdForFunction(uint32_t identifier)
{
    if (const auto found = byFunction_.find(identifier); found != byFunction_.end())
        return found->second;
    const uint32_t id = Add(ProfilingLink().FunctionName(identifier));
    byFunction_.emplace(identifier, id);
    return id;
}

const std::shared_ptr<const std::string>& CallStackNameTable::Name(uint32_t id) const
{
    static const std::shared_ptr<const std::string> unknown = std::make_shared<const std::string>("<?>");
    return id < names_.size() ? names_[id] : unknown;
}

std::string CallStackNameTable::AddressName(uint32_t address)
{
    const DkLocation location{zone_, 0, address};
    DkSymbol symbol;
    if (provider_)
        symbol = provider_->FindFunctionSymbol(location);
    else if (sliding_)
        symbol = sliding_->FindFunctionSymbol(location);
    if (symbol.GetHandle() == 0)
        return "[" + LocationToText(location) + "]";
    DkLocation start{};
    if (!symbol.GetLocation(start) || start.address == address)
        return symbol.GetName();
    if (start.address > address)
        return "[" + LocationToText(location) + "]";
    char offset[24];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(address - start.address));
    return "[" + symbol.GetName() + " + " + offset + "]";
}
