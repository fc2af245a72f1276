// The device layer's command table against the library stand-in: every command reaches the probe
// as its row has it, and every firmware gate of the table is the probe's own (at the gate the
// probe takes the command, just below it refuses it, and a device layer on that firmware sends
// nothing of it).
#include "StlinkFixture.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace
{

constexpr uint32_t kCommandRam = 0x20000040;
constexpr uint16_t kV2FamilyPid = 0x374B;

// How the device layer sends a command, and what it answers when the firmware lacks the command.
struct GatedCall
{
    DbgCommandId id;
    std::function<int(DbgDev&)> call;
    int lacking;
};

const std::vector<GatedCall>& GatedCalls()
{
    static const std::vector<GatedCall> calls = {
        {DbgCommandId::ReadMem16,
         [](DbgDev& dev)
         {
             uint8_t half[2] = {};
             return dev.ReadMem16(kCommandRam, half, 2, nullptr, 0);
         },
         DbgResult::NotSupported},
        {DbgCommandId::WriteMem16,
         [](DbgDev& dev)
         {
             const uint8_t half[2] = {0x34, 0x12};
             return dev.WriteMem16(kCommandRam, half, 2, nullptr, 0);
         },
         DbgResult::NotSupported},
        // Older firmware gets the short form of the status instead.
        {DbgCommandId::ReadLastAccessStatusLong,
         [](DbgDev& dev)
         {
             uint32_t fault = 0;
             return dev.ReadLastAccessStatus(&fault, 0);
         },
         DbgResult::Ok},
        {DbgCommandId::TargetHardReset, [](DbgDev& dev) { return dev.TargetHardReset(1); },
         DbgResult::NotSupported},
        {DbgCommandId::ReadFpuRegisters, [](DbgDev& dev) { return dev.ReadFpuRegisters(0); },
         DbgResult::NotSupported},
        {DbgCommandId::StartSwoCapture, [](DbgDev& dev) { return dev.StartSwoCapture(2000000, 4096); },
         DbgResult::NotSupported},
        {DbgCommandId::StopSwoCapture, [](DbgDev& dev) { return dev.StopSwoCapture(); },
         DbgResult::NotSupported},
        {DbgCommandId::GetSwoByteCount,
         [](DbgDev& dev)
         {
             uint16_t count = 0;
             return dev.GetSwoByteCount(&count);
         },
         DbgResult::NotSupported},
        {DbgCommandId::SetSwdClock, [](DbgDev& dev) { return dev.SetSwdClock(1); }, DbgResult::NotSupported},
        {DbgCommandId::SetJtagClock, [](DbgDev& dev) { return dev.SetJtagClock(3); },
         DbgResult::NotSupported},
        {DbgCommandId::AccessPort, [](DbgDev& dev) { return dev.OpenAccessPort(0); },
         DbgResult::NotSupported},
        {DbgCommandId::ReadTargetVoltage,
         [](DbgDev& dev)
         {
             float volts = 0;
             return dev.ReadTargetVoltage(&volts);
         },
         DbgResult::NotSupported},
        {DbgCommandId::ReadSwoData,
         [](DbgDev& dev)
         {
             uint8_t bytes[4] = {};
             return dev.ReadSwoBytes(bytes, sizeof bytes);
         },
         DbgResult::NotSupported},
    };
    return calls;
}

bool IsGated(const DbgCommand& row)
{
    return row.gate.family != DbgFamily::Any || row.gate.minJ > 0;
}

StlinkSimProbe Firmware(uint8_t v, uint8_t j, uint16_t pid)
{
    StlinkSimProbe probe;
    probe.v = v;
    probe.j = j;
    probe.pid = pid;
    return probe;
}

// Firmware on both sides of every gate: at each gate's debug firmware number and one below, and
// the two ways of missing a family (a first-family PID, a first hardware version).
std::vector<StlinkSimProbe> FirmwareAroundTheGates()
{
    std::set<uint8_t> numbers;
    for (const DbgCommand& row : kDbgCommands)
        if (row.gate.minJ > 0)
            numbers.insert({row.gate.minJ, static_cast<uint8_t>(row.gate.minJ - 1)});
    std::vector<StlinkSimProbe> probes;
    for (uint8_t j : numbers)
        probes.push_back(Firmware(2, j, kV2FamilyPid));
    probes.push_back(Firmware(2, 37, DbgDev::kV1Pid));
    probes.push_back(Firmware(1, 37, kV2FamilyPid));
    return probes;
}

std::string Describe(const StlinkSimProbe& probe)
{
    std::ostringstream text;
    text << "V" << int(probe.v) << ".J" << int(probe.j) << " PID 0x" << std::hex << probe.pid;
    return text.str();
}

class DbgCommandTest : public StlinkFixture
{
protected:
    // Open and in debug mode. Early firmware may refuse to release the reset pin at the end of
    // the debug entry; the tests here only need the debug mode.
    void ConnectTo(const StlinkSimProbe& probe)
    {
        m_dev.reset();
        StartBoard({}, probe);
        const int opened = Open();
        ASSERT_TRUE(opened == DbgResult::Ok || opened == DbgResult::FirmwareOld) << opened;
        m_dev->InitDebug(true, false, false, 0, true);
        ASSERT_TRUE(m_dev->InDebugMode());
        StlinkSim_ClearBlocks();
    }
};

} // namespace

