// Dialog records as value lists: each record's order and kinds, the count check, client lists.
#include "frontend/DlgDataWire.h"
#include "frontend/ZulRpcConventions.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{

// Every member of a record told apart from every other, so that a swapped position shows.
DlgDataSwoConfig DistinctSwoConfig()
{
    // Members are set in the order they travel, and most numbers equal their place in the list:
    // effectiveSwoClock is value 3 and pcSampCycTap value 24, while the client lists at places 2,
    // 13 and 18 hold one, two and three clients, 25 values in all.
    DlgDataSwoConfig record;
    record.itmLogFile = "$PROJ_DIR$/itm.log";
    record.pcSampIndex = -1;
    record.dataLogClients = {{"Data log", "DATA_LOG", true}};
    record.effectiveSwoClock = 3;
    record.timeStampPrescIndex = 4;
    record.timeStampPrescData = 5;
    record.minDivider = 6;
    record.itmPortsTermIO = 7;
    record.cpuClock = 8;
    record.effectiveClockAutoDetect = true;
    // Only the top bit and bit 0 are set, so the value becomes a negative signed int on the wire,
    // and the round trip shows that the unsigned member survives it.
    record.itmPortsEnable = 0x80000001u;
    record.effectiveCpuClock = 11;
    record.dataLogMode = 12;
    record.interruptLogClients = {{"Interrupt log", "INT_LOG", false}, {"Other", "", true}};
    record.itmPortsLogFile = 14;
    record.helpTag = "HelpTag_Jlink_Dlg_SWOhwSetup";
    record.accepted = true;
    record.pcSampPostCnt = 17;
    record.pcSamplingClients = {{"A", "a", true}, {"B", "b", false}, {"C", "c", true}};
    record.swoBaseClock = 19;
    record.clockWanted = 20;
    record.overrideDefaultClocks = true;
    record.clockAutoDetect = false;
    record.maxDivider = 23;
    record.pcSampCycTap = 24;
    return record;
}

// The read's messages go to `out` and come back through `printed` when one is given; the string
// stays empty when the read accepted the list.
template <class Record> Record RoundTrip(const Record& record, std::string* printed = nullptr)
{
    veskRPC::Value value;
    DlgWireWrite(record, value);
    std::ostringstream out;
    Record read = DlgWireRead<Record>(value, out);
    if (printed)
        *printed = out.str();
    return read;
}

template <class Record> int WireCount(const Record& record)
{
    veskRPC::Value value;
    DlgWireWrite(record, value);
    return value.values_size();
}

// A list one value longer and one shorter than the record's reads as the default record, and
// says so with both counts.
template <class Record> void ExpectCountChecked(const Record& sample, int count)
{
    veskRPC::Value value;
    DlgWireWrite(sample, value);
    ASSERT_EQ(value.values_size(), count) << DlgWireTypeName<Record>();
    // For DlgDataVectorCatch, whose count is 1, the shorter list is empty and the longer one holds
    // two values.
    for (const int wrong : {count + 1, count - 1})
    {
        veskRPC::Value changed = value;
        if (wrong > count)
            changed.add_values()->set_int_value(1);
        else
            changed.mutable_values()->RemoveLast();
        std::ostringstream out;
        const Record read = DlgWireRead<Record>(changed, out);
        // For DlgDataWatchpoints the longer list prints "Expected 18 fields in incoming RPC data
        // for DlgDataWatchpoints, got 19. Ignoring incoming RPC data."
        EXPECT_EQ(out.str(), "Expected " + std::to_string(count) + " fields in incoming RPC data for " +
                                 DlgWireTypeName<Record>() + ", got " + std::to_string(wrong) +
                                 ". Ignoring incoming RPC data.\n");
        EXPECT_TRUE(read == Record{}) << DlgWireTypeName<Record>();
    }
}

} // namespace

TEST(DlgDataWire, EachRecordTravelsWithItsCountAndComesBackWhole)
{
    // The mask has only its top bit set, so the single value travels as -2147483648.
    DlgDataVectorCatch vectorCatch{0x80000000u};
    DlgDataSwoTraceWinSettings window;
    window.miscExc = window.forcedTimestamps = window.miscFold = window.miscCpi = true;
    // The initializer's order is not the wire order: fileName comes last here but third on the
    // wire.
    DlgDataTraceSave save{true, 2, 3, true, false, 6, 7, "/x/trace.txt"};
    DlgDataEtmTraceSettings etm;
    etm.isCortexM = etm.port2Supported = etm.branchOutput = true;
    etm.portWidth = 2;
    etm.portMode = -1;
    etm.bufferSize = 0x1000;
    etm.minBufferSize = 256;
    // This value lies beyond the int32 range, so its round trip shows that unsigned sizes keep all
    // their bits.
    etm.maxBufferSize = 0xFFFFFF00u;
    etm.showTimeFrequency = 72000000;
    DlgDataWatchpoints watch;
    watch.address1 = "g_x";
    watch.dataMask2 = "0xFF";
    watch.flags = 0x305;
    watch.choiceA2 = 2;
    watch.isArm7 = true;

    // A client travels as three values: its bool first, then its two texts.
    ExpectCountChecked(FeatureClientStatus{"Text", "NAME", true}, 3);
    ExpectCountChecked(vectorCatch, 1);
    ExpectCountChecked(window, 8);
    ExpectCountChecked(save, 8);
    ExpectCountChecked(etm, 21);
    ExpectCountChecked(watch, 18);
    ExpectCountChecked(DistinctSwoConfig(), 25);

    EXPECT_EQ(RoundTrip(vectorCatch), vectorCatch);
    EXPECT_EQ(RoundTrip(window), window);
    EXPECT_EQ(RoundTrip(save), save);
    EXPECT_EQ(RoundTrip(etm), etm);
    EXPECT_EQ(RoundTrip(watch), watch);
    EXPECT_EQ(RoundTrip(DistinctSwoConfig()), DistinctSwoConfig());
}

