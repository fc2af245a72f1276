// Hostile or broken SVD files: every case ends with a usable model and a clear warning.
#include "SvdTestSupport.h"
#include "devicedesc/DdfTextIds.h"
#include "devicedesc/SvdModelBuilder.h"

#include <gtest/gtest.h>

namespace
{

// Feeds broken or oversized SVD documents to the device description loader and checks that each
// load still completes and keeps what it can. Each case writes a document built with SvdDocument
// into a TempDir, loads it through GetDeviceDescription, and reads back the model, register texts
// or counts. Most cases capture the load's warnings with a WarningLog and compare them with lines
// that WarningLog::Expected composes from the same text id and arguments. Register builds a
// minimal register element, with optional extra content placed after its name.
std::string Register(const std::string& name, const std::string& extra = "")
{
    return "<register><name>" + name + "</name>" + extra + "</register>";
}

} // namespace

TEST(SvdBadInput, PeripheralDerivationLoopsAreCutWithAWarning)
{
    TempDir dir;
    WarningLog warnings;
    // A derives from B, B from A, and C from itself.
    const std::string file = dir.Write(
        "loop.svd", SvdDocument("<peripheral derivedFrom=\"B\"><name>A</name><registers>" + Register("RA") +
                                "</registers></peripheral>"
                                "<peripheral derivedFrom=\"A\"><name>B</name><registers>" +
                                Register("RB") +
                                "</registers></peripheral>"
                                "<peripheral derivedFrom=\"C\"><name>C</name><registers>" +
                                Register("RC") + "</registers></peripheral>"));
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    const SvdModel& model = GetDeviceDescription().Model();
    // A derived from B first: B's base (A) is then found in the chain, so B is cut.
    EXPECT_EQ(FindPeripheral(model, "A")->registers.size(), 2u);
    // A ends with its own RA plus RB copied from B, while B keeps only RB.
    EXPECT_EQ(FindPeripheral(model, "B")->registers.size(), 1u);
    // Deriving from oneself names no other element: no base, nothing copied.
    EXPECT_EQ(FindPeripheral(model, "C")->base, nullptr);
    EXPECT_EQ(FindPeripheral(model, "C")->registers.size(), 1u);
    // Only the A-B loop is reported; C deriving from itself adds no warning.
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(
        warnings.Contains(WarningLog::Expected(DdfText::kSvdDerivationLoop, file, "peripheral", "B")));
}

TEST(SvdBadInput, RegisterAndFieldDerivationLoopsAreCutWithAWarning)
{
    TempDir dir;
    WarningLog warnings;
    // F and G derive from each other, A2 and B form a register loop, and S and X each derive from
    // themselves.
    const std::string file = dir.Write(
        "loop.svd",
        SvdDocument(
            "<peripheral><name>P</name><registers>" +
            Register("A", "<fields><field derivedFrom=\"G\"><name>F</name></field>"
                          "<field derivedFrom=\"F\"><name>G</name></field></fields>") +
            "<register derivedFrom=\"B\"><name>A2</name></register>"
            "<register derivedFrom=\"A2\"><name>B</name></register>"
            "<register derivedFrom=\"S\"><name>S</name><fields><field derivedFrom=\"X\"><name>X</name>"
            "</field></fields></register>"
            "</registers></peripheral>"));
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    // One warning per loop; which member of each pair is named depends on the order the reader
    // visits them, so either name is accepted.
    EXPECT_EQ(warnings.Lines().size(), 2u);
    bool registerLoop = false;
    bool fieldLoop = false;
    for (const char* name : {"A2", "B"})
        registerLoop |=
            warnings.Contains(WarningLog::Expected(DdfText::kSvdDerivationLoop, file, "register", name));
    for (const char* name : {"F", "G"})
        fieldLoop |=
            warnings.Contains(WarningLog::Expected(DdfText::kSvdDerivationLoop, file, "field", name));
    EXPECT_TRUE(registerLoop);
    EXPECT_TRUE(fieldLoop);
    // All four registers A, A2, B and S stay in the model despite the loops.
    EXPECT_EQ(GetDeviceDescription().RegisterCount(false), 4u);
}

TEST(SvdBadInput, LongDerivationChainsNeedNoDeepRecursion)
{
    TempDir dir;
    // Only R0 sets a size, 16; each of the following registers derives from the one before it.
    std::string registers = Register("R0", "<size>16</size>");
    for (int i = 1; i < 60000; ++i)
        registers += "<register derivedFrom=\"R" + std::to_string(i - 1) + "\"><name>R" + std::to_string(i) +
                     "</name></register>";
    const SvdModel& model =
        LoadSvdText(dir, SvdDocument("<peripheral><name>P</name><size>32</size><registers>" + registers +
                                     "</registers></peripheral>"));
    // The last of the 60000 registers inherits 16 through the whole chain rather than the
    // peripheral's 32.
    EXPECT_EQ(FindPeripheral(model, "P")->registers.back()->size, 16u);
}