TEST_F(DbgCommandTest, EveryFirmwareGateIsTheProbesOwn)
{
    const auto& calls = GatedCalls();
    for (const DbgCommand& row : kDbgCommands)
    {
        EXPECT_EQ(IsGated(row),
                  std::any_of(calls.begin(), calls.end(), [&](const GatedCall& c) { return c.id == row.id; }))
            << row.name << ": every command with a firmware gate is tried here";
    }
    const std::vector<StlinkSimProbe> firmware = FirmwareAroundTheGates();

    // What the probe says: a device layer on the newest firmware sends every command, to a probe
    // that then reports the firmware in question. (A refused SWO data read is answered with
    // nothing at all, so that command has no verdict of the probe's.)
    std::map<std::pair<size_t, DbgCommandId>, bool> probeTakes;
    ConnectTo(StlinkSimProbe{});
    for (size_t p = 0; p < firmware.size(); ++p)
    {
        StlinkSim_SetProbe(0, firmware[p]);
        for (const GatedCall& c : calls)
        {
            if (DbgCommandOf(c.id).direction == STLINK_DIR_SWO)
                continue;
            StlinkSim_ClearBlocks();
            c.call(*m_dev);
            const auto sent = BlocksOf(c.id);
            ASSERT_FALSE(sent.empty()) << DbgCommandOf(c.id).name;
            probeTakes[{p, c.id}] = sent.back().status != kStlinkSimStatusBadParam;
        }
    }

    // What the device layer does on that firmware: it sends the command exactly when the probe
    // takes it, and otherwise answers without sending anything of it.
    std::map<DbgCommandId, std::set<bool>> outcomes;
    for (size_t p = 0; p < firmware.size(); ++p)
    {
        SCOPED_TRACE(Describe(firmware[p]));
        ConnectTo(firmware[p]);
        for (const GatedCall& c : calls)
        {
            SCOPED_TRACE(std::string(DbgCommandOf(c.id).name));
            StlinkSim_ClearBlocks();
            const int result = c.call(*m_dev);
            const auto sent = BlocksOf(c.id);
            if (sent.empty())
            {
                EXPECT_EQ(result, c.lacking);
            }
            else
            {
                EXPECT_EQ(sent.back().direction, DbgCommandOf(c.id).direction);
            }
            const auto verdict = probeTakes.find({p, c.id});
            if (verdict != probeTakes.end())
            {
                EXPECT_EQ(!sent.empty(), verdict->second) << "the probe takes it: " << verdict->second;
            }
            outcomes[c.id].insert(!sent.empty());
        }
    }
    for (const GatedCall& c : calls)
    {
        EXPECT_EQ(outcomes[c.id].size(), 2u)
            << DbgCommandOf(c.id).name << " is tried on both sides of its gate";
    }
}

