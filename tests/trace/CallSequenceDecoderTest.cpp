// Call decoding: the exact records for calls, entries of known functions, returns, exceptions,
// returns into a frame, restarts and items that are not instructions.
#include "TraceTestSupport.h"

#include "trace/DbuCallSequenceDecoder.h"

namespace
{

using namespace TraceTest;
using Dbu::Trace::PcSequence;
using Dbu::Trace::Raw;
using Dbu::Trace::RawBatch;
using Dbu::Trace::Timestamp;

// Entry records carry this identifier in their address field, not the function's address; SetUp
// maps 0x2000 to it on the profiling link.
constexpr uint32_t kFunction = 7; // the profiling table's identifier of the function at 0x2000

// One traced PC with its item flags; most steps give only a PC, so flags default to none.
struct Step
{
    uint32_t pc;
    uint32_t flags = 0;
};

// One record the decoder must emit. Item is the index of the step that produced it, which also
// fixes its expected time: Sequence stamps step n with count 100 + n.
struct Expected
{
    uint32_t address;
    // Depth after the record; a return with no matching call takes it below zero, as the last case
    // shows.
    int16_t depth;
    int16_t kind;
    uint32_t item;
};

// A named step sequence and the exact records it must produce, in order; an empty list means no
// records.
struct Case
{
    const char* name;
    std::vector<Step> steps;
    std::vector<Expected> records;
};

// The program: 0x1002 calls 0x2000 (a known function), which returns at 0x2004; 0x3000 is an
// exception handler that returns at 0x3002; everything else is a plain instruction.
const Case kCases[] = {
    {"call, entry, return and the return into the caller",
     {{0x1000}, {0x1002}, {0x2000}, {0x2002}, {0x2004}, {0x1006}},
     {{0x2000, 1, Dbu::Trace::kRawCall, 2},
      {kFunction, 1, Dbu::Trace::kRawEntry, 2},
      {0x2004, 0, Dbu::Trace::kRawReturn, 4},
      {0x1006, 0, Dbu::Trace::kRawPostReturn, 5}}},
    {"an exception handler returning to the interrupted instruction",
     {{0x1000}, {0x3000}, {0x3002}, {0x1000}, {0x1002}},
     {{0x3000, 1, Dbu::Trace::kRawInterrupt, 1},
      {0x3002, 0, Dbu::Trace::kRawReturn, 2},
      {0x1002, 0, Dbu::Trace::kRawPostReturn, 4}}},
    {"an exception right after a call: the call follows the handler's return",
     {{0x1002}, {0x3000}, {0x3002}, {0x2000}},
     {{0x3000, 1, Dbu::Trace::kRawInterrupt, 1},
      {0x3002, 0, Dbu::Trace::kRawReturn, 2},
      {0x2000, 0, Dbu::Trace::kRawPostReturn, 3},
      {0x2000, 1, Dbu::Trace::kRawCall, 3},
      {kFunction, 1, Dbu::Trace::kRawEntry, 3}}},
    {"a discontinuity restarts decoding before the item's own records",
     {{0x1002}, {0x2000, Dbu::Trace::ItemFlag::Discontinuity}},
     {{0x2000, 0, Dbu::Trace::kRawRestart, 1}, {kFunction, 0, Dbu::Trace::kRawEntry, 1}}},
    {"items that are not instructions are skipped",
     {{0x1002},
      {0x2004, Dbu::Trace::ItemFlag::NotExecuted},
      {0x2004, Dbu::Trace::ItemFlag::NoCallDecoding},
      {0x2000}},
     {{0x2000, 1, Dbu::Trace::kRawCall, 3}, {kFunction, 1, Dbu::Trace::kRawEntry, 3}}},
    {"a call or return that failed its condition neither calls nor returns, but the caller comes "
     "back to one",
     {{0x1000},
      {0x1002, Dbu::Trace::ItemFlag::ConditionFailed},
      {0x1006},
      {0x1002},
      {0x2000},
      {0x2004, Dbu::Trace::ItemFlag::ConditionFailed},
      {0x2006},
      {0x2004},
      {0x1006, Dbu::Trace::ItemFlag::ConditionFailed}},
     {{0x2000, 1, Dbu::Trace::kRawCall, 4},
      {kFunction, 1, Dbu::Trace::kRawEntry, 4},
      {0x2004, 0, Dbu::Trace::kRawReturn, 7},
      {0x1006, 0, Dbu::Trace::kRawPostReturn, 8}}},
    {"returns without calls take the depth below zero",
     {{0x2004}, {0x2004}},
     {{0x2004, -1, Dbu::Trace::kRawReturn, 0},
      {0x2004, -1, Dbu::Trace::kRawPostReturn, 1},
      {0x2004, -2, Dbu::Trace::kRawReturn, 1}}},
};

// Found by argument-dependent lookup, so gtest prints a failing case by its name rather than as
// raw bytes.
void PrintTo(const Case& c, std::ostream* stream)
{
    *stream << c.name;
}

// The fixture is parameterised on Case; the state tests below reuse it under another name to get
// the same instruction set-up.
class CallSequenceDecoderTest : public TraceFixture, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        // Runs the base set-up before the entries below are added to the instruction table.
        TraceFixture::SetUp();
        // 0x1002 calls 0x2000; the caller resumes four bytes on at 0x1006, where the cases expect
        // the post-return record.
        instructions.Set(0x1002, {3, 4, false, false, 0x2000});
        instructions.Set(0x2000, {0, 2, false, true, 0});
        instructions.Set(0x2004, {6, 2, false, false, 0});
        // 0x3000 is reached without a call, so entering it gives an interrupt record at depth 1
        // rather than a call.
        instructions.Set(0x3000, {0, 2, true, false, 0});
        instructions.Set(0x3002, {6, 2, false, false, 0});
        // Without this mapping, a call into 0x2000 gives a call record but no entry record.
        profiling.functions[0x2000] = kFunction;
    }

    TestProfilingLink profiling;
};

