#pragma once
// Shared set-up of the decoder tests: fake services and the two group handlers the driver
// installs at start-up.
#include "FakeDisasmServices.h"

#include "disasm/TdDecoder.h"
#include "disasm/TdInstrGroupHandler.h"

#include <gtest/gtest.h>

// Installs the unconditional and media handlers once per test process, as the driver does.
inline void InstallStartupHandlers()
{
    static TdArmUnconditionalDisassembleHandler unconditional;
    static TdArmMediaDisassembleHandler media;
    static const bool installed = []
    {
        InstallArmUnconditionalInstrHandler(&unconditional);
        InstallArmMediaInstrHandler(&media);
        return true;
    }();
    (void)installed;
}

inline TdDecodedInstruction Decode(bool thumb, uint32_t word)
{
    TdFetchedInstruction fetched;
    fetched.word = word;
    TdDecodedInstruction out;
    decode_instruction_P01(thumb ? 1 : 0, fetched, out);
    return out;
}

class DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override { InstallStartupHandlers(); }
    FakeDisasmServices services;
};
