// A realistic SVD file of a fictional microcontroller (data/zx32f1.svd).
#include "SvdTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

class SvdRealisticFile : public ::testing::Test
{
protected:
    // The load is asserted here so every test stops at once if the file cannot be read. Register
    // and field texts (the true flag) are then indexed by name; emplace keeps the first text if a
    // name repeats.
    void SetUp() override
    {
        ASSERT_TRUE(GetDeviceDescription().Load((DeviceDescDataDir() / "zx32f1.svd").string()));
        for (const SvdRegisterText& text : AllRegisterTexts(true))
            texts_.emplace(text.name, text);
    }

    // Unknown names return a default-constructed record, so a missing entry fails the name
    // comparison instead of crashing.
    const SvdRegisterText& Text(const std::string& name) const
    {
        static const SvdRegisterText missing;
        const auto found = texts_.find(name);
        return found == texts_.end() ? missing : found->second;
    }

    // warnings_ is constructed before SetUp runs, so it exists throughout the load; the interrupt
    // test expects its Lines() to be empty.
    WarningLog warnings_;
    std::map<std::string, SvdRegisterText> texts_;
};

} // namespace

TEST_F(SvdRealisticFile, InterruptListHoldsEveryVectorInDocumentOrder)
{
    // The list follows document order, not vector number: FLASH 0x04 comes after RCC 0x05.
    EXPECT_EQ(InterruptTexts(),
              (std::vector<std::string>{"RCC 0x05", "USART0 0x25", "USART1 0x26", "USART2 0x27", "TIM2 0x1C",
                                        "TIM3 0x1D", "DMA1_Channel1 0x0B", "DMA1_Channel2 0x0C",
                                        "DMA1_Channel3 0x0D", "FLASH 0x04", "FPU 0x51"}));
    EXPECT_TRUE(warnings_.Lines().empty());
}

TEST_F(SvdRealisticFile, RegisterListIsFlatQualifiedAndFreeOfTemplates)
{
    const SvdDevice& device = GetDeviceDescription();
    // The count excludes fields. Names unique across peripherals, such as CR, stay bare, while
    // shared ones carry the peripheral name. CORECTL_MODE_conflict1 is a clash inside one
    // peripheral.
    EXPECT_EQ(device.RegisterCount(false), 78u);
    const std::vector<std::string> names = RegisterTextNames(false);
    const std::vector<std::string> first = {"CR", "CFGR", "APB1ENR", "APB2ENR", "GPIOA_CRL", "GPIOA_CRH"};
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 6), first);
    const std::vector<std::string> last = {
        "FLASH_ACR", "FLASH_KEYR",      "FLASH_SR",     "CRC_DR",
        "CRC_IDR",   "CORECTL_CONTROL", "CORECTL_MODE", "CORECTL_MODE_conflict1"};
    EXPECT_EQ(std::vector<std::string>(names.end() - 8, names.end()), last);
    for (const std::string& name : names)
        EXPECT_EQ(name.find("%s"), std::string::npos) << name;
}

TEST_F(SvdRealisticFile, AddressesSizesAndDescriptionsFollowArraysClustersAndDerivation)
{
    struct Case
    {
        const char* name;
        uint32_t address;
        uint32_t size;
        const char* description;
    };
    // The rows reach registers through arrays, clusters and derivation. The sizes are in address
    // units, so USART1_DR is 2 and CRC_IDR is 1.
    const Case cases[] = {
        {"CR", 0x40021000, 4, "Clock control register"},
        {"GPIOB_CRH", 0x40010C04, 4, "Port configuration register high"},
        {"GPIOC_LCKR", 0x40011018, 4, "Port configuration lock register"},
        {"USART1_DR", 0x40013C04, 2, "Data register"},
        {"USART2_CR1", 0x40014010, 4, "Control register 1"},
        {"TIM2_CCR4", 0x40000040, 2, "Capture/compare register 4"},
        {"TIM3_CNT", 0x40000424, 4, "Counter"},
        {"TIM3_CR1", 0x40000400, 2, "Control register 1"},
        {"DMA1_CH3_CNDTR", 0x40020034, 4, "Channel 3 number of data"},
        {"DMA1_ISR", 0x40020000, 4, "Interrupt status register"},
        {"FLASH_ACR", 0x40022000, 4, "Access control register"},
        {"CRC_IDR", 0x40023004, 1, "Independent data register"},
        {"CORECTL_MODE_conflict1", 0xE000ED18, 4, "Second mode register"},
    };
    for (const Case& c : cases)
    {
        const SvdRegisterText& text = Text(c.name);
        EXPECT_EQ(text.name, c.name);
        EXPECT_EQ(text.address, c.address) << c.name;
        EXPECT_EQ(text.size, c.size) << c.name;
        EXPECT_EQ(text.description, c.description) << c.name;
    }
    EXPECT_EQ(Text("TIM2_CCMR1_Input_CCMR1").displayName, "CCMR1_CCMR1");
    // A renamed clash keeps the display name of the register it was written as.
    EXPECT_EQ(Text("CORECTL_MODE_conflict1").displayName, "MODE");
    EXPECT_EQ(Text("FLASH_ACR").group, "FLASH");
    EXPECT_EQ(Text("FLASH_ACR").resetValue, 0x30u);
    EXPECT_EQ(Text("USART0_SR").resetValue, 0xC0u);
    EXPECT_EQ(Text("GPIOB_IDR").access, 1u);
}

TEST_F(SvdRealisticFile, FieldMasksComeThroughEveryWayOfWritingThem)
{
    struct Case
    {
        const char* name;
        bool valid;
        uint32_t mask;
    };
    // Field entries are named register text name, dot, field name; the rows cover
    // offset-and-width, lsb/msb and bitRange forms.
    const Case cases[] = {
        {"CR.HSION", true, 0x1},        {"CR.HSIRDY", true, 0x2},         {"CR.HSITRIM", true, 0xF8},
        {"CR.PLLON", true, 0x1000000},  {"CFGR.SWS", true, 0xC},          {"GPIOA_CRL.MODE1", true, 0x30},
        {"GPIOB_CRL.CNF1", true, 0xC0}, {"GPIOC_CRH.MODE1", true, 0x30},  {"GPIOC_CRH.CNF0", true, 0xC},
        {"USART2_DR.DR", true, 0x1FF},  {"DMA1_CH2_CCR.TCIE", true, 0x2}, {"TIM3_CR1.CEN", true, 0x1},
    };
    for (const Case& c : cases)
    {
        const SvdRegisterText& text = Text(c.name);
        EXPECT_EQ(text.name, c.name);
        EXPECT_EQ(text.maskValid, c.valid) << c.name;
        EXPECT_EQ(text.mask, c.mask) << c.name;
    }
    // Reserved fields are dropped, so the lookup falls back to the empty default record, and a
    // field's address is its register's address.
    EXPECT_EQ(Text("CR.Reserved").name, "");
    EXPECT_EQ(Text("DMA1_CH2_CCR.EN").address, 0x4002001Cu);
}