PcSequence Sequence(const std::vector<Step>& steps)
{
    PcSequence sequence;
    // Times start at 100 and go up by one per step, so step 2 has count 102; the test rebuilds
    // expected times from this.
    uint64_t time = 100;
    for (const Step& step : steps)
        sequence.PushBack(step.pc, Timestamp::OfCount(0, time++), step.flags);
    return sequence;
}

TEST_P(CallSequenceDecoderTest, GivesTheRecordsOfTheSequence)
{
    const Case& c = GetParam();
    DbuCallSequenceDecoder decoder;
    RawBatch records;
    decoder.Decode(Sequence(c.steps), records);
    std::vector<Raw> expected;
    // Expected times come from the item index, so a record at item 4 must carry count 104.
    for (const Expected& record : c.records)
        expected.push_back({Timestamp::OfCount(0, 100 + record.item), record.address, record.depth,
                            record.kind, record.item});
    // An assertion rather than an expectation, so the loop below never indexes past either vector.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t index = 0; index < records.size(); ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(records[index].address, expected[index].address);
        EXPECT_EQ(records[index].depth, expected[index].depth);
        EXPECT_EQ(records[index].kind, expected[index].kind);
        EXPECT_EQ(records[index].item, expected[index].item);
        // Compares whole timestamp words, so the clock index and the count must both match.
        EXPECT_EQ(records[index].time.Word(), expected[index].time.Word());
    }
}