TEST(SvdBadInput, HugeArraysAreRefusedWithAWarningInsteadOfExhaustingMemory)
{
    struct Case
    {
        const char* element;
        const char* count;
    };
    // Each case pairs an element with the element count the warning must cite; a dimIndex range of
    // 0-4294967295 gives 4294967296 elements even though dim says 2.
    const Case cases[] = {
        {"<register><name>R%s</name><dim>2</dim><dimIndex>0-4294967295</dimIndex></register>", "4294967296"},
        {"<register><name>R%s</name><dim>4294967295</dim></register>", "4294967295"},
        {"<cluster><name>C%s</name><dim>100000</dim><register><name>X</name></register></cluster>", "100000"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        WarningLog warnings;
        const std::string file =
            dir.Write("huge.svd", SvdDocument(std::string("<peripheral><name>P</name><registers>") +
                                              c.element + Register("KEPT") + "</registers></peripheral>"));
        ASSERT_TRUE(GetDeviceDescription().Load(file));
        // The refused array leaves no register behind; KEPT after it is still read.
        EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{"KEPT"}) << c.element;
        ASSERT_EQ(warnings.Lines().size(), 1u) << c.element;
        // Takes the three characters after <name>, R%s or C%s, as the name the warning cites.
        const std::string name = std::string(c.element).substr(std::string(c.element).find("<name>") + 6, 3);
        EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kSvdArrayTooLarge, file, name,
                                                           static_cast<uint64_t>(std::stoull(c.count)),
                                                           SvdModelBuilder::kMaxArrayElements)))
            << c.element;
    }
}

TEST(SvdBadInput, ArraysOfArraysStopAtTheElementBudget)
{
    TempDir dir;
    WarningLog warnings;
    // P%s with dim 60000 holds R%s with dim 60000, which would expand to 60000 times 60000, 3.6
    // billion registers.
    const std::string file =
        dir.Write("nested.svd",
                  SvdDocument("<peripheral><name>P%s</name><dim>60000</dim><registers>"
                              "<register><name>R%s</name><dim>60000</dim></register></registers></peripheral>"
                              "<peripheral><name>LATE</name></peripheral>"));
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(
        DdfText::kSvdTooManyElements, file, static_cast<uint64_t>(SvdModelBuilder::kMaxElements))));
    // Reading stops once the budget is spent; what was read stays usable.
    EXPECT_EQ(FindPeripheral(GetDeviceDescription().Model(), "LATE"), nullptr);
    // Only one peripheral exists after the stop, so LATE, which follows the nested array, was
    // never read.
    EXPECT_EQ(GetDeviceDescription().Model().device->peripherals.size(), 1u);
}

TEST(SvdBadInput, LongTextsOnLargeArraysAreRefusedByTheirBytesWithAWarning)
{
    // A few kilobytes of text copied many thousand times: the element count is modest, the
    // bytes are not. The copies are refused before they are made.
    const std::string description(200000, 'd');
    // 300 comma-separated index texts, each 199 A's and one digit, 200 bytes apiece.
    std::string pieces;
    for (int index = 0; index < 300; ++index)
        pieces += (index ? "," : "") + std::string(199, 'A') + std::to_string(index % 10);
    std::string placeholders;
    // 5000 placeholders, each replaced by a 200-byte index text, would make every description
    // about 1 MB, and 300 copies about 300 MB.
    for (int index = 0; index < 5000; ++index)
        placeholders += "%s";
    struct Case
    {
        const char* what;
        std::string array; // a register array between KEPT and LATE
    };
    // Copied in full, the first case is 200 kB times 20000, about 4 GB, and the third is two
    // 5000-byte names times 20000 copies, about 200 MB.
    const Case cases[] = {
        {"a 200 kB description on 20000 registers",
         "<register><name>CH%s</name><dim>20000</dim><dimIncrement>4</dimIncrement><description>" +
             description + "</description></register>"},
        {"a short description that grows by long index texts",
         "<register><name>CH%s</name><dim>300</dim><dimIndex>" + pieces + "</dimIndex><description>" +
             placeholders + "</description></register>"},
        {"long register names in 20000 copies of a cluster",
         "<cluster><name>C%s</name><dim>20000</dim><dimIncrement>4</dimIncrement>"
         "<register><name>" +
             std::string(5000, 'R') + "</name></register><register><name>" + std::string(5000, 'S') +
             "</name></register></cluster>"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WarningLog warnings;
        const std::string file =
            dir.Write("long.svd", SvdDocument("<peripheral><name>P</name><registers>" + Register("KEPT") +
                                              c.array + Register("LATE") + "</registers></peripheral>"));
        // The load still succeeds; the size limit cuts the model short instead of failing it.
        ASSERT_TRUE(GetDeviceDescription().Load(file));
        // Neither the refused array nor LATE after it is read, so KEPT is the only register.
        EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{"KEPT"});
        ASSERT_EQ(warnings.Lines().size(), 1u);
        // The warning cites the limit in megabytes, kMaxModelBytes shifted right by 20.
        EXPECT_TRUE(warnings.Contains(WarningLog::Expected(
            DdfText::kSvdModelTooLarge, file, static_cast<uint64_t>(SvdModelBuilder::kMaxModelBytes >> 20))));
    }
}

