#pragma once
// What the tests of the ARM data, data-log and trace kinds share: the user-breakpoint fixture
// over the recording probe with a debug unit of four DWT comparators, the five categories
// created, and readers of what the comparator code programmed.
#include "UbreaksSupport.h"

#include "breakpoints/TdArmBpCategory.h"
#include "breakpoints/TdDataBreakpoint.h"
#include "breakpoints/TdDataLogBreakpoint.h"
#include "breakpoints/TdTraceBreakpoints.h"
#include "driver/TdHwComparators.h"

#include <string>
#include <vector>

inline constexpr uint32_t kDwtCtrl = 0xE0001000;
inline constexpr uint32_t kDwtComp0 = 0xE0001020;

class ArmBreakTest : public UserBreakTest
{
protected:
    void SetUp() override
    {
        UserBreakTest::SetUp();
        DebugUnit(4);
        for (const TdArmCategoryRow& row : kTdArmCategories)
            CreateBreakpointCategory(row.key);
    }
    void DebugUnit(uint32_t dwtComparators)
    {
        Word(kDwtCtrl, dwtComparators << 28);
        Word(kFpCtrl, 6 << 4);
    }
    void Word(uint32_t address, uint32_t value)
    {
        driver.Fill(address, {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)});
    }
    uint32_t WordAt(uint32_t address)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(driver.At(address + i)) << (8 * i);
        return value;
    }
    // COMP, MASK and FUNCTION of a DWT comparator as the probe holds them.
    std::vector<uint32_t> Comparator(uint32_t index)
    {
        const uint32_t base = kDwtComp0 + 16 * index;
        return {WordAt(base), WordAt(base + 4), WordAt(base + 8)};
    }
    template <typename B> B* Make(size_t row, const typename B::Descriptor& descriptor)
    {
        DkUserBreakCategoryProvider* category = FindBreakpointCategory(kTdArmCategories[row].key);
        auto* base = dynamic_cast<Dbp::BreakpointCategoryBase*>(category);
        return base ? dynamic_cast<B*>(base->CreateFromDescriptor(descriptor)) : nullptr;
    }
    uint32_t Address(const std::string& symbol) { return static_cast<uint32_t>(CodeOf(symbol)); }
};
