/*
 * Loads small SVD documents and checks the model the reader builds: file-name classification, load
 * results, inherited properties, name clean-up, field masks, array expansion of peripherals,
 * registers and clusters, derivation and interrupt texts. Most tests wrap an XML fragment with
 * SvdDocument and load it from a TempDir through LoadSvdText. They then inspect the returned
 * SvdModel with FindPeripheral and RegistersOf. GetDeviceDescription returns the device that
 * LoadSvdText loads into, so each load replaces the model left by the one before and no test
 * resets it.
 */
#include "SvdTestSupport.h"

#include <gtest/gtest.h>

TEST(SvdReader, FileNamesOtherThanDescriptionFilesAreSvdFiles)
{
    struct Case
    {
        const char* name;
        bool svd;
    };
    // Only names ending in a .ddf or .sfr extension, in any letter case and under any directory,
    // are refused. So are the empty name and a bare ".sfr". No extension, or "sfr" without a dot,
    // counts as an SVD file.
    const Case cases[] = {{"dev.DDF", false}, {"io.Sfr", false}, {"", false},
                          {"dev.svd", true},  {"dev.xml", true}, {"dev", true},
                          {".sfr", false},    {"sfr", true},     {"/x/y/io.sfr", false}};
    for (const Case& c : cases)
        EXPECT_EQ(SvdIsSvdFileName(c.name), c.svd) << c.name;
}

TEST(SvdReader, LoadAnswersWhetherTheFileWasXml)
{
    TempDir dir;
    SvdDevice& device = GetDeviceDescription();
    // Load reports whether the file parsed as XML. A missing, malformed or empty file fails.
    // Well-formed XML succeeds even without a device element and then holds no interrupts, and an
    // upper-case DEVICE root is still read.
    EXPECT_FALSE(device.Load((dir.Path() / "missing.svd").string()));
    EXPECT_FALSE(device.Load(dir.Write("broken.svd", "<device><name>X</device>")));
    EXPECT_FALSE(device.Load(dir.Write("empty.svd", "")));
    EXPECT_TRUE(device.Load(dir.Write("other.svd", "<notadevice><peripherals/></notadevice>")));
    EXPECT_EQ(device.InterruptCount(), 0u);
    EXPECT_TRUE(device.Load(dir.Write("upper.svd", "<DEVICE><name>UP</name></DEVICE>")));
    EXPECT_EQ(device.Model().device->name, "UP");
}

TEST(SvdReader, EachLoadReplacesTheModelAndKeepsTheName)
{
    TempDir dir;
    SvdDevice& device = GetDeviceDescription();
    // The name is set before loading; the later failed Load still clears interrupts, registers and
    // the peripheral index, yet the name survives.
    device.SetName("Memory");
    LoadSvdText(
        dir, SvdDocument("<peripheral><name>A</name><interrupt><name>A_IRQ</name><value>1</value></interrupt>"
                         "<registers><register><name>R</name></register></registers></peripheral>"));
    EXPECT_EQ(device.InterruptCount(), 1u);
    EXPECT_EQ(device.RegisterCount(false), 1u);
    device.Load((dir.Path() / "missing.svd").string());
    EXPECT_EQ(device.InterruptCount(), 0u);
    EXPECT_EQ(device.RegisterCount(true), 0u);
    EXPECT_TRUE(device.Model().peripheralIndex.empty());
    EXPECT_TRUE(device.HasName());
}

