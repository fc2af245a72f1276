#pragma once
// Group handlers: the objects the decoder hands the ARM instructions of the unconditional space,
// the ARMv6 media space and the coprocessor space, and that later format them.
#include "disasm/TdDecodedInstruction.h"

#include <memory>

class TdAInstr;

class TdInstrGroupHandler
{
public:
    TdInstrGroupHandler() = default;
    explicit TdInstrGroupHandler(std::unique_ptr<TdAInstr> decoder);
    virtual ~TdInstrGroupHandler();
    TdInstrGroupHandler(const TdInstrGroupHandler&) = delete;
    TdInstrGroupHandler& operator=(const TdInstrGroupHandler&) = delete;

    // Lets the decoder object decode the record; true when it took the instruction.
    virtual bool Decode(TdDecodedInstruction& record);
    // Formats the instruction last decoded into the record's text. The base reports error
    // text 30721 with the raw word and raises the driver's error exception.
    virtual bool Disassemble(TdDecodedInstruction& record);
    // Reports error text 31745 with the raw word and raises the driver's error exception.
    virtual void Operate(TdDecodedInstruction& record);
    virtual TdAInstr* GetDecoder() const;
    // Replaces the decoder; answers the previous one.
    virtual std::unique_ptr<TdAInstr> SetDecoder(std::unique_ptr<TdAInstr> decoder);

private:
    std::unique_ptr<TdAInstr> decoder_;
};

class TdDisassembleHandler : public TdInstrGroupHandler
{
public:
    using TdInstrGroupHandler::TdInstrGroupHandler;
    bool Disassemble(TdDecodedInstruction& record) override;
};

class TdArmUnconditionalDisassembleHandler : public TdDisassembleHandler
{
public:
    TdArmUnconditionalDisassembleHandler();
    bool Disassemble(TdDecodedInstruction& record) override;
};

class TdArmMediaDisassembleHandler : public TdDisassembleHandler
{
public:
    TdArmMediaDisassembleHandler();
    bool Disassemble(TdDecodedInstruction& record) override;
};

// Process-wide handler slots, empty until installed. Installed handlers are owned by the caller
// (the driver creates them once and keeps them for the life of the process), except coprocessor
// handlers, which DeleteCoprocessorHandlers destroys.
void InstallArmUnconditionalInstrHandler(TdInstrGroupHandler* handler);
void InstallArmMediaInstrHandler(TdInstrGroupHandler* handler);
void InstallCoprocessorHandler(unsigned coprocessor, TdInstrGroupHandler* handler);
void InstallDefaultCoprocessorHandler(TdInstrGroupHandler* handler);
void DeleteCoprocessorHandlers();

TdInstrGroupHandler* ArmUnconditionalInstrHandler();
TdInstrGroupHandler* ArmMediaInstrHandler();
TdInstrGroupHandler* CoprocessorHandler(unsigned coprocessor);

// Formats a coprocessor (or VFP) instruction into the record's text; false when the word is
// not one of the family.
bool DisassembleCoprocessorInstruction(TdDecodedInstruction& record);
bool DisassembleVfpInstruction(TdDecodedInstruction& record);
// Reports error text 30720 (31744 for the operate twin) with the coprocessor number and raises.
[[noreturn]] void ReportCoprocessorError(uint32_t instruction);
[[noreturn]] void ReportCoprocessorOperateError(uint32_t instruction);
