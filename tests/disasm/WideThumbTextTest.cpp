// Text pieces of 32-bit Thumb instructions and block-transfer addresses.
#include "FakeDisasmServices.h"

#include "disasm/TdTextTables.h"
#include "disasm/TdWideThumbText.h"
#include "runtime/ResString.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Runs one text builder into a 256-byte buffer and checks that the returned count equals the
// written string's length, so the count leaves out the terminator.
std::string Piece(const std::function<size_t(char*, size_t)>& build)
{
    char buffer[256];
    const size_t count = build(buffer, sizeof buffer);
    EXPECT_EQ(count, std::strlen(buffer));
    return buffer;
}

// Mnemonic fields are padded with spaces to 13 columns; a longer field gets no padding, as in the
// SMLALDXLONGS.W case, where operands follow directly.
std::string Padded(const std::string& field)
{
    return field + std::string(field.size() < 13 ? 13 - field.size() : 0, ' ');
}

} // namespace

TEST(WideThumbText, PiecesReadAsTheInstructionSetWritesThem)
{
    FakeDisasmServices services;
    // The note for unpredictable encodings is the loaded resource text after " ;", so the
    // expectations are built from the same string.
    const std::string unpredictable = " ;" + LoadStr(TdDisasmText::Unpredictable);
    struct Case
    {
        const char* what;
        std::function<size_t(char*, size_t)> build;
        std::string text;
    };
    const Case cases[] = {
        {"plain field", [](char* o, size_t s) { return WideMnemonicField(o, s, "B", true); }, Padded("B.W")},
        {"field with condition",
         [](char* o, size_t s) { return WideMnemonicFieldWithCondition(o, s, "B", true, 1, true); },
         Padded("BNE.W")},
        {"field without condition",
         [](char* o, size_t s) { return WideMnemonicFieldWithCondition(o, s, "B", true, 0xFFFF, false); },
         Padded("B")},
        {"signed halfword load",
         [](char* o, size_t s) { return WideLoadStoreField(o, s, "LDR", true, 1, true); }, Padded("LDRSH.W")},
        {"unknown size", [](char* o, size_t s) { return WideLoadStoreField(o, s, "LDR", false, 7, false); },
         Padded("LDR??")},
        {"long field runs into the operands",
         [](char* o, size_t s) { return WideFlagsField(o, s, "SMLALDXLONG", true, true); }, "SMLALDXLONGS.W"},
        {"immediate", [](char* o, size_t s) { return WideImmediate(o, s, 0x1F, true); }, "#0x1F"},
        {"unknown immediate", [](char* o, size_t s) { return WideImmediate(o, s, kUnknownImmediate, true); },
         "#0x????"},
        {"unknown not marked",
         [](char* o, size_t s) { return WideImmediate(o, s, kUnknownImmediate, false); }, "#0xFFFFFFF1"},
        {"number", [](char* o, size_t s) { return WideNumber(o, s, 0x8000); }, "0x8000"},
        {"LSL 0", [](char* o, size_t s) { return WideShift(o, s, TdShiftType::LSL, 0); }, ""},
        {"LSR 0", [](char* o, size_t s) { return WideShift(o, s, TdShiftType::LSR, 0); }, ",LSR #32"},
        {"ASR 3", [](char* o, size_t s) { return WideShift(o, s, TdShiftType::ASR, 3); }, ",ASR #3"},
        {"ROR 0", [](char* o, size_t s) { return WideShift(o, s, TdShiftType::ROR, 0); }, ",RRX"},
        {"other shift", [](char* o, size_t s) { return WideShift(o, s, 9, 1); }, ", SHIFT #????"},
        {"pre-indexed", [](char* o, size_t s) { return WidePreIndexed(o, s, 13, true, 8, true); },
         "[SP, #-0x8]!"},
        {"pre-indexed zero", [](char* o, size_t s) { return WidePreIndexed(o, s, 1, false, 0, false); },
         "[R1]"},
        {"post-indexed", [](char* o, size_t s) { return WidePostIndexed(o, s, 2, false, 4); }, "[R2], #0x4"},
        {"list", [](char* o, size_t s) { return WideRegisterList(o, s, 0x8011); }, "{R0,R4,PC}"},
        {"register offset",
         [](char* o, size_t s)
         { return WideLoadStoreRegister(o, s, "LDR", false, 2, true, 0, 1, 2, 2, false); },
         Padded("LDR.W") + "R0,[R1, R2,LSL #2]"},
        {"immediate offset pair",
         [](char* o, size_t s) {
             // This LDRD pair is expected to carry the unpredictable note after its operands.
             return WideLoadStoreImmediate(o, s, "LDRD", false, 2, false, 0, 1, 13, false, 8, true, false,
                                           true);
         },
         Padded("LDRD") + "R0, R1, [SP, #0x8]" + unpredictable},
        {"multiple",
         [](char* o, size_t s)
         { return WideLoadStoreMultiple(o, s, "LDMIA", true, 13, true, 0x8010, false); },
         Padded("LDMIA.W") + "SP!, {R4,PC}"},
        {"data processing",
         [](char* o, size_t s)
         { return WideDataProcessing(o, s, "ADD", true, true, 0, 1, 2, kNoRegister, false); },
         Padded("ADDS.W") + "R0, R1, R2"},
        {"bad register",
         [](char* o, size_t s)
         { return WideDataProcessing(o, s, "MOV", false, false, 20, 3, 16, kNoRegister, false); },
         Padded("MOV") + "??, R3"},
        {"data processing immediate",
         [](char* o, size_t s)
         { return WideDataProcessingImmediate(o, s, "SUB", false, true, 13, 13, kNoRegister, 16, false); },
         Padded("SUB.W") + "SP, SP, #0x10"},
        {"branch-like",
         [](char* o, size_t s) { return WideBranchLike(o, s, "CBZ", false, 0, false, 3, 0x1000, false); },
         Padded("CBZ") + "R3, 0x1000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Piece(c.build), c.text) << c.what;
}

TEST(WideThumbText, SmallLookupsAndTruncation)
{
    EXPECT_STREQ(WideInterruptEffect(true), "IE");
    EXPECT_STREQ(WideInterruptEffect(false), "ID");
    EXPECT_STREQ(WideSizeName(0), "B");
    EXPECT_STREQ(WideSizeName(2), "");
    EXPECT_STREQ(WideSizeName(-1), "??");
    EXPECT_STREQ(WideEmpty(), "");
    EXPECT_EQ(Piece([](char* o, size_t s) { return WideFill(o, s, 3); }), "   ");
    EXPECT_EQ(Piece([](char* o, size_t s) { return WideFill(o, s, -2); }), "");
    EXPECT_TRUE(WideRegisterPresent(15));
    EXPECT_FALSE(WideRegisterPresent(16));
    EXPECT_FALSE(WideRegisterPresent(kNoRegister));
    EXPECT_TRUE(WideAlways());
    // Five bytes leave room for four characters and the terminator, so 0x123456 is cut to "0x12"
    // and the count returned is 4.
    char small[5];
    EXPECT_EQ(WideNumber(small, sizeof small, 0x123456), 4u); // cut to the buffer, still terminated
    EXPECT_STREQ(small, "0x12");
}

// The third argument acts as the register count, so with base 0x1000 and 3 registers the transfer
// covers 12 bytes. Increment modes leave the base at 0x100C and start at 0x1000 (after) or 0x1004
// (before). Decrement modes leave it at 0x0FF4 and start at 0x0FF8 (after) or 0x0FF4 (before).
TEST(BlockTransfer, AddressesFollowThePAndUBits)
{
    struct Case
    {
        uint32_t word;
        uint32_t first;
        uint32_t after;
    };
    const Case cases[] = {
        {0xE8900000, 0x1000, 0x100C}, // IA
        {0xE9900000, 0x1004, 0x100C}, // IB
        {0xE8100000, 0x0FF8, 0x0FF4}, // DA
        {0xE9100000, 0x0FF4, 0x0FF4}, // DB
    };
    for (const Case& c : cases)
    {
        const TdBlockTransferAddresses addresses = BlockTransferAddresses(c.word, 0x1000, 3);
        EXPECT_EQ(addresses.first, c.first) << std::hex << c.word;
        EXPECT_EQ(addresses.baseAfter, c.after) << std::hex << c.word;
    }
}
