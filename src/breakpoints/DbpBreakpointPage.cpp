#include "breakpoints/DbpBreakpointPage.h"

#include <map>

namespace Dbp
{

namespace
{
std::map<std::string, Descriptor2PageBase*>& Adapters()
{
    static std::map<std::string, Descriptor2PageBase*> adapters;
    return adapters;
}
} // namespace

Descriptor2PageBase::Descriptor2PageBase(const std::string& tag)
{
    Adapters().emplace(tag, this);
}

Descriptor2PageBase* FindDescriptor2Page(const std::string& tag)
{
    const auto it = Adapters().find(tag);
    return it == Adapters().end() ? nullptr : it->second;
}

} // namespace Dbp