TEST(SvdReader, DeviceAndPeripheralPropertiesAreRead)
{
    TempDir dir;
    // A derives from B, which appears later in the document, so derivation is resolved over the
    // whole document. A keeps its own size 16 and takes resetValue 7 and appendToName from B. B
    // has no size element and takes 32 from the device.
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument("<peripheral derivedFrom=\"B\"><name>A</name><prependToName>P_</prependToName>"
                         "<baseAddress>0x40000000</baseAddress><size>16</size></peripheral>"
                         "<peripheral><name>B</name><appendToName>_S</appendToName><resetValue>7</resetValue>"
                         "</peripheral>",
                         "<cpu><name>CM4</name></cpu><size>32</size><resetValue>0xFF</resetValue>"));
    const SvdDeviceInfo& device = *model.device;
    // The name TEST and 8 address-unit bits come from the wrapper that SvdDocument supplies, not
    // from the fragment.
    EXPECT_EQ(device.name, "TEST");
    EXPECT_EQ(device.addressUnitBits, 8u);
    EXPECT_TRUE(device.hasSize);
    EXPECT_EQ(device.size, 32u);
    EXPECT_EQ(device.resetValue, 0xFFu);
    EXPECT_TRUE(device.hasCpuName);
    EXPECT_EQ(device.cpuName, "CM4");
    const SvdPeripheral& a = *FindPeripheral(model, "A");
    EXPECT_EQ(a.derivedFrom, "B");
    EXPECT_EQ(a.base, FindPeripheral(model, "B"));
    EXPECT_EQ(a.baseAddress, 0x40000000u);
    EXPECT_EQ(a.size, 16u);
    EXPECT_EQ(a.resetValue, 7u);
    EXPECT_EQ(a.prependToName, "P_");
    EXPECT_EQ(a.appendToName, "_S");
    // A's own flags together with those taken from B are expected to set every flag in
    // kAllProperties.
    EXPECT_EQ(a.properties, uint32_t{SvdPeripheral::kAllProperties});
    const SvdPeripheral& b = *FindPeripheral(model, "B");
    EXPECT_EQ(b.size, 32u);
    // B carries kHasSize even though its size came from the device, so the flag also marks
    // inherited sizes.
    EXPECT_EQ(b.properties, uint32_t{SvdPeripheral::kHasSize | SvdPeripheral::kHasResetValue |
                                     SvdPeripheral::kHasAppendToName});
}

TEST(SvdReader, RegisterNamesLoseOneTrailingDotAndReservedFieldsAreDropped)
{
    TempDir dir;
    // One trailing dot is removed from names, so "Control.." keeps one dot. Fields named reserved
    // in any letter case are dropped, but "RESERVED1" is kept.
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument(
                 "<peripheral><name>P</name><registers><register><name>CTRL.</name>"
                 "<displayName>Control..</displayName><access>read-only</access><dataType>uint32_t</dataType>"
                 "<alternateGroup>ALT</alternateGroup><fields>"
                 "<field><name>reserved</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>"
                 "<field><name>Reserved</name></field><field><name>RESERVED</name></field>"
                 "<field><name>RESERVED1</name></field><field><name>EN</name></field>"
                 "</fields></register>"
                 "<register><name>W</name><access>write-only</access></register>"
                 "<register><name>X</name><access>read-writeOnce</access></register>"
                 "</registers></peripheral>"));
    const auto registers = RegistersOf(*FindPeripheral(model, "P"));
    ASSERT_EQ(registers.size(), 3u);
    const SvdRegister& ctrl = *registers[0];
    EXPECT_EQ(ctrl.name, "CTRL");
    EXPECT_EQ(ctrl.displayName, "Control.");
    EXPECT_TRUE(ctrl.hasAccess);
    // The expected codes: read-only is 1, write-only is 2 and read-writeOnce is 0.
    EXPECT_EQ(ctrl.access, 1u);
    EXPECT_EQ(ctrl.dataType, "uint32_t");
    EXPECT_EQ(ctrl.alternateGroup, "ALT");
    ASSERT_EQ(ctrl.fields.size(), 2u);
    EXPECT_EQ(ctrl.fields[0]->name, "RESERVED1");
    EXPECT_EQ(ctrl.fields[1]->name, "EN");
    EXPECT_EQ(registers[1]->access, 2u);
    EXPECT_TRUE(registers[2]->hasAccess);
    // Here hasAccess is true while access is 0, so a zero value alone does not mean no access was
    // given.
    EXPECT_EQ(registers[2]->access, 0u);
}

TEST(SvdReader, FieldMasksComeFromOffsetAndWidthLsbAndMsbOrBitRange)
{
    TempDir dir;
    // Field masks by case: A is offset 4 width 3, giving 0x70. B has lsb 8 alone, so width 1 gives
    // 0x100. C has lsb 8 and msb 11, giving 0xF00, and D's [15:8] gives 0xFF00. E has no position
    // and is invalid with mask 0xFFFFFFFF. F (offset 40, width 0) and G (reversed range) stay
    // valid with mask 0.
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument("<peripheral><name>P</name><registers><register><name>R</name><fields>"
                         "<field><name>A</name><bitOffset>4</bitOffset><bitWidth>3</bitWidth></field>"
                         "<field><name>B</name><lsb>8</lsb></field>"
                         "<field><name>C</name><lsb>8</lsb><msb>11</msb></field>"
                         "<field><name>D</name><bitRange>[15:8]</bitRange></field>"
                         "<field><name>E</name></field>"
                         "<field><name>F</name><bitOffset>40</bitOffset><bitWidth>0</bitWidth></field>"
                         "<field><name>G</name><bitRange>[3:9]</bitRange></field>"
                         "</fields></register></registers></peripheral>"));
    const auto& fields = FindPeripheral(model, "P")->registers[0]->fields;
    struct Expect
    {
        bool valid;
        uint32_t mask;
    };
    const Expect expected[] = {{true, 0x70},        {true, 0x100}, {true, 0xF00}, {true, 0xFF00},
                               {false, 0xFFFFFFFF}, {true, 0},     {true, 0}};
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i)
    {
        EXPECT_EQ(fields[i]->maskValid, expected[i].valid) << fields[i]->name;
        EXPECT_EQ(fields[i]->mask, expected[i].mask) << fields[i]->name;
    }
}

