/*
 * Converts dialog data records to veskRPC value lists and back, one list element per member in a
 * fixed order. A compile-time layout table for each record type pairs a put and a take function
 * for every listed member, and DlgWirePut and DlgWireTake pick the conversion by the member's
 * type. DlgWireWrite clears the target and appends one value per field. DlgWireRead checks the
 * value count first, and on a mismatch it reports on `out` and returns a value-initialised record.
 * A vector of FeatureClientStatus members nests as a list of three-value lists.
 */
#include "frontend/DlgDataWire.h"

#include <array>
#include <cstdint>

namespace
{

// Recovers the record class from a pointer-to-member type, so a put or take function can be named
// by the member pointer alone; for example, &Fcs::enabled has type bool Fcs::*, which gives
// RecordType Fcs.
template <class Member> struct DlgWireMemberOf;
template <class Record, class Type> struct DlgWireMemberOf<Type Record::*>
{
    using RecordType = Record;
};

// One place of a value list: how its member is written and read.
template <class Record> struct DlgWireField
{
    // put writes one member into one value; take reads one value back into that member and passes
    // `out` on for nested reads that may report.
    void (*put)(const Record&, veskRPC::Value&);
    void (*take)(Record&, const veskRPC::Value&, std::ostream&);
};

// typeName appears in the field-count mismatch message and is what DlgWireTypeName answers.
template <class Record, size_t Count> struct DlgWireLayout
{
    const char* typeName;
    std::array<DlgWireField<Record>, Count> fields;
};

template <auto Member>
void DlgWirePutMember(const typename DlgWireMemberOf<decltype(Member)>::RecordType& record,
                      veskRPC::Value& value);
template <auto Member>
void DlgWireTakeMember(typename DlgWireMemberOf<decltype(Member)>::RecordType& record,
                       const veskRPC::Value& value, std::ostream& out);

// The order of Members is the wire order, so reordering them reorders every list and the other
// side must change with it; Count is sizeof...(Members), giving FeatureClientStatus three places.
template <class Record, auto... Members> constexpr auto DlgWireLayoutOf(const char* typeName)
{
    return DlgWireLayout<Record, sizeof...(Members)>{
        typeName, {DlgWireField<Record>{&DlgWirePutMember<Members>, &DlgWireTakeMember<Members>}...}};
}

using Fcs = FeatureClientStatus;
using Vc = DlgDataVectorCatch;
using Tw = DlgDataSwoTraceWinSettings;
using Ts = DlgDataTraceSave;
using Etm = DlgDataEtmTraceSettings;
using Wp = DlgDataWatchpoints;
using Swo = DlgDataSwoConfig;

// Wire positions here are enabled at 0, displayText at 1 and name at 2.
constexpr auto kFeatureClientStatusWire =
    DlgWireLayoutOf<Fcs, &Fcs::enabled, &Fcs::displayText, &Fcs::name>("FeatureClientStatus");

constexpr auto kVectorCatchWire = DlgWireLayoutOf<Vc, &Vc::mask>("DlgDataVectorCatch");

constexpr auto kSwoTraceWinSettingsWire =
    DlgWireLayoutOf<Tw, &Tw::miscExc, &Tw::forcedSample, &Tw::forcedTimestamps, &Tw::excpWin, &Tw::miscFold,
                    &Tw::miscSleep, &Tw::miscCpi, &Tw::miscLsu>("DlgDataSwoTraceWinSettings");

constexpr auto kTraceSaveWire =
    DlgWireLayoutOf<Ts, &Ts::append, &Ts::lastRecord, &Ts::fileName, &Ts::useFullRange, &Ts::firstRecord,
                    &Ts::tabSeparated, &Ts::rangeTo, &Ts::rangeFrom>("DlgDataTraceSave");

constexpr auto kEtmTraceSettingsWire =
    DlgWireLayoutOf<Etm, &Etm::fullRateSupported, &Etm::port4Supported, &Etm::port8Supported, &Etm::showTime,
                    &Etm::portMode, &Etm::portWidth, &Etm::demultiplexedSupported, &Etm::minBufferSize,
                    &Etm::port1Supported, &Etm::maxBufferSize, &Etm::multiplexedSupported,
                    &Etm::cycleAccurate, &Etm::showTimeFrequency, &Etm::stallSupported, &Etm::isCortexM,
                    &Etm::port2Supported, &Etm::port16Supported, &Etm::branchOutput, &Etm::bufferSize,
                    &Etm::halfRateSupported, &Etm::stallWhenFull>("DlgDataEtmTraceSettings");

constexpr auto kWatchpointsWire =
    DlgWireLayoutOf<Wp, &Wp::dataSize2, &Wp::accessKind2, &Wp::dataMask2, &Wp::dataMask1, &Wp::isArm7,
                    &Wp::data2, &Wp::choiceB1, &Wp::address2, &Wp::accessKind1, &Wp::address1, &Wp::choiceB2,
                    &Wp::flags, &Wp::addressMask2, &Wp::choiceA1, &Wp::data1, &Wp::addressMask1,
                    &Wp::dataSize1, &Wp::choiceA2>("DlgDataWatchpoints");

constexpr auto kSwoConfigWire =
    DlgWireLayoutOf<Swo, &Swo::itmLogFile, &Swo::pcSampIndex, &Swo::dataLogClients, &Swo::effectiveSwoClock,
                    &Swo::timeStampPrescIndex, &Swo::timeStampPrescData, &Swo::minDivider,
                    &Swo::itmPortsTermIO, &Swo::cpuClock, &Swo::effectiveClockAutoDetect,
                    &Swo::itmPortsEnable, &Swo::effectiveCpuClock, &Swo::dataLogMode,
                    &Swo::interruptLogClients, &Swo::itmPortsLogFile, &Swo::helpTag, &Swo::accepted,
                    &Swo::pcSampPostCnt, &Swo::pcSamplingClients, &Swo::swoBaseClock, &Swo::clockWanted,
                    &Swo::overrideDefaultClocks, &Swo::clockAutoDetect, &Swo::maxDivider, &Swo::pcSampCycTap>(
        "DlgDataSwoConfig");

// Only the seven specialisations below are defined; for any other record the return type cannot be
// deduced, so the wire templates do not compile for it.
template <class Record> constexpr const auto& DlgWireLayoutFor();
template <> constexpr const auto& DlgWireLayoutFor<Fcs>()
{
    return kFeatureClientStatusWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Vc>()
{
    return kVectorCatchWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Tw>()
{
    return kSwoTraceWinSettingsWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Ts>()
{
    return kTraceSaveWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Etm>()
{
    return kEtmTraceSettingsWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Wp>()
{
    return kWatchpointsWire;
}
template <> constexpr const auto& DlgWireLayoutFor<Swo>()
{
    return kSwoConfigWire;
}

// Overload resolution on the member's type chooses how it is stored in the value.
struct DlgWirePut
{
    veskRPC::Value& value;
    void operator()(bool member) const { value.set_bool_value(member); }
    // Unsigned members travel as their bit pattern: from 2^31 up they read negative on the wire.
    void operator()(uint32_t member) const { value.set_int_value(static_cast<int32_t>(member)); }
    void operator()(int32_t member) const { value.set_int_value(member); }
    void operator()(const std::string& member) const { value.set_string_value(member); }
    // Each client becomes its own nested list through DlgWireWrite, so a vector of two clients
    // gives a list holding two three-value lists.
    void operator()(const std::vector<FeatureClientStatus>& member) const
    {
        DlgWireWriteClients(member, value);
    }
};

struct DlgWireTake
{
    const veskRPC::Value& value;
    std::ostream& out;
    void operator()(bool& member) const { member = value.bool_value(); }
    // Casting back restores the bit pattern written by the uint32_t put, so a wire value of -1
    // reads as 4294967295.
    void operator()(uint32_t& member) const { member = static_cast<uint32_t>(value.int_value()); }
    void operator()(int32_t& member) const { member = value.int_value(); }
    void operator()(std::string& member) const { member = value.string_value(); }
    void operator()(std::vector<FeatureClientStatus>& member) const
    {
        member = DlgWireReadClients(value, out);
    }
};

template <auto Member>
void DlgWirePutMember(const typename DlgWireMemberOf<decltype(Member)>::RecordType& record,
                      veskRPC::Value& value)
{
    // record.*Member selects the member, and its declared type picks the DlgWirePut overload.
    DlgWirePut{value}(record.*Member);
}

template <auto Member>
void DlgWireTakeMember(typename DlgWireMemberOf<decltype(Member)>::RecordType& record,
                       const veskRPC::Value& value, std::ostream& out)
{
    DlgWireTake{value, out}(record.*Member);
}

} // namespace

template <class Record> const char* DlgWireTypeName()
{
    return DlgWireLayoutFor<Record>().typeName;
}

template <class Record> void DlgWireWrite(const Record& record, veskRPC::Value& target)
{
    // Clearing first stops a reused target from keeping older values ahead of the new ones.
    target.clear_values();
    for (const DlgWireField<Record>& field : DlgWireLayoutFor<Record>().fields)
        field.put(record, *target.add_values());
}

template <class Record> Record DlgWireRead(const veskRPC::Value& source, std::ostream& out)
{
    const auto& layout = DlgWireLayoutFor<Record>();
    // Value-initialised, so a rejected list yields zeros, false and empty strings and vectors.
    Record record{};
    // The count must match exactly and no partial read is tried; for example, a
    // FeatureClientStatus list with two values prints "Expected 3 fields ... got 2" and returns
    // the default record.
    if (static_cast<size_t>(source.values_size()) != layout.fields.size())
    {
        // One write, so that what other threads print never lands inside the line.
        out << ("Expected " + std::to_string(layout.fields.size()) + " fields in incoming RPC data for " +
                layout.typeName + ", got " + std::to_string(source.values_size()) +
                ". Ignoring incoming RPC data.\n")
            << std::flush;
        return record;
    }
    for (size_t i = 0; i < layout.fields.size(); ++i)
        layout.fields[i].take(record, source.values(static_cast<int>(i)), out);
    return record;
}

void DlgWireWriteClients(const std::vector<FeatureClientStatus>& clients, veskRPC::Value& target)
{
    target.clear_values();
    for (const FeatureClientStatus& client : clients)
        DlgWireWrite(client, *target.add_values());
}

std::vector<FeatureClientStatus> DlgWireReadClients(const veskRPC::Value& source, std::ostream& out)
{
    std::vector<FeatureClientStatus> clients;
    // Each element is read on its own; a malformed element still adds a default client, so the
    // vector keeps the list's length.
    for (const veskRPC::Value& element : source.values())
        clients.push_back(DlgWireRead<FeatureClientStatus>(element, out));
    return clients;
}

// The templates are defined only in this file; these explicit instantiations let other files link
// against them for these seven record types.
#define DLG_WIRE_RECORD(Record)                                                                              \
    template const char* DlgWireTypeName<Record>();                                                          \
    template void DlgWireWrite<Record>(const Record&, veskRPC::Value&);                                      \
    template Record DlgWireRead<Record>(const veskRPC::Value&, std::ostream&);
DLG_WIRE_RECORD(FeatureClientStatus)
DLG_WIRE_RECORD(DlgDataVectorCatch)
DLG_WIRE_RECORD(DlgDataSwoTraceWinSettings)
DLG_WIRE_RECORD(DlgDataTraceSave)
DLG_WIRE_RECORD(DlgDataEtmTraceSettings)
DLG_WIRE_RECORD(DlgDataWatchpoints)
DLG_WIRE_RECORD(DlgDataSwoConfig)
#undef DLG_WIRE_RECORD
