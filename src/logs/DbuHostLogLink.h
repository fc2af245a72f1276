#pragma once
// A log as the host program sees it through the framework's door: its retained entry count and
// whether it records, switched as the log window's enable would switch it.
#include "norfra/UxHostLogs.h"

class DbuLogKeeper;

class DbuHostLogLink final : public UxHostLog
{
public:
    explicit DbuHostLogLink(DbuLogKeeper& keeper) : keeper_(keeper) {}

    uint64_t RetainedEntries() const override;
    bool IsRecording() const override;
    bool SetRecording(bool on) override;
    std::string Details() const override;

private:
    DbuLogKeeper& keeper_;
};
