/*
 * Checks how the flat register list is named and filled. It covers when names get a peripheral
 * prefix, how clashes inside one peripheral are renamed, and how cluster paths, alternate groups,
 * prefixes and suffixes enter names. It also covers conversion of sizes to address units and field
 * entries following registers. RegisterElement and Peripheral build fragments that SvdDocument
 * wraps. AllRegisterTexts, RegisterTextNames and RegisterText read the list back, and their flag
 * chooses whether field entries follow the registers.
 */
#include "SvdTestSupport.h"

#include <gtest/gtest.h>

namespace
{

std::string RegisterElement(const std::string& name, const std::string& extra = "")
{
    // extra is placed after the name, inside the register element.
    return "<register><name>" + name + "</name>" + extra + "</register>";
}

std::string Peripheral(const std::string& name, const std::string& registers, const std::string& extra = "")
{
    // extra goes before the registers element, so it carries peripheral-level elements such as
    // baseAddress, dim or prependToName.
    return "<peripheral><name>" + name + "</name>" + extra + "<registers>" + registers +
           "</registers></peripheral>";
}

} // namespace

TEST(SvdRegisterText, SharedRegisterNamesQualifyEveryPeripheralHoldingThem)
{
    TempDir dir;
    // DR appears in both UART peripherals, so every register in them is qualified, while GPIO's
    // unique IDR stays bare.
    LoadSvdText(dir, SvdDocument(Peripheral("UART0", RegisterElement("DR") + RegisterElement("BRR")) +
                                 Peripheral("UART1", RegisterElement("DR")) +
                                 Peripheral("GPIO", RegisterElement("IDR"))));
    const auto texts = AllRegisterTexts(false);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].name, "UART0_DR");
    EXPECT_EQ(texts[0].displayName, "DR");
    EXPECT_EQ(texts[0].group, "UART0");
    EXPECT_EQ(texts[1].name, "UART0_BRR"); // the peripheral is qualified, not just the register
    EXPECT_EQ(texts[2].name, "UART1_DR");
    EXPECT_EQ(texts[3].name, "IDR");
}

TEST(SvdRegisterText, UniqueControlRegisterIsQualifiedOnCoresThatHaveOne)
{
    struct Case
    {
        const char* cpu;
        const char* name;
    };
    // CONTROL is expected to be qualified with its peripheral name only for the CM4, CM0PLUS and
    // CM7 cores. Another core, a cpu without a name, or no cpu at all leaves it bare.
    const Case cases[] = {
        {"<cpu><name>CM4</name></cpu>", "SYS_CONTROL"},
        {"<cpu><name>CM0PLUS</name></cpu>", "SYS_CONTROL"},
        {"<cpu><name>CM7</name></cpu>", "SYS_CONTROL"},
        {"<cpu><name>CA9</name></cpu>", "CONTROL"},
        {"<cpu><revision>r0p0</revision></cpu>", "CONTROL"},
        {"", "CONTROL"},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        LoadSvdText(dir, SvdDocument(Peripheral("SYS", RegisterElement("CONTROL")), c.cpu));
        EXPECT_EQ(RegisterTextNames(false), std::vector<std::string>{c.name}) << c.cpu;
    }
}

TEST(SvdRegisterText, ClashingRegistersInOnePeripheralGetConflictNames)
{
    TempDir dir;
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument(Peripheral("P", RegisterElement("CTRL") +
                                             RegisterElement("CTRL", "<displayName>Ctl</displayName>") +
                                             RegisterElement("CTRL") + RegisterElement("CTRL_conflict1"))));
    const auto registers = RegistersOf(*FindPeripheral(model, "P"));
    // A renamed register keeps its displayName, or gets the original name when it had none.
    EXPECT_EQ(registers[1]->name, "CTRL_conflict1");
    EXPECT_EQ(registers[1]->displayName, "Ctl");
    EXPECT_EQ(registers[2]->name, "CTRL_conflict2");
    EXPECT_EQ(registers[2]->displayName, "CTRL");
    // A literal CTRL_conflict1 now clashes with the renamed one and is renamed in its turn.
    EXPECT_EQ(registers[3]->name, "CTRL_conflict1_conflict3");
    // Names that shared a full name within the peripheral still qualify it.
    EXPECT_EQ(RegisterTextNames(false),
              (std::vector<std::string>{"P_CTRL", "P_CTRL_conflict1", "P_CTRL_conflict2",
                                        "P_CTRL_conflict1_conflict3"}));
}

