/*
 * Lists the two CPU states of the state source and keeps a factory for unit-log managers in an
 * atomic. A manager is built through that factory only once one is set.
 */
#include "trace/TdStateLog.h"

#include "trace/swo/SwoPacketRecord.h"

#include <atomic>

namespace
{
std::atomic<DbuUnitLogManagerFactory> unitLogFactory{nullptr};
} // namespace

void TdStateLog::GetStates(std::vector<DbuStateEntry>& states)
{
    states.push_back({0, 0, "CPU Active Mode"});
    states.push_back({1, 0, "CPU LPMx"});
}

void DbuStateManagerApi::PushRecords(std::unique_ptr<SwoInterruptRecord[]> /*records*/, uint32_t /*count*/) {}

void SetUnitLogManagerFactory(DbuUnitLogManagerFactory factory)
{
    unitLogFactory.store(factory);
}

std::unique_ptr<DbuStateManagerApi> CreateUnitLogManager(DbuStateTargetApi& target)
{
    const DbuUnitLogManagerFactory factory = unitLogFactory.load();
    // Without a factory, the caller gets null.
    return factory ? factory(target) : nullptr;
}