TEST_F(DbgCommandTest, EveryCommandReachesTheProbeAsItsRowHasIt)
{
    std::vector<StlinkSimBlock> received;
    auto keep = [&received]
    {
        const auto blocks = StlinkSim_Blocks();
        received.insert(received.end(), blocks.begin(), blocks.end());
    };

    // Debug entry from the probe's other modes.
    for (uint8_t mode : {0, 3})
    {
        StlinkSimProbe probe;
        probe.mode = mode;
        m_dev.reset();
        StartBoard({}, probe);
        ASSERT_EQ(Open(), 0);
        ASSERT_EQ(m_dev->InitDebug(true, false, false, 0, true), 0);
        keep();
    }

    // A session that uses every operation of the layer.
    Connect();
    uint8_t bytes[136] = {};
    uint16_t count = 0;
    uint32_t value = 0;
    float volts = 0;
    EXPECT_EQ(m_dev->ReadMemAny(kCommandRam + 1, bytes, 9, nullptr, 0), 0);
    EXPECT_EQ(m_dev->WriteMemAny(kCommandRam + 1, bytes, 9, nullptr, 0), 0);
    EXPECT_EQ(m_dev->ReadMem16(kCommandRam, bytes, 2, nullptr, 0), 0);
    EXPECT_EQ(m_dev->WriteMem16(kCommandRam, bytes, 2, nullptr, 0), 0);
    EXPECT_EQ(m_dev->ReadCoreRegister(15, &value, 0), 0);
    EXPECT_EQ(m_dev->WriteCoreRegister(0, 0x1234, 0), 0);
    EXPECT_EQ(m_dev->ReadAllRegisters(0), 0);
    EXPECT_EQ(m_dev->ReadFpuRegisters(0), 0);
    EXPECT_EQ(m_dev->ReadTargetVoltage(&volts), 0);
    EXPECT_EQ(m_dev->SetJtagClock(3), 0);
    EXPECT_EQ(m_dev->TargetHardReset(1), 0);
    EXPECT_EQ(m_dev->StartSwoCapture(2000000, 4096), 0);
    EXPECT_EQ(m_dev->GetSwoByteCount(&count), 0);
    EXPECT_EQ(m_dev->ReadSwoBytes(bytes, 4), 0);
    EXPECT_EQ(m_dev->StopSwoCapture(), 0);
    EXPECT_EQ(m_dev->ShutdownDebug(0), 0);
    keep();

    // Firmware without the long form of the last-access status.
    StlinkSimProbe early;
    early.j = 14;
    m_dev.reset();
    Connect({}, early);
    EXPECT_EQ(m_dev->ReadMem32(kCommandRam, bytes, 4, nullptr, 0), 0);
    keep();

    std::set<DbgCommandId> seen;
    for (const StlinkSimBlock& block : received)
    {
        const DbgCommand* row = nullptr;
        for (const DbgCommand& candidate : kDbgCommands)
            if (IsOf(block, candidate.id))
                row = &candidate;
        ASSERT_NE(row, nullptr) << "a block of no row: command " << int(block.Command()) << " sub "
                                << int(block.Sub());
        SCOPED_TRACE(std::string(row->name));
        EXPECT_EQ(block.direction, row->direction);
        EXPECT_EQ(block.cdbLength, row->direction == STLINK_DIR_SWO ? 0 : STLINK_CDB_LENGTH);
        EXPECT_NE(block.status, kStlinkSimStatusBadParam) << "the probe refused it";
        seen.insert(row->id);
    }
    for (const DbgCommand& row : kDbgCommands)
        EXPECT_TRUE(seen.count(row.id)) << row.name << " was never sent";
}