TEST(SvdBadInput, SmallFileWithALongDescriptionOnAHugeArrayStaysSmall)
{
    // data/long_text_array.svd, also a seed of the SVD fuzzer: 20 kB of description on an
    // array of 20000 registers would be 400 MB of copies.
    WarningLog warnings;
    const std::string file = (DeviceDescDataDir() / "long_text_array.svd").string();
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    // As in the generated cases, only KEPT survives the load.
    EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{"KEPT"});
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(
        DdfText::kSvdModelTooLarge, file, static_cast<uint64_t>(SvdModelBuilder::kMaxModelBytes >> 20))));
}

TEST(SvdBadInput, MissingAddressUnitBitsIsReportedAndBytesAreAssumed)
{
    TempDir dir;
    WarningLog warnings;
    // The two empty strings passed to SvdDocument produce a document whose device has no address
    // unit bits, as the model's addressUnitBits of 0 shows.
    const std::string file =
        dir.Write("noaub.svd", SvdDocument("<peripheral><name>P</name><registers>" +
                                               Register("R", "<size>32</size>") + "</registers></peripheral>",
                                           "", ""));
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    EXPECT_EQ(GetDeviceDescription().Model().device->addressUnitBits, 0u);
    const auto texts = AllRegisterTexts(false);
    ASSERT_EQ(texts.size(), 1u);
    // A 32-bit register reports size 4, so with no unit given the size is counted in 8-bit bytes.
    EXPECT_EQ(texts[0].size, 4u);
    ASSERT_EQ(warnings.Lines().size(), 1u);
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(DdfText::kSvdNoAddressUnitBits, file)));
}

TEST(SvdBadInput, ClustersNestedBeyondTheLimitAreSkippedWithAWarning)
{
    TempDir dir;
    WarningLog warnings;
    std::string clusters;
    // Ten levels beyond the limit, so clusters past the limit exist to be refused.
    const unsigned depth = SvdModelBuilder::kMaxClusterDepth + 10;
    for (unsigned i = 0; i < depth; ++i)
        clusters += "<cluster><name>C" + std::to_string(i) + "</name>";
    clusters += Register("DEEP");
    for (unsigned i = 0; i < depth; ++i)
        clusters += "</cluster>";
    const std::string file =
        dir.Write("deep.svd", SvdDocument("<peripheral><name>P</name><registers>" + clusters +
                                          Register("TOP") + "</registers></peripheral>"));
    ASSERT_TRUE(GetDeviceDescription().Load(file));
    // DEEP lies inside the too-deep chain and is dropped with it; TOP after the chain is still
    // read.
    EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{"TOP"});
    ASSERT_EQ(warnings.Lines().size(), 1u);
    // Clusters are numbered from C0, so the one named after kMaxClusterDepth is the first level
    // past the limit and the one the warning names.
    EXPECT_TRUE(warnings.Contains(WarningLog::Expected(
        DdfText::kSvdClustersTooDeep, file, "C" + std::to_string(SvdModelBuilder::kMaxClusterDepth),
        SvdModelBuilder::kMaxClusterDepth)));
}

TEST(SvdBadInput, DeeplyNestedXmlIsReadWithoutExhaustingTheStack)
{
    TempDir dir;
    std::string nested;
    // 100000 nested unknown elements inside the registers element.
    for (int i = 0; i < 100000; ++i)
        nested += "<x>";
    for (int i = 0; i < 100000; ++i)
        nested += "</x>";
    EXPECT_TRUE(GetDeviceDescription().Load(dir.Write(
        "nested.svd",
        SvdDocument("<peripheral><name>P</name><registers>" + nested + "</registers></peripheral>"))));
    // None of the nested elements is a register, so the loaded model has no registers.
    EXPECT_EQ(GetDeviceDescription().RegisterCount(true), 0u);
}
