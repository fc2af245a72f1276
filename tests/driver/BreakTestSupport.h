#pragma once
// What the breakpoint tests share: the recording probe bound, the kernel stand-in bound, the
// software-breakpoint lists configured for a session and emptied after it.
#include "FacadeTestSupport.h"

#include "driver/TdBreakPointSupportDH01.h"
#include "driver/TdBreakRecord.h"
#include "kernel/KernelSim.h"
#include "kernelapi/DkKernel.h"

#include <string>

class BreakTest : public FacadeTest
{
protected:
    void SetUp() override
    {
        FacadeTest::SetUp();
        ASSERT_EQ(BindKernel(kernel.Table()), 0);
        InitDriverBreaks();
    }
    void TearDown() override
    {
        FreeBreakTables();
        FacadeTest::TearDown();
    }

    static TdBreakRecord Code(uint64_t address, uint32_t type = TdBreakType::Code, uint32_t zone = 0)
    {
        TdBreakRecord record;
        record.location = DkLocation{zone, 0, address};
        record.type = type;
        return record;
    }

    // The kernel's code mode for every address: 1 ARM, 2 Thumb, 0 unknown.
    void CodeMode(int64_t instructionClass)
    {
        kernel.ScriptAnswerAlways(DkKop_Disasm_GetInstructionClass, instructionClass);
    }

    // The bytes of target memory as the probe holds them.
    std::vector<uint8_t> Memory(uint64_t address, uint32_t count)
    {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i)
            bytes.push_back(driver.At(address + i));
        return bytes;
    }

    // Whether either list holds anything in [first, first + count).
    static bool ListsHoldAnythingIn(uint32_t first, uint32_t count)
    {
        for (uint32_t a = first; a < first + count; ++a)
            if (FindBreakByte(a) || FindBreakRequest(a))
                return true;
        return false;
    }

    std::string KernelLog()
    {
        std::string all;
        for (const KsLogLine& line : kernel.Model().LogLines())
            all += line.text + "\n";
        return all;
    }

    // Everything shown or logged: with the kernel bound, the driver's reports reach its log.
    std::string Shown() { return ShownMessages::Instance().All() + KernelLog(); }

    KernelSim kernel;
};