// gtest allows only letters, digits and underscores in test names, so every other character
// becomes '_': "call, entry" gives "call__entry".
INSTANTIATE_TEST_SUITE_P(Programs, CallSequenceDecoderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

using CallSequenceDecoderState = CallSequenceDecoderTest;

// The decoder keeps its frame stack between Decode calls. The call at 0x1002 ends the first batch,
// and its call record appears only once 0x2000 arrives in the second batch.
TEST_F(CallSequenceDecoderState, CarriesTheFrameStackFromOneBatchToTheNext)
{
    DbuCallSequenceDecoder decoder;
    RawBatch records;
    decoder.Decode(Sequence({{0x1000}, {0x1002}}), records);
    // The first batch ends on the call itself, so no record can be emitted yet.
    EXPECT_TRUE(records.empty());
    decoder.Decode(Sequence({{0x2000}, {0x2004}, {0x1006}}), records);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].kind, Dbu::Trace::kRawCall);
    EXPECT_EQ(records[0].item, 0u); // numbered within its own batch
    EXPECT_EQ(records[3].kind, Dbu::Trace::kRawPostReturn);
    // The return and the post-return into 0x1006 bring the depth back to where it started.
    EXPECT_EQ(decoder.Depth(), 0);

    // AddDepth shifts the depth directly, and Reset returns it to zero whatever it was.
    decoder.AddDepth(3);
    EXPECT_EQ(decoder.Depth(), 3);
    decoder.Reset();
    EXPECT_EQ(decoder.Depth(), 0);
}

TEST_F(CallSequenceDecoderState, InformationRebuiltAfterAClearIsSeenByTheNextBatch)
{
    DbuCallSequenceDecoder decoder;
    RawBatch records;
    decoder.Decode(Sequence({{0x4000}}), records);
    EXPECT_TRUE(records.empty());
    // The image changed: the information is rebuilt, and the block the decoder looked at is gone.
    instructions.Set(0x4000, {0, 2, true, false, 0});
    // Clear drops whatever block the decoder fetched for 0x4000, so the next Decode has to look
    // the address up again.
    GetInstrInfo().Clear();
    decoder.Decode(Sequence({{0x4000}}), records);
    ASSERT_EQ(records.size(), 1u);
    // 0x4000 was a plain instruction in the first batch; after the rebuild it is a handler, so
    // entering it gives an interrupt record.
    EXPECT_EQ(records[0].kind, Dbu::Trace::kRawInterrupt);
}

// Instruction information whose one block says, for three addresses, that it cannot classify
// them: a word with bits no instruction word has (-1), a slot the kernel cannot resolve, and a
// slot that points outside the block's target list. The rest are plain instructions.
class UnclassifiableInfo : public DbuInstrInfo
{
public:
    // Every slot starts as a standalone plain word, and only the first three are overwritten. The
    // target list holds two zero entries per slot.
    UnclassifiableInfo() : slots_(kSize, DbuInstrWord::Standalone | 1), targets_(2 * kSize, 0)
    {
        slots_[0] = 0xFFFFFFFF;
        slots_[1] = DbuInstrWord::NoInformation;
        slots_[2] = 0x0FFFFFFF;
    }
    // Gives the same block from 0x5000 to 0x5400 whatever address is asked for, so every address
    // in the test falls inside it.
    void GetBlock(uint32_t, InstrClassCache& view) override
    {
        view.slots = slots_.data();
        view.targets = targets_.data();
        view.start = kStart;
        view.end = kStart + kSize;
    }
    // Any single-address lookup reports no information.
    uint32_t GetInfo(uint32_t, uint32_t) override { return DbuInstrWord::NoInformation; }
    // Nothing is cached here, so there is nothing to drop.
    void Clear() override {}

    static constexpr uint32_t kStart = 0x5000;
    static constexpr uint32_t kSize = 1024;

private:
    std::vector<uint32_t> slots_;
    std::vector<uint32_t> targets_;
};

TEST_F(CallSequenceDecoderState, AnAddressThatCannotBeClassifiedIsAPlainInstruction)
{
    UnclassifiableInfo info;
    DbuCallSequenceDecoder decoder(info);
    RawBatch records;
    // 0x5000 to 0x5002 land on the three unclassifiable slots; 0x5004 is an ordinary plain word.
    decoder.Decode(Sequence({{0x5000}, {0x5001}, {0x5002}, {0x5004}}), records);
    // No records and an unchanged depth show that none of the three was taken as a call, return or
    // handler.
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(decoder.Depth(), 0);
}

} // namespace
