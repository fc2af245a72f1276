/*
 * Keeps the process-wide group-handler slots and the behaviour the handlers share. The slots live
 * in one function-local static, so installs made from other static initialisers still find them
 * built. An install into a filled slot, or of a null unconditional or media handler, goes to
 * ReportDisasmInternalError, which does not return. A handler's Decode goes to its owned decoder
 * object, and the disassemble handlers later format with that same object, so Disassemble works on
 * what the preceding Decode left. An UndefinedInstruction raised while formatting comes back as
 * false.
 */
#include "disasm/TdInstrGroupHandler.h"

#include "disasm/TdArmDisAsmClasses.h"
#include "disasm/TdDisasmServices.h"
#include "disasm/TdTextTables.h"
#include "runtime/DbuMessages.h"
#include "runtime/ResString.h"

#include <array>

namespace
{

struct HandlerSlots
{
    TdInstrGroupHandler* unconditional = nullptr;
    TdInstrGroupHandler* media = nullptr;
    // Indexed by coprocessor number, the 4-bit field ReportCoprocessorError takes from bits 11-8.
    // The {} initialiser leaves all sixteen null, which the install functions read as free.
    std::array<TdInstrGroupHandler*, 16> coprocessors{};
};

HandlerSlots& Slots()
{
    static HandlerSlots slots;
    return slots;
}

// The filled-slot check comes first, so installing null into a filled slot reports "handler
// already present". Both reports raise, so the assignment is reached only with an empty slot and a
// non-null handler.
void Install(TdInstrGroupHandler*& slot, TdInstrGroupHandler* handler, int linePresent, int lineInvalid,
             const char* function)
{
    if (slot)
        ReportDisasmInternalError(linePresent, function, "handler already present", 0, 0);
    if (!handler)
        ReportDisasmInternalError(lineInvalid, function, "invalid handler", 0, 0);
    slot = handler;
}

// The handlers' formatting: the decoder object's Format on what its last Decode left.
bool FormatWithDecoder(TdAInstr* decoder)
{
    // dynamic_cast gives null both for a missing decoder and for one that is not a TdDisAsm;
    // either way the handler declines with false.
    auto* formatter = dynamic_cast<TdDisAsm*>(decoder);
    if (!formatter)
        return false;
    try
    {
        return formatter->Format();
    }
    catch (const UndefinedInstruction&)
    {
        return false;
    }
}

} // namespace

TdInstrGroupHandler::TdInstrGroupHandler(std::unique_ptr<TdAInstr> decoder) : decoder_(std::move(decoder)) {}

TdInstrGroupHandler::~TdInstrGroupHandler() = default;

bool TdInstrGroupHandler::Decode(TdDecodedInstruction& record)
{
    // A default-constructed handler, or one emptied by SetDecoder(nullptr), has no decoder and so
    // takes no instruction.
    return decoder_ ? decoder_->Decode(record) : false;
}

bool TdInstrGroupHandler::Disassemble(TdDecodedInstruction& record)
{
    ThrowError((ResFormat(TdDisasmText::DisassembleError) % record.raw).Str());
}

void TdInstrGroupHandler::Operate(TdDecodedInstruction& record)
{
    ThrowError((ResFormat(TdDisasmText::OperateError) % record.raw).Str());
}

TdAInstr* TdInstrGroupHandler::GetDecoder() const
{
    return decoder_.get();
}

std::unique_ptr<TdAInstr> TdInstrGroupHandler::SetDecoder(std::unique_ptr<TdAInstr> decoder)
{
    // After the swap the parameter holds the old decoder, so returning it gives ownership of the
    // previous decoder back to the caller.
    decoder_.swap(decoder);
    return decoder;
}

bool TdDisassembleHandler::Disassemble(TdDecodedInstruction&)
{
    // Overrides the base version, which raises an error, so a plain disassemble handler declines
    // with false instead.
    return false;
}

TdArmUnconditionalDisassembleHandler::TdArmUnconditionalDisassembleHandler()
    : TdDisassembleHandler(std::make_unique<TdArmUnconditionalDisAsm>())
{
}

