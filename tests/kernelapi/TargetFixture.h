#pragma once
// The kernel stand-in bound to the driver, with the test application's image loaded and the
// zone table read, and a way to answer single operations with a function of the test's own.
#include "KernelFixture.h"
#include "kernelapi/DkZone.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

class TargetKernel : public BoundKernel
{
protected:
    void SetUp() override
    {
        BoundKernel::SetUp();
        std::string error;
        ASSERT_TRUE(sim.Target().LoadImage(ZEL_TEST_FIRMWARE_ELF, error)) << error;
        LoadZoneTable();
    }

    void TearDown() override { TheKernel().SetTable(sim.Table()); }

    // The driver calls `fake` at `index` from now on; every other operation still reaches the
    // stand-in.
    template <typename Fn> void Override(DkKernelOp index, Fn fake)
    {
        if (!overridden_)
        {
            table_ = *sim.Table();
            overridden_ = true;
            TheKernel().SetTable(&table_);
        }
        table_.op[index] = reinterpret_cast<DkKopUntypedFn>(fake);
    }

    size_t Calls(DkKernelOp index) { return sim.Recorder().CountOf(index); }

private:
    DkKernelFunctions_1 table_{};
    bool overridden_ = false;
};

struct ListedSymbol
{
    uint64_t address = 0;
    uint64_t size = 0;
};

// The firmware's symbols as the toolchain's symbol lister reports them.
inline std::map<std::string, ListedSymbol> FirmwareSymbols()
{
    std::map<std::string, ListedSymbol> symbols;
    std::ifstream in(ZEL_TEST_FIRMWARE_NM);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string address, size, type, name;
        if (fields >> address >> size >> type >> name)
            symbols[name] = {std::stoull(address, nullptr, 16), std::stoull(size, nullptr, 16)};
    }
    return symbols;
}

// The 1-based line of the firmware source that holds the text.
inline uint32_t FirmwareLine(const std::string& text)
{
    std::ifstream in(ZEL_TEST_FIRMWARE_SOURCE);
    std::string line;
    uint32_t number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (line.find(text) != std::string::npos)
            return number;
    }
    return 0;
}