TEST(SvdReader, RegisterArraysExpandByDimOrDimIndex)
{
    using Names = std::vector<std::string>;
    using Offsets = std::vector<uint32_t>;
    struct Case
    {
        const char* dimIndex;
        Names names;
        Offsets offsets;
    };
    // The template stays first with its "%s" name and original offset 0x10, and copy i sits at
    // 0x10 + 4*i. A list of two names makes two copies despite dim 4. A descending range makes
    // none, leaving only the template.
    const Case cases[] = {
        {"", {"R%s", "R0", "R1", "R2", "R3"}, {0x10, 0x10, 0x14, 0x18, 0x1C}},
        {"<dimIndex>A,B</dimIndex>", {"R%s", "RA", "RB"}, {0x10, 0x10, 0x14}},
        {"<dimIndex>3-5</dimIndex>", {"R%s", "R3", "R4", "R5"}, {0x10, 0x10, 0x14, 0x18}},
        {"<dimIndex>5-3</dimIndex>", {"R%s"}, {0x10}},
    };
    TempDir dir;
    for (const Case& c : cases)
    {
        const SvdModel& model = LoadSvdText(
            dir,
            SvdDocument(
                std::string("<peripheral><name>P</name><registers><register><name>R%s</name>"
                            "<displayName>R%s</displayName><description>Reg %s</description>"
                            "<dim>4</dim><dimIncrement>4</dimIncrement><addressOffset>0x10</addressOffset>") +
                c.dimIndex + "</register></registers></peripheral>"));
        Names names;
        Offsets offsets;
        for (const SvdRegister* reg : RegistersOf(*FindPeripheral(model, "P")))
        {
            names.push_back(reg->name);
            offsets.push_back(reg->addressOffset);
        }
        EXPECT_EQ(names, c.names) << c.dimIndex;
        EXPECT_EQ(offsets, c.offsets) << c.dimIndex;
        const auto registers = RegistersOf(*FindPeripheral(model, "P"));
        // Copies also get the index in displayName and description, for example "Reg %s" becomes
        // "Reg 2" for R2; substr(1) strips the leading R.
        EXPECT_TRUE(registers[0]->arrayTemplate);
        for (size_t i = 1; i < registers.size(); ++i)
        {
            EXPECT_FALSE(registers[i]->arrayTemplate);
            EXPECT_EQ(registers[i]->displayName, registers[i]->name);
            EXPECT_EQ(registers[i]->description, "Reg " + registers[i]->name.substr(1));
        }
    }
}

TEST(SvdReader, PeripheralArraysExpandTheirInterruptsIntoTheInterruptList)
{
    TempDir dir;
    // TIM%s with dim 2 and increment 0x400 yields TIM0 at 0x40000000 and TIM1 at 0x40000400. Each
    // copy's interrupt vector rises by its index, so 10 becomes 11 for TIM1. The template stays in
    // the peripheral list, making four entries with WDG.
    const SvdModel& model = LoadSvdText(
        dir,
        SvdDocument("<peripheral><name>TIM%s</name><dim>2</dim><dimIncrement>0x400</dimIncrement>"
                    "<baseAddress>0x40000000</baseAddress>"
                    "<interrupt><name>TIM%s_IRQ</name><value>10</value></interrupt>"
                    "<registers><register><name>CR</name></register></registers></peripheral>"
                    "<peripheral><name>WDG</name><interrupt><name>WDG_IRQ</name><value>3</value></interrupt>"
                    "</peripheral>"));
    const auto& peripherals = model.device->peripherals;
    ASSERT_EQ(peripherals.size(), 4u);
    EXPECT_EQ(peripherals[0]->name, "TIM%s");
    EXPECT_TRUE(peripherals[0]->arrayTemplate);
    EXPECT_EQ(peripherals[1]->name, "TIM0");
    EXPECT_EQ(peripherals[1]->baseAddress, 0x40000000u);
    EXPECT_EQ(peripherals[2]->name, "TIM1");
    EXPECT_EQ(peripherals[2]->baseAddress, 0x40000400u);
    ASSERT_EQ(peripherals[2]->interrupts.size(), 1u);
    EXPECT_EQ(peripherals[2]->interrupts[0].name, "TIM1_IRQ");
    EXPECT_EQ(peripherals[2]->interrupts[0].value, 11u);
    // Every instance reaches the interrupt list with its own name and vector, never "%s".
    EXPECT_EQ(InterruptTexts(), (std::vector<std::string>{"TIM0_IRQ 0x0A", "TIM1_IRQ 0x0B", "WDG_IRQ 0x03"}));
}