TEST(SvdRegisterText, ConflictNamesCarryPrefixAndSuffixOnce)
{
    TempDir dir;
    // Because the two registers clash, both are qualified with P_. The prefix and suffix are
    // applied once, the conflict suffix comes after the suffix, and the display name drops both
    // the peripheral and the conflict suffix.
    LoadSvdText(
        dir, SvdDocument(Peripheral("P", RegisterElement("CTRL") + RegisterElement("CTRL"),
                                    "<prependToName>PRE_</prependToName><appendToName>_SUF</appendToName>")));
    const auto texts = AllRegisterTexts(false);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].name, "P_PRE_CTRL_SUF");
    EXPECT_EQ(texts[1].name, "P_PRE_CTRL_SUF_conflict1");
    EXPECT_EQ(texts[1].displayName, "PRE_CTRL_SUF");
}

TEST(SvdRegisterText, ClusterRegistersAreNamedAndAddressedThroughTheirClusters)
{
    TempDir dir;
    // The address adds the base, the cluster offset and the register offset: 0x400 + 0x20 + 8 =
    // 0x428. DR also exists in DMB, so both are qualified.
    LoadSvdText(
        dir, SvdDocument(
                 Peripheral("DMA",
                            "<cluster><name>CH</name><addressOffset>0x20</addressOffset>" +
                                RegisterElement("DR", "<addressOffset>8</addressOffset><fields><field>"
                                                      "<name>EN</name><bitOffset>0</bitOffset><bitWidth>1"
                                                      "</bitWidth><description>Enable</description></field>"
                                                      "</fields>") +
                                "</cluster>",
                            "<baseAddress>0x400</baseAddress>") +
                 Peripheral("DMB", RegisterElement("DR"))));
    const auto texts = AllRegisterTexts(true);
    ASSERT_EQ(texts.size(), 3u);
    // The cluster name enters both the full name and the display name, and field entries follow
    // all registers at their register's address.
    EXPECT_EQ(texts[0].name, "DMA_CH_DR");
    EXPECT_EQ(texts[0].displayName, "CH_DR");
    EXPECT_EQ(texts[0].address, 0x428u);
    EXPECT_EQ(texts[0].group, "DMA");
    EXPECT_EQ(texts[1].name, "DMB_DR");
    EXPECT_EQ(texts[2].name, "DMA_CH_DR.EN");
    EXPECT_EQ(texts[2].displayName, "EN");
    EXPECT_EQ(texts[2].description, "Enable");
    EXPECT_EQ(texts[2].address, 0x428u);
    EXPECT_TRUE(texts[2].maskValid);
    EXPECT_EQ(texts[2].mask, 1u);
    // No reset value was given anywhere, so the field text marks it invalid.
    EXPECT_FALSE(texts[2].resetValueValid);
}

TEST(SvdRegisterText, AlternateGroupIsAppendedToRegisterAndFieldNames)
{
    TempDir dir;
    LoadSvdText(dir,
                SvdDocument(Peripheral(
                    "TIM", RegisterElement("CCMR", "<alternateGroup>Input</alternateGroup>"
                                                   "<fields><field><name>CC1S</name></field></fields>"))));
    // The alternate group is appended with an underscore to the register name and display name,
    // and the field name inherits it. The field has no position, so its mask is invalid.
    const auto texts = AllRegisterTexts(true);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].name, "CCMR_Input");
    EXPECT_EQ(texts[0].displayName, "CCMR_Input");
    EXPECT_EQ(texts[1].name, "CCMR_Input.CC1S");
    EXPECT_FALSE(texts[1].maskValid);
}

TEST(SvdRegisterText, SizeIsCountedInAddressUnits)
{
    struct Case
    {
        const char* addressUnitBits;
        const char* size;
        uint32_t units;
    };
    // 32 bits in 8-bit units is 4. 64-bit units round up to 1 and 16-bit units give 2. Size 0
    // still counts as 1 unit, and 0 address-unit bits is read as 8, giving 4.
    const Case cases[] = {{"8", "32", 4}, {"64", "32", 1}, {"16", "32", 2}, {"8", "0", 1}, {"0", "32", 4}};
    TempDir dir;
    WarningLog warnings;
    for (const Case& c : cases)
    {
        LoadSvdText(dir, SvdDocument(Peripheral("P", RegisterElement("R", std::string("<size>") + c.size +
                                                                              "</size>")),
                                     "", c.addressUnitBits));
        const auto texts = AllRegisterTexts(false);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].size, c.units) << c.addressUnitBits << " " << c.size;
    }
}

