// The unconditional, media, coprocessor and VFP families and the handler slots.
#include "../common/ZelOwnProcess.h"
#include "DecoderTestSupport.h"

#include "disasm/TdArmDisAsmClasses.h"
#include "runtime/DbuMessages.h"

namespace
{

int UnconditionalSubKind()
{
    return static_cast<TdArmUnconditionalInstr*>(
               static_cast<TdArmUnconditionalDisAsm*>(ArmUnconditionalInstrHandler()->GetDecoder()))
        ->SubKind();
}

int MediaSubKind()
{
    return static_cast<TdArmMediaDisAsm*>(ArmMediaInstrHandler()->GetDecoder())->SubKind();
}

} // namespace

TEST_F(DecoderTest, UnconditionalHandlerTakesItsWordsOnlyOnCoresThatHaveThem)
{
    struct Case
    {
        uint32_t word;
        uint32_t core;
        int subKind; // -1: declined
    };
    const Case cases[] = {
        {0xF5D1F000, TestCore::ArmV5TE, TdUnconditionalKind::PLD},
        {0xF5D1F000, TestCore::ArmV4T, -1},
        {0xF5D1F000, 0x0F, -1}, // architecture 5 without the E extension
        {0xF1080080, TestCore::ArmV6, TdUnconditionalKind::CPS},
        {0xF1010200, TestCore::ArmV6, TdUnconditionalKind::SETEND},
        {0xF1010200, TestCore::ArmV5TE, -1},
        {0xF8900A00, TestCore::ArmV6, TdUnconditionalKind::RFE},
        {0xF9CD0513, TestCore::ArmV6, TdUnconditionalKind::SRS},
        {0xFA000000, TestCore::CortexM, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        services.coreFlags = c.core;
        const TdDecodedInstruction decoded = Decode(false, c.word);
        if (c.subKind < 0)
        {
            EXPECT_EQ(decoded.handler, nullptr);
            EXPECT_NE(decoded.format, 0);
            continue;
        }
        EXPECT_EQ(decoded.handler, ArmUnconditionalInstrHandler());
        EXPECT_EQ(UnconditionalSubKind(), c.subKind);
        EXPECT_EQ(decoded.length, 4);
        EXPECT_EQ(decoded.kind, 0); // kind, format and condition are the handler's business
        EXPECT_EQ(decoded.format, 0);
    }
}

TEST_F(DecoderTest, MediaHandlerSubKinds)
{
    services.coreFlags = TestCore::ArmV6;
    struct Case
    {
        uint32_t word;
        int subKind;
    };
    const Case cases[] = {
        {0xE6120F10, 0},  // SADD16
        {0xE6220F10, 6},  // QADD16
        {0xE6320F90, 13}, // SHADD8
        {0xE6520F70, 21}, // USUB16
        {0xE6720F30, 26}, // UHADDSUBX
        {0xE6620F50, 35}, // UQSUBADDX
        {0xE6812011, TdMediaKind::PKHBT},
        {0xE6812051, TdMediaKind::PKHTB},
        {0xE6812FB3, TdMediaKind::SEL},
        {0xE6BF2F31, TdMediaKind::REV},
        {0xE6BF2FB1, TdMediaKind::REV16},
        {0xE6FF2FB1, TdMediaKind::REVSH},
        {0xE6FF2073, TdMediaKind::UXTH},
        {0xE6F12073, TdMediaKind::UXTAH},
        {0xE6AF2073, TdMediaKind::SXTB},
        {0xE6A12073, TdMediaKind::SXTAB},
        {0xE68F2073, TdMediaKind::SXTB16},
        {0xE6CF2073, TdMediaKind::UXTB16},
        {0xE6A12013, TdMediaKind::SSAT},
        {0xE6E12013, TdMediaKind::USAT},
        {0xE6A12F33, TdMediaKind::SSAT16},
        {0xE6E12F33, TdMediaKind::USAT16},
        {0xE700F211, TdMediaKind::SMUAD},
        {0xE7003211, TdMediaKind::SMLAD},
        {0xE700F251, TdMediaKind::SMUSD},
        {0xE7003251, TdMediaKind::SMLSD},
        {0xE7432211, TdMediaKind::SMLALD},
        {0xE7432251, TdMediaKind::SMLSLD},
        {0xE750F211, TdMediaKind::SMMUL},
        {0xE7503211, TdMediaKind::SMMLA},
        {0xE75032D1, TdMediaKind::SMMLS},
        {0xE780F211, TdMediaKind::USAD8},
        {0xE7803211, TdMediaKind::USADA8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        const TdDecodedInstruction decoded = Decode(false, c.word);
        EXPECT_EQ(decoded.handler, ArmMediaInstrHandler());
        EXPECT_EQ(MediaSubKind(), c.subKind);
        EXPECT_EQ(decoded.cond, 14);
    }
}

TEST_F(DecoderTest, MediaWordsOutsideTheRulesOrTheCoreFallBackToTheMainTable)
{
    services.coreFlags = TestCore::ArmV6;
    TdDecodedInstruction decoded = Decode(false, 0xE6900F30);
    EXPECT_EQ(decoded.handler, nullptr);
    EXPECT_EQ(decoded.kind, TdKind::LDR);
    EXPECT_EQ(decoded.format, 51);

    services.coreFlags = TestCore::ArmV5TE;
    decoded = Decode(false, 0xE6220F10);
    EXPECT_EQ(decoded.handler, nullptr);
    EXPECT_EQ(decoded.kind, TdKind::STR);
}

TEST_F(DecoderTest, CoprocessorClassSubKinds)
{
    struct Case
    {
        uint32_t word;
        uint32_t core;
        int subKind; // -1: undefined
    };
    const Case cases[] = {
        {0xEE010F10, TestCore::ArmV4T, TdCopKind::MCR},
        {0xFE010F10, TestCore::ArmV5TE, TdCopKind::MCR2},
        {0xFE010F10, TestCore::ArmV4T, TdCopKind::MCR},
        {0xEE110F10, TestCore::ArmV4T, TdCopKind::MRC},
        {0xEE000000, TestCore::ArmV4T, TdCopKind::CDP},
        {0xFE000000, TestCore::ArmV6, TdCopKind::CDP2},
        {0xEC410F10, TestCore::ArmV6, TdCopKind::MCRR},
        {0xEC510F10, TestCore::ArmV6, TdCopKind::MRRC},
        {0xFC410F10, TestCore::ArmV6, TdCopKind::MCRR2},
        {0xEC410F10, TestCore::ArmV5TE, TdCopKind::MCRR},
        {0xEC410F10, TestCore::ArmV4T, TdCopKind::STC},
        {0xEC510F10, TestCore::ArmV4T, TdCopKind::LDC},
        {0xED912A00, TestCore::ArmV4T, TdCopKind::LDC},
        {0xFD812A00, TestCore::ArmV5TE, TdCopKind::STC2},
        {0xE0000000, TestCore::ArmV6, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        services.coreFlags = c.core;
        TdDecodedInstruction record;
        record.raw = c.word;
        if (c.subKind < 0)
        {
            EXPECT_THROW(TdGenCopInstr instruction(record), UndefinedInstruction);
            EXPECT_FALSE(DisassembleCoprocessorInstruction(record));
            continue;
        }
        TdGenCopInstr instruction(record);
        EXPECT_EQ(instruction.SubKind(), c.subKind);
        EXPECT_TRUE(DisassembleCoprocessorInstruction(record));
    }
}

TEST_F(DecoderTest, VfpClassSubKinds)
{
    struct Case
    {
        uint32_t word;
        int subKind; // -1: undefined
    };
    using namespace TdVfpKind;
    const Case cases[] = {
        {0xEE000A00, FMAC},   {0xEE300A00, FADD},   {0xEE300B00, FADD},   {0xEE300A40, FSUB},
        {0xEE800A00, FDIV},   {0xEE200A40, FNMUL},  {0xEE000A10, FMSR},   {0xEE000B10, FMDLR},
        {0xEE100A10, FMRS},   {0xEE100B10, FMRDL},  {0xEE200B10, FMDHR},  {0xEE200A10, -1},
        {0xEE300B10, FMRDH},  {0xEE300A10, -1},     {0xEEE10A10, FMXR},   {0xEEF10A10, FMRX},
        {0xEEF1FA10, FMSTAT}, {0xEEB00A40, FCPY},   {0xEEB00AC0, FABS},   {0xEEB10A40, FNEG},
        {0xEEB10AC0, FSQRT},  {0xEEB40A40, FCMP},   {0xEEB40AC0, FCMPE},  {0xEEB50A40, FCMPZ},
        {0xEEB50AC0, FCMPEZ}, {0xEEB70AC0, FCVTDS}, {0xEEB70BC0, FCVTSD}, {0xEEB80A40, FUITO},
        {0xEEB80AC0, FSITO},  {0xEEBC0A40, FTOUI},  {0xEEBC0AC0, FTOUIZ}, {0xEEBD0A40, FTOSI},
        {0xEEBD0AC0, FTOSIZ}, {0xEEB20A40, -1},     {0xED900A00, FLD},    {0xED800A00, FST},
        {0xED200A02, FSTMDB}, {0xED300A02, FLDMDB}, {0xEC800A02, FSTMIA}, {0xEC900A02, FLDMIA},
        {0xEC400A10, FMSRR},  {0xEC500A10, FMRRS},  {0xEC400B10, FMDRR},  {0xEC500B10, FMRRD},
        {0xEC600A10, -1},     {0xEE000900, -1},     {0xEF000A00, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        TdDecodedInstruction record;
        record.raw = c.word;
        if (c.subKind < 0)
        {
            EXPECT_THROW(TdVfpInstr instruction(record), UndefinedInstruction);
            EXPECT_FALSE(DisassembleVfpInstruction(record));
            continue;
        }
        TdVfpInstr instruction(record);
        EXPECT_EQ(instruction.SubKind(), c.subKind);
        EXPECT_TRUE(DisassembleVfpInstruction(record));
        EXPECT_EQ(record.text.rfind(VfpKindText(c.subKind), 0), 0u) << record.text;
    }
}

TEST(GroupHandlerSlots, InstallingASlotTwiceIsAnInternalError)
{
    // The slots are filled once per process, and this case fills them with its own handlers.
    ZEL_IN_OWN_PROCESS();
    FakeDisasmServices services;
    TdArmUnconditionalDisassembleHandler first;
    TdArmUnconditionalDisassembleHandler second;
    InstallArmUnconditionalInstrHandler(&first);
    EXPECT_THROW(InstallArmUnconditionalInstrHandler(&second), DbuErrorException);
    EXPECT_EQ(ArmUnconditionalInstrHandler(), &first);

    TdArmMediaDisassembleHandler media;
    EXPECT_THROW(InstallArmMediaInstrHandler(nullptr), DbuErrorException);
    InstallArmMediaInstrHandler(&media);
    EXPECT_THROW(InstallArmMediaInstrHandler(&media), DbuErrorException);

    ASSERT_EQ(services.internalErrors.size(), 3u);
    EXPECT_EQ(services.internalErrors[0].line, 333);
    EXPECT_EQ(services.internalErrors[0].function, "InstallArmUnconditionalInstrHandler");
    EXPECT_EQ(services.internalErrors[0].diagnostic, "handler already present");
    EXPECT_EQ(services.internalErrors[1].line, 350);
    EXPECT_EQ(services.internalErrors[1].diagnostic, "invalid handler");
    EXPECT_EQ(services.internalErrors[2].line, 346);
}

TEST(GroupHandlerSlots, CoprocessorHandlersAreDeletedOnceEvenWhenSharedBySlots)
{
    FakeDisasmServices services;
    static int destroyed = 0;
    struct Counted : TdDisassembleHandler
    {
        ~Counted() override { ++destroyed; }
    };
    auto* own = new Counted;
    auto* shared = new Counted;
    InstallCoprocessorHandler(10, own);
    EXPECT_THROW(InstallCoprocessorHandler(10, shared), DbuErrorException);
    EXPECT_EQ(services.internalErrors.back().line, 376);
    EXPECT_THROW(InstallCoprocessorHandler(16, shared), DbuErrorException);
    InstallDefaultCoprocessorHandler(shared);
    EXPECT_EQ(CoprocessorHandler(10), own);
    EXPECT_EQ(CoprocessorHandler(3), shared);

    // The decoder names the coprocessor's handler for formats 54 and 57.
    EXPECT_EQ(Decode(false, 0xED912A00).handler, own);
    EXPECT_EQ(Decode(false, 0xEE010F10).handler, shared);

    DeleteCoprocessorHandlers();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(CoprocessorHandler(3), nullptr);
}

TEST(GroupHandlerSlots, BaseHandlerOperationsRaiseTheDriverError)
{
    FakeDisasmServices services;
    TdInstrGroupHandler handler;
    TdDecodedInstruction record;
    record.raw = 0xEE000000;
    EXPECT_FALSE(handler.Decode(record));
    EXPECT_THROW(handler.Disassemble(record), DbuErrorException);
    EXPECT_THROW(handler.Operate(record), DbuErrorException);
    EXPECT_THROW(ReportCoprocessorError(0x0A00), DbuErrorException);
    TdDisassembleHandler disassembleHandler;
    EXPECT_FALSE(disassembleHandler.Disassemble(record));
}