TEST(SvdReader, InterruptTextsShowAtLeastTwoHexadecimalDigits)
{
    TempDir dir;
    // A 5000-character name checks that interrupt texts are not truncated. 300 prints as 0x12C,
    // showing the two-digit width is a minimum and not a limit. Asking for an index equal to the
    // count returns an empty string.
    const std::string longName(5000, 'L');
    LoadSvdText(dir, SvdDocument("<peripheral><name>P</name>"
                                 "<interrupt><name>NMI</name><value>2</value></interrupt>"
                                 "<interrupt><name>BIG</name><value>300</value></interrupt>"
                                 "<interrupt><name>" +
                                 longName +
                                 "</name><value>0xFFFFFFFF</value></interrupt>"
                                 "</peripheral>"));
    EXPECT_EQ(InterruptTexts(),
              (std::vector<std::string>{"NMI 0x02", "BIG 0x12C", longName + " 0xFFFFFFFF"}));
    EXPECT_EQ(GetDeviceDescription().InterruptText(3), "");
}

TEST(SvdReader, DerivedPeripheralsCopyTheirBaseRegistersOnce)
{
    TempDir dir;
    // C is declared first and derives from B, which derives from A, so derivation resolves through
    // chains in any order. Each peripheral gets exactly one copy of R1 and of cluster CL, with
    // back-pointers to its own peripheral, register and cluster.
    const SvdModel& model = LoadSvdText(
        dir,
        SvdDocument(
            "<peripheral derivedFrom=\"B\"><name>C</name><baseAddress>0x3000</baseAddress></peripheral>"
            "<peripheral><name>A</name><baseAddress>0x1000</baseAddress><registers>"
            "<register><name>R1</name><fields><field><name>F</name><bitOffset>0</bitOffset>"
            "<bitWidth>1</bitWidth></field></fields></register>"
            "<cluster><name>CL</name><register><name>R2</name></register></cluster>"
            "</registers></peripheral>"
            "<peripheral derivedFrom=\"A\"><name>B</name><baseAddress>0x2000</baseAddress></peripheral>"));
    for (const char* name : {"A", "B", "C"})
    {
        const SvdPeripheral& p = *FindPeripheral(model, name);
        ASSERT_EQ(p.registers.size(), 1u) << name;
        EXPECT_EQ(p.registers[0]->name, "R1");
        EXPECT_EQ(p.registers[0]->peripheral, &p);
        ASSERT_EQ(p.registers[0]->fields.size(), 1u);
        EXPECT_EQ(p.registers[0]->fields[0]->reg, p.registers[0].get());
        ASSERT_EQ(p.clusters.size(), 1u) << name;
        EXPECT_EQ(p.clusters.begin()->second->registers[0]->peripheral, &p);
        EXPECT_EQ(p.clusters.begin()->second->registers[0]->cluster, p.clusters.begin()->second.get());
    }
    SvdRegisterText text;
    std::vector<uint32_t> addresses;
    for (const SvdRegisterText& t : AllRegisterTexts(false))
        addresses.push_back(t.address);
    // Two registers (R1 and CL's R2) for each of three peripherals make six entries. Both of C's
    // registers sit at offset 0, so 0x3000 appears twice.
    EXPECT_EQ(addresses.size(), 6u);
    EXPECT_EQ(std::count(addresses.begin(), addresses.end(), 0x3000u), 2);
}

