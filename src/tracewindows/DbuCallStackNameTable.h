#pragma once
// The names of the call-stack log's frames, each stored once per distinct call target or known
// function and referenced by id. Id 0 names a frame whose function is unknown; an id past the
// end reads "<?>". Guarded by the log's lock.
#include "abi/DkLocation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DbuTraceDataProvider2;
class DbuSlidingTraceProvider;

class CallStackNameTable
{
public:
    CallStackNameTable();

    void SetContext(DkZoneId zone, DbuTraceDataProvider2* provider, DbuSlidingTraceProvider* sliding);
    DkZoneId Zone() const { return zone_; }
    // Forgets every name but id 0's, with the entries that used them: the next program may
    // have another function at an address.
    void Clear();

    // The id of the function a call to `address` enters, named on first sight.
    uint32_t IdForAddress(uint32_t address);
    // The id of a known function (a profiling function-table identifier), named on first sight.
    uint32_t IdForFunction(uint32_t identifier);

    const std::shared_ptr<const std::string>& Name(uint32_t id) const;
    bool IsAddressMade(uint32_t id) const { return addressMade_.count(id) != 0; }
    size_t Size() const { return names_.size(); }

private:
    std::string AddressName(uint32_t address);
    uint32_t Add(std::string name);

    DkZoneId zone_ = 0;
    DbuTraceDataProvider2* provider_ = nullptr;
    DbuSlidingTraceProvider* sliding_ = nullptr;
    std::vector<std::shared_ptr<const std::string>> names_;
    std::map<uint32_t, uint32_t> byAddress_;
    std::map<uint32_t, uint32_t> byFunction_;
    std::set<uint32_t> addressMade_;
};