bool TdArmUnconditionalDisassembleHandler::Disassemble(TdDecodedInstruction&)
{
    return FormatWithDecoder(GetDecoder());
}

TdArmMediaDisassembleHandler::TdArmMediaDisassembleHandler()
    : TdDisassembleHandler(std::make_unique<TdArmMediaDisAsm>())
{
}

bool TdArmMediaDisassembleHandler::Disassemble(TdDecodedInstruction&)
{
    return FormatWithDecoder(GetDecoder());
}

void InstallArmUnconditionalInstrHandler(TdInstrGroupHandler* handler)
{
    Install(Slots().unconditional, handler, 333, 337, "InstallArmUnconditionalInstrHandler");
}

void InstallArmMediaInstrHandler(TdInstrGroupHandler* handler)
{
    Install(Slots().media, handler, 346, 350, "InstallArmMediaInstrHandler");
}

void InstallCoprocessorHandler(unsigned coprocessor, TdInstrGroupHandler* handler)
{
    // The slot index comes from a 4-bit field; a larger number would write past the slots.
    if (coprocessor >= Slots().coprocessors.size())
        ReportDisasmInternalError(376, "InstallCoprocessorHandler", "invalid coprocessor", coprocessor, 0);
    TdInstrGroupHandler*& slot = Slots().coprocessors[coprocessor];
    // A slot already filled, including one filled by InstallDefaultCoprocessorHandler, reports and
    // raises, so specific handlers have to be installed before the default.
    if (slot)
        ReportDisasmInternalError(376, "InstallCoprocessorHandler", "handler already present", 0, 0);
    slot = handler;
}

void InstallDefaultCoprocessorHandler(TdInstrGroupHandler* handler)
{
    // Fills only the slots that are still null, so handlers installed for particular coprocessors
    // keep their places and one object can end up in many slots.
    for (TdInstrGroupHandler*& slot : Slots().coprocessors)
        if (!slot)
            slot = handler;
}

void DeleteCoprocessorHandlers()
{
    auto& slots = Slots().coprocessors;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        TdInstrGroupHandler* handler = slots[i];
        if (!handler)
            continue;
        // One object can sit in several slots, so every later slot holding it is cleared before
        // the single delete; slots before i are already null. Example: A in slot 3 and a default D
        // in the other fifteen. At i = 0 all fifteen D slots are cleared and D is deleted once; at
        // i = 3 A is deleted.
        for (size_t j = i; j < slots.size(); ++j)
            if (slots[j] == handler)
                slots[j] = nullptr;
        delete handler; // installed coprocessor handlers are handed over to the slots
    }
}

TdInstrGroupHandler* ArmUnconditionalInstrHandler()
{
    return Slots().unconditional;
}
TdInstrGroupHandler* ArmMediaInstrHandler()
{
    return Slots().media;
}
TdInstrGroupHandler* CoprocessorHandler(unsigned coprocessor)
{
    return coprocessor < Slots().coprocessors.size() ? Slots().coprocessors[coprocessor] : nullptr;
}

bool DisassembleCoprocessorInstruction(TdDecodedInstruction& record)
{
    try
    {
        // Construction sits inside the try, so an UndefinedInstruction thrown by the constructor
        // also becomes false.
        TdGenCopDisAsm instruction(record);
        return instruction.Format();
    }
    catch (const UndefinedInstruction&)
    {
        return false;
    }
}

bool DisassembleVfpInstruction(TdDecodedInstruction& record)
{
    try
    {
        TdVfpDisAsm instruction(record);
        return instruction.Format();
    }
    catch (const UndefinedInstruction&)
    {
        return false;
    }
}

void ReportCoprocessorError(uint32_t instruction)
{
    // Bits 11-8 give the coprocessor number: for 0xEE010F10 that is 15.
    ThrowError((ResFormat(TdDisasmText::CoprocessorError) % ((instruction >> 8) & 0xF)).Str());
}

void ReportCoprocessorOperateError(uint32_t instruction)
{
    ThrowError((ResFormat(TdDisasmText::CoprocessorOperateError) % ((instruction >> 8) & 0xF)).Str());
}