TEST(SvdReader, SizesPassFromDeviceToPeripheralToRegisterAndAlongDerivation)
{
    TempDir dir;
    // Size resolution: A has none and takes P16's 16, while B sets 8. C derives from B and takes 8
    // and reset 5, with base pointing at B. D derives from A and gets 16. PDEV and its register
    // fall back to the device's 32.
    const SvdModel& model = LoadSvdText(
        dir,
        SvdDocument("<peripheral><name>P16</name><size>16</size><registers>"
                    "<register><name>A</name></register>"
                    "<register><name>B</name><size>8</size><resetValue>0x5</resetValue></register>"
                    "<register derivedFrom=\"B\"><name>C</name></register>"
                    "<register derivedFrom=\"A\"><name>D</name></register>"
                    "</registers></peripheral>"
                    "<peripheral><name>PDEV</name><registers><register><name>E</name></register></registers>"
                    "</peripheral>",
                    "<size>32</size><resetValue>0</resetValue>"));
    const auto p16 = RegistersOf(*FindPeripheral(model, "P16"));
    EXPECT_EQ(p16[0]->size, 16u);
    EXPECT_EQ(p16[1]->size, 8u);
    EXPECT_EQ(p16[2]->size, 8u);
    EXPECT_EQ(p16[2]->resetValue, 5u);
    EXPECT_EQ(p16[2]->base, p16[1]);
    EXPECT_EQ(p16[3]->size, 16u);
    EXPECT_EQ(FindPeripheral(model, "PDEV")->size, 32u);
    EXPECT_EQ(FindPeripheral(model, "PDEV")->registers[0]->size, 32u);
    // The device's resetValue of 0 still marks the register as having a reset value.
    EXPECT_TRUE(FindPeripheral(model, "PDEV")->registers[0]->hasResetValue);
}

TEST(SvdReader, DerivedRegistersAndFieldsTakeTheirBasesFieldsAndMasks)
{
    TempDir dir;
    // Derived register B keeps its own two fields and gets a copy of MODE appended third,
    // reparented to B. MODE2 keeps its own offset 8 and takes width 2, giving 0x300. MODE3 takes
    // both, giving 0x30.
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument("<peripheral><name>P</name><registers>"
                         "<register><name>A</name><fields>"
                         "<field><name>MODE</name><bitOffset>4</bitOffset><bitWidth>2</bitWidth></field>"
                         "</fields></register>"
                         "<register derivedFrom=\"A\"><name>B</name><fields>"
                         "<field derivedFrom=\"MODE\"><name>MODE2</name><bitOffset>8</bitOffset></field>"
                         "<field derivedFrom=\"MODE\"><name>MODE3</name></field>"
                         "</fields></register>"
                         "</registers></peripheral>"));
    const auto registers = RegistersOf(*FindPeripheral(model, "P"));
    const SvdRegister& b = *registers[1];
    EXPECT_EQ(b.base, registers[0]);
    ASSERT_EQ(b.fields.size(), 3u);
    EXPECT_EQ(b.fields[0]->mask, 0x300u);
    EXPECT_EQ(b.fields[1]->mask, 0x30u);
    EXPECT_TRUE(b.fields[1]->maskValid);
    EXPECT_EQ(b.fields[2]->name, "MODE");
    EXPECT_EQ(b.fields[2]->reg, &b);
}

TEST(SvdReader, ClusterArraysExpandWithTheirRegisters)
{
    TempDir dir;
    // CH%s repeats twice at 0x20 apart, starting at 0x20, so CH1 sits at 0x20 + 0x20 = 0x40. The
    // nested SUB%s has no dim, so it is copied under each channel but keeps its name.
    const SvdModel& model = LoadSvdText(
        dir, SvdDocument("<peripheral><name>DMA</name><baseAddress>0x400</baseAddress><registers>"
                         "<cluster><name>CH%s</name><dim>2</dim><dimIncrement>0x20</dimIncrement>"
                         "<addressOffset>0x20</addressOffset>"
                         "<register><name>DR</name><description>Data of channel %s</description>"
                         "<addressOffset>8</addressOffset></register>"
                         "<cluster><name>SUB%s</name><register><name>X</name><description>%s</description>"
                         "</register></cluster>"
                         "</cluster></registers></peripheral>"));
    const SvdPeripheral& dma = *FindPeripheral(model, "DMA");
    std::vector<std::string> names;
    for (const auto& [name, cluster] : dma.clusters)
        names.push_back(name + (cluster->arrayTemplate ? "*" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"CH%s*", "CH0", "CH1"}));
    const SvdCluster& ch1 = *dma.clusters.find("CH1")->second;
    EXPECT_EQ(ch1.addressOffset, 0x40u);
    EXPECT_EQ(ch1.registers[0]->description, "Data of channel 1");
    EXPECT_EQ(ch1.registers[0]->cluster, &ch1);
    // Only the copied cluster's own registers get the index in their descriptions.
    EXPECT_EQ(ch1.clusters.begin()->second->name, "SUB%s");
    EXPECT_EQ(ch1.clusters.begin()->second->registers[0]->description, "%s");
    // The nested copy points at the copied channel rather than at the template.
    EXPECT_EQ(ch1.clusters.begin()->second->enclosing, &ch1);
}
