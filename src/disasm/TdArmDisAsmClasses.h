#pragma once
// Formatting classes of the three ARM families: each combines an instruction class with the
// formatter interface and writes the instruction's text into the decoded record.
#include "disasm/TdArmInstrClasses.h"

#include <string>

class TdDisasmHelper
{
public:
    virtual ~TdDisasmHelper() = default;
};

class TdDisAsm : public TdDisasmHelper
{
public:
    // Writes the text of the instruction last decoded; false when it cannot.
    virtual bool Format() = 0;
};

class TdArmDisAsm : public TdDisAsm
{
};

class TdArmUnconditionalDisAsm : public TdArmUnconditionalInstr, public TdArmDisAsm
{
public:
    bool Format() override;
};

class TdArmMediaDisAsm : public TdArmMediaInstr, public TdArmDisAsm
{
public:
    bool Format() override;
};

class TdGenCopDisAsm : public TdGenCopInstr, public TdDisAsm
{
public:
    using TdGenCopInstr::TdGenCopInstr;
    bool Format() override;
};

class TdVfpDisAsm : public TdVfpInstr, public TdDisAsm
{
public:
    using TdVfpInstr::TdVfpInstr;
    bool Format() override;
};
