// Calls, returns and exception entries among sampled PCs: the instruction at each item's
// address, with its neighbouring items and the labels at the addresses, decides.
#include "../disasm/FakeDisasmServices.h"
#include "trace/swo/TdJTagTraceSWODataProvider.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace
{

// The provider with the kernel's labels replaced by a table.
class LabelledProvider : public TdJTagTraceSWODataProvider
{
public:
    // Several labels may share an address; for equal keys the multimap keeps insertion order, and
    // that is the order NextLabelAt hands them out.
    std::multimap<uint32_t, std::string> labels;

protected:
    std::string NextLabelAt(uint32_t address, bool restart) override
    {
        if (restart)
            cursor_ = labels.lower_bound(address);
        if (cursor_ == labels.end() || cursor_->first != address)
            return "";
        return (cursor_++)->second;
    }

private:
    // Only a restarting call sets this cursor, so each run of lookups must begin with restart
    // true.
    std::multimap<uint32_t, std::string>::const_iterator cursor_;
};

// One trace item. Thumb halfwords and an ARM word may both be poked at the same PC; the ARM word
// also marks that address as ARM code.
struct Sample
{
    uint32_t pc = 0;
    std::vector<uint16_t> thumb; // halfwords at the PC
    std::optional<uint32_t> arm; // an ARM word at the PC instead
    bool itm = false;            // a stimulus-port record rather than a PC sample
};

Sample T(uint32_t pc, std::vector<uint16_t> halfwords)
{
    return Sample{pc, std::move(halfwords), std::nullopt, false};
}
Sample A(uint32_t pc, uint32_t word)
{
    return Sample{pc, {}, word, false};
}
// The address is set, but only the instrumentation record type sets this item apart from a PC
// sample.
Sample Itm()
{
    return Sample{0x1000, {}, std::nullopt, true};
}

struct Case
{
    // The labels default to none, and classify defaults to -1, meaning the last sample.
    Case(const char* what, std::vector<Sample> samples, int32_t expected, int32_t classify = -1,
         std::multimap<uint32_t, std::string> labels = {})
        : what(what), samples(std::move(samples)), expected(expected), classify(classify),
          labels(std::move(labels))
    {
    }

    const char* what;
    std::vector<Sample> samples;
    int32_t expected;
    int32_t classify; // the item asked for; -1 the last
    std::multimap<uint32_t, std::string> labels;
};

// Builds fake code memory and one fragment whose records follow the samples in order, so item n is
// the n-th sample. It then asks the provider for that item's call kind.
int32_t Classify(const Case& c)
{
    FakeDisasmServices services;
    services.thumbStateBit = 1; // code of unknown mode is Thumb, as on a Cortex-M
    std::vector<SwoPacketRecord> records;
    for (const Sample& sample : c.samples)
    {
        SwoPacketRecord record;
        record.type = sample.itm ? kSwoInstrumentation : kSwoPcSample;
        record.value = sample.pc;
        records.push_back(record);
        services.PokeHalfwords(sample.pc, sample.thumb);
        if (sample.arm)
        {
            services.PokeWord(sample.pc, *sample.arm);
            // Without this class entry, the fake services treat the code as Thumb because the
            // Thumb state bit is set.
            services.classes[sample.pc] = TdCodeClass::Arm;
        }
    }
    LabelledProvider provider;
    // The labels are copied in before the fragment is added and any item is classified.
    provider.labels = c.labels;
    provider.SetEnabled(true);
    provider.AddFragment(std::make_unique<TdTraceSWODataProviderFragment>(false, records));
    // With -1 and three samples, this asks for item 2. An explicit index may point past the
    // samples, which the last Thumb case relies on.
    const int32_t item = c.classify >= 0 ? c.classify : static_cast<int32_t>(c.samples.size()) - 1;
    return provider.GetItemCallKind(item);
}

TEST(SwoCallKind, ThumbItemsClassifyByTheirInstructionAndNeighbours)
{
    const Case cases[] = {
        {"BX LR", {T(0x1000, {0x4770})}, kTraceReturn},
        {"MOV PC, LR", {T(0x1000, {0x46F7})}, kTraceReturn},
        {"POP {R4, PC}", {T(0x1000, {0xBD10})}, kTraceReturn},
        {"BX R3 after POP {R3}", {T(0x1000, {0xBC08}), T(0x1002, {0x4718})}, kTraceReturn},
        {"BX R3 after POP {R3} and ADD SP",
         {T(0x1000, {0xBC08}), T(0x1002, {0xB002}), T(0x1004, {0x4718})},
         kTraceReturn},
        {"BX R3 after POP {R2}", {T(0x1000, {0xBC04}), T(0x1002, {0x4718})}, kTraceOther},
        {"BX R3 first in the list", {T(0x1002, {0x4718})}, kTraceOther},
        {"BX R2 after MOV LR, R2", {T(0x1000, {0x4696}), T(0x1002, {0x4710})}, kTraceCall},
        {"BX R1 through a veneer label", {T(0x1000, {0x4708})}, kTraceCall, -1, {{0x1001, "??rT_helper"}}},
        {"BX R1 without a veneer label", {T(0x1000, {0x4708})}, kTraceOther, -1, {{0x1001, "helper"}}},
        {"BLX R3", {T(0x1000, {0x4798})}, kTraceCall},
        {"SVC 0", {T(0x1000, {0xDF00})}, kTraceCall},
        {"BL, nothing after it", {T(0x1000, {0xF000, 0xF800})}, kTraceCall},
        {"BL, an ordinary item after it", {T(0x1000, {0xF000, 0xF800}), T(0x2000, {0x2001})}, kTraceCall, 0},
        {"BL into a veneer",
         {T(0x1000, {0xF000, 0xF800}), T(0x2000, {0x4778})},
         kTraceOther,
         0,
         {{0x2001, "??rT_helper"}}},
        {"BLX immediate", {T(0x1000, {0xF000, 0xE800})}, kTraceCall},
        {"a 32-bit MOV.W", {T(0x1000, {0xF04F, 0x0001})}, kTraceOther},
        {"MOVS at the HardFault slot", {T(12, {0x2001})}, kTraceExceptionEntry},
        {"MOVS at an ordinary address", {T(0x20, {0x2001})}, kTraceOther},
        {"a stimulus-port record", {Itm()}, kTraceNotCode},
        {"past the end of the store", {T(0x1000, {0x4770})}, kTraceNotCode, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Classify(c), c.expected) << c.what;
}

TEST(SwoCallKind, ArmItemsClassifyByTheirInstructionAndNeighbours)
{
    // Address 4 is the reset entry of the vector table. Like BX R2 in Thumb, the ARM BX R2 counts
    // as a call only when the item before it is MOV LR, R2.
    const Case cases[] = {
        {"BX LR", {A(0x1000, 0xE12FFF1E)}, kTraceReturn},
        {"LDMFD SP!, {R4, PC}", {A(0x1000, 0xE8BD8010)}, kTraceReturn},
        {"LDR PC, [SP], #4", {A(0x1000, 0xE49DF004)}, kTraceReturn},
        {"SUBS PC, LR, #4", {A(0x1000, 0xE25EF004)}, kTraceReturn},
        {"BL", {A(0x1000, 0xEB000010)}, kTraceCall},
        {"BLX immediate", {A(0x1000, 0xFA000010)}, kTraceCall},
        {"BLX R3", {A(0x1000, 0xE12FFF33)}, kTraceCall},
        {"BX R2 after MOV LR, R2", {A(0x1000, 0xE1A0E002), A(0x1004, 0xE12FFF12)}, kTraceCall},
        {"BX R2 alone", {A(0x1004, 0xE12FFF12)}, kTraceOther},
        {"MOV R0, R1", {A(0x1000, 0xE1A00001)}, kTraceOther},
        {"MOV R0, R1 at the reset slot", {A(4, 0xE1A00001)}, kTraceExceptionEntry},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Classify(c), c.expected) << c.what;
}

TEST(SwoCallKind, UnreadableCodeIsNotCode)
{
    FakeDisasmServices services;
    services.thumbStateBit = 1;
    services.PokeHalfwords(0x1000, {0x4770});
    // With the bytes at 0x1000 marked as failing, the item reads as not code even though a BX LR
    // is poked there.
    services.failingBytes[{0, 0x1000}] = 5;
    SwoPacketRecord record;
    record.type = kSwoPcSample;
    record.value = 0x1000;
    LabelledProvider provider;
    provider.SetEnabled(true);
    provider.AddFragment(std::make_unique<TdTraceSWODataProviderFragment>(false, std::vector{record}));
    EXPECT_EQ(provider.GetItemCallKind(0), kTraceNotCode);
}

} // namespace
