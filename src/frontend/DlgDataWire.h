#pragma once
// The dialog records as value lists on the host debug protocol: one value per member in an order
// fixed per record type, a flag as bool_value, a number as int_value (an unsigned member as its
// bit pattern), a text as string_value, a list of client states as one value holding a value
// list per element.
//
// Reading checks the count first: a list of any other length is reported on standard output
// and read as the default record. Members are then taken by position, each from the field of its
// kind, whatever else the value holds.
#include "driver/DlgDataRecords.h"
#include "zul/veskRPC.pb.h"

#include <ostream>
#include <string>
#include <vector>

// The record type's name on the wire ("DlgDataSwoConfig", ...).
template <class Record> const char* DlgWireTypeName();

// Replaces the target's values with the record's value list.
template <class Record> void DlgWireWrite(const Record& record, veskRPC::Value& target);
// The record a value list holds; the default record, with the count message on `out`, when the
// count does not match. A record read never points at another (the SWO trace window settings'
// configuration stays null).
template <class Record> Record DlgWireRead(const veskRPC::Value& source, std::ostream& out);

// Lists of client states: one value list per element, each element checked on its own.
void DlgWireWriteClients(const std::vector<FeatureClientStatus>& clients, veskRPC::Value& target);
std::vector<FeatureClientStatus> DlgWireReadClients(const veskRPC::Value& source, std::ostream& out);