TEST(DlgDataWire, MembersLieAtTheirPlacesInTheirKinds)
{
    veskRPC::Value value;
    DlgWireWrite(DlgDataVectorCatch{0x80000000u}, value);
    EXPECT_EQ(RpcShortText(value), "values { int_value: -2147483648 }");

    DlgDataTraceSave save;
    save.append = true;
    save.fileName = "f";
    save.rangeFrom = 9;
    // The value still holds the vector catch's single element, and the expected text below has
    // exactly the eight values of this write.
    DlgWireWrite(save, value);
    // Only places 0, 2 and 7 carry the members set above; the other five are defaults, so their
    // kinds show: ints at 1, 4 and 6, bools at 3 and 5.
    EXPECT_EQ(RpcShortText(value),
              "values { bool_value: true } values { int_value: 0 } values { string_value: \"f\" } "
              "values { bool_value: false } values { int_value: 0 } values { bool_value: false } "
              "values { int_value: 0 } values { int_value: 9 }");

    const DlgDataSwoConfig swo = DistinctSwoConfig();
    DlgWireWrite(swo, value);
    EXPECT_EQ(value.values(0).string_value(), swo.itmLogFile);
    EXPECT_EQ(value.values(10).int_value(), int32_t(0x80000001u));
    EXPECT_EQ(value.values(15).string_value(), swo.helpTag);
    EXPECT_TRUE(value.values(16).bool_value());
    // Place 18 holds pcSamplingClients as a nested list, one value per client.
    ASSERT_EQ(value.values(18).values_size(), 3);
    // The client built as {"B", "b", false} is written bool first, so false leads the list.
    EXPECT_EQ(RpcShortText(value.values(18).values(1)),
              "values { bool_value: false } values { string_value: \"B\" } values { string_value: \"b\" }");
    EXPECT_EQ(value.values(24).int_value(), 24);

    // A record written over a value that held one replaces it.
    DlgWireWrite(DlgDataVectorCatch{5}, value);
    EXPECT_EQ(RpcShortText(value), "values { int_value: 5 }");
}

TEST(DlgDataWire, ClientListsKeepTheirOrderAndABadElementSpoilsOnlyItself)
{
    DlgDataSwoConfig swo;
    veskRPC::Value value;
    DlgWireWrite(swo, value);
    // An empty client list still takes its place, as a value with no elements, so the record's
    // count stays 25.
    EXPECT_EQ(value.values(18).values_size(), 0);
    EXPECT_TRUE(RoundTrip(swo).pcSamplingClients.empty());

    swo = DistinctSwoConfig();
    DlgWireWrite(swo, value);
    // The second client now has four fields instead of three, while the outer list keeps its 25
    // values.
    value.mutable_values(18)->mutable_values(1)->add_values();
    std::ostringstream out;
    // The record is accepted because its own count matches; only the bad client is reset to its
    // default, and the message names FeatureClientStatus.
    const DlgDataSwoConfig read = DlgWireRead<DlgDataSwoConfig>(value, out);
    EXPECT_EQ(out.str(),
              "Expected 3 fields in incoming RPC data for FeatureClientStatus, got 4. Ignoring incoming "
              "RPC data.\n");
    ASSERT_EQ(read.pcSamplingClients.size(), 3u);
    EXPECT_EQ(read.pcSamplingClients[0], swo.pcSamplingClients[0]);
    EXPECT_EQ(read.pcSamplingClients[1], FeatureClientStatus{});
    EXPECT_EQ(read.pcSamplingClients[2], swo.pcSamplingClients[2]);
    EXPECT_EQ(read.interruptLogClients, swo.interruptLogClients);
}

TEST(DlgDataWire, ARecordReadNeverPointsAtAnother)
{
    DlgDataSwoConfig config;
    DlgDataSwoTraceWinSettings window;
    // The pointer is not part of the wire list, so the record read back has it null.
    window.swoConfig = &config;
    window.miscLsu = true;
    const DlgDataSwoTraceWinSettings read = RoundTrip(window);
    EXPECT_EQ(read.swoConfig, nullptr);
    EXPECT_TRUE(read.miscLsu);

    // A value of the wrong kind at a place reads as that field's default.
    veskRPC::Value value;
    // The count of 1 matches, so the read goes on and takes the string where an int belongs.
    value.add_values()->set_string_value("not a number");
    std::ostringstream out;
    EXPECT_EQ(DlgWireRead<DlgDataVectorCatch>(value, out).mask, 0u);
    // Only a count mismatch prints a message; a value of the wrong kind passes silently.
    EXPECT_EQ(out.str(), "");
}