TEST(SvdRegisterText, RegisterTextCopiesResetValueAccessAndDataType)
{
    TempDir dir;
    LoadSvdText(dir,
                SvdDocument(Peripheral("P",
                                       RegisterElement("R", "<resetValue>0x12</resetValue><access>write-only"
                                                            "</access><dataType>uint8_t</dataType>"
                                                            "<description>Reg</description>"
                                                            "<addressOffset>0x10</addressOffset>"),
                                       "<baseAddress>0x1000</baseAddress>")));
    SvdRegisterText text;
    // maskValid is preset to true to show that a register text clears it.
    text.maskValid = true;
    ASSERT_TRUE(GetDeviceDescription().RegisterText(0, text, false));
    // The address is the base 0x1000 plus the offset 0x10.
    EXPECT_EQ(text.address, 0x1010u);
    EXPECT_EQ(text.description, "Reg");
    EXPECT_TRUE(text.resetValueValid);
    EXPECT_EQ(text.resetValue, 0x12u);
    EXPECT_TRUE(text.accessValid);
    EXPECT_EQ(text.access, 2u);
    EXPECT_TRUE(text.dataTypeValid);
    EXPECT_EQ(text.dataType, "uint8_t");
    EXPECT_FALSE(text.maskValid);
}

TEST(SvdRegisterText, FieldTextKeepsNothingFromTheRecordsPreviousUse)
{
    TempDir dir;
    LoadSvdText(dir, SvdDocument(Peripheral(
                         "P", RegisterElement("R", "<access>read-only</access><dataType>uint8_t</dataType>"
                                                   "<fields><field><name>F</name><bitOffset>1</bitOffset>"
                                                   "<bitWidth>2</bitWidth></field></fields>"))));
    const SvdDevice& device = GetDeviceDescription();
    SvdRegisterText text;
    ASSERT_TRUE(device.RegisterText(0, text, true));
    ASSERT_TRUE(text.accessValid);
    // The same record is reused, so the field text must reset the register's access and dataType.
    // The mask for offset 1 and width 2 is binary 110 = 6.
    ASSERT_TRUE(device.RegisterText(1, text, true));
    EXPECT_EQ(text.name, "R.F");
    EXPECT_FALSE(text.accessValid);
    EXPECT_EQ(text.access, 0u);
    EXPECT_FALSE(text.dataTypeValid);
    EXPECT_EQ(text.dataType, "");
    EXPECT_EQ(text.mask, 6u);
}

TEST(SvdRegisterText, ArrayTemplatesNeverAppearButTheirCopiesDo)
{
    TempDir dir;
    // The peripheral array, register array and cluster array each make two copies. The expected
    // order puts each peripheral's cluster registers before its own registers, and every field
    // after all registers. The copies share names across P0 and P1, so all are qualified.
    LoadSvdText(dir, SvdDocument(Peripheral(
                         "P%s",
                         RegisterElement("R%s", "<dim>2</dim><dimIncrement>4</dimIncrement>"
                                                "<fields><field><name>F</name></field></fields>") +
                             "<cluster><name>C%s</name><dim>2</dim><dimIncrement>0x10</dimIncrement>" +
                             RegisterElement("X") + "</cluster>",
                         "<dim>2</dim><dimIncrement>0x100</dimIncrement>")));
    const auto names = RegisterTextNames(true);
    for (const std::string& name : names)
        EXPECT_EQ(name.find("%s"), std::string::npos) << name;
    EXPECT_EQ(names,
              (std::vector<std::string>{"P0_C0_X", "P0_C1_X", "P0_R0", "P0_R1", "P1_C0_X", "P1_C1_X", "P1_R0",
                                        "P1_R1", "P0_R0.F", "P0_R1.F", "P1_R0.F", "P1_R1.F"}));
}

TEST(SvdRegisterText, IndexAtTheCountIsRefused)
{
    TempDir dir;
    LoadSvdText(dir, SvdDocument(Peripheral(
                         "P", RegisterElement("R", "<fields><field><name>F</name></field></fields>"))));
    const SvdDevice& device = GetDeviceDescription();
    SvdRegisterText text;
    // The count with fields adds R.F. An index equal to the count is refused in either mode.
    EXPECT_EQ(device.RegisterCount(false), 1u);
    EXPECT_EQ(device.RegisterCount(true), 2u);
    EXPECT_FALSE(device.RegisterText(1, text, false));
    EXPECT_TRUE(device.RegisterText(1, text, true));
    EXPECT_FALSE(device.RegisterText(2, text, true));
}
