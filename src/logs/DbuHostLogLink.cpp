/*
 * Passes each host query on to the keeper it was made with, and asks the keeper's manager for the
 * details, which are an empty string when there is no manager.
 */
#include "logs/DbuHostLogLink.h"

#include "logs/DbuLogKeeper.h"
#include "logs/DbuLogManager.h"

uint64_t DbuHostLogLink::RetainedEntries() const
{
    return keeper_.GetEntryCount();
}

bool DbuHostLogLink::IsRecording() const
{
    return keeper_.IsEnabled();
}

bool DbuHostLogLink::SetRecording(bool on)
{
    keeper_.SetLogEnabled(on);
    return keeper_.IsEnabled();
}

std::string DbuHostLogLink::Details() const
{
    const DbuLogManager* manager = keeper_.Manager();
    return manager ? manager->HostDetails() : std::string();
}
