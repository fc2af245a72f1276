#pragma once
// An execution context of the model: the innermost stack frame (level 0) of the core, with its
// registers and memory read through the backend. It answers where symbols are and what values
// hold, and is the scope in which expressions are evaluated.
#include "image/ImImage.h"
#include "image/ImLocationEvaluator.h"
#include "image/ImMemoryBackend.h"
#include "image/ImRegisterSet.h"
#include "image/ImValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ImContext
{
public:
    // The image may be null (registers and memory only). Neither the image, the register set
    // nor the backend is owned; each must outlive the context.
    ImContext(ImImage* image, const ImRegisterSet& registers, ImMemoryBackend& memory);

    ImImage* Image() const { return m_image; }
    ImTypeTable& Types() const { return *m_types; }
    const ImRegisterSet& Registers() const { return m_registers; }
    ImMemoryBackend& Memory() const { return m_memory; }
    uint32_t StackLevel() const { return 0; }

    bool Read(const DkLocation& at, void* buffer, size_t count) const
    {
        return m_memory.Read(at, buffer, count);
    }
    bool Write(const DkLocation& at, const void* data, size_t count) const
    {
        return m_memory.Write(at, data, count);
    }

    // Whole registers and bit fields, by name.
    bool ReadRegister(std::string_view name, uint64_t& value) const;
    bool WriteRegister(std::string_view name, uint64_t value) const;

    // The PC as a memory location (without the Thumb bit).
    std::optional<DkLocation> ExecLocation() const;
    bool SetExecLocation(const DkLocation& location) const;
    // The function and the statement the PC is in; 0 when none.
    ImSymbolId Function() const;
    ImStatementId Statement() const;
    // The frame base of the current function: its own description, else the canonical frame
    // address of the call frame information.
    std::optional<uint64_t> FrameBase() const;

    // A symbol in this context's scope: the current function's locals and parameters first.
    ImSymbolId LookupSymbol(std::string_view name, uint32_t kind) const;
    // Where a symbol lies here: in memory or, for a variable the compiler keeps in a register,
    // in the register zone. False for one that has no place (a constant, a computed or
    // optimised-out value, one put together from pieces).
    bool SymbolLocation(ImSymbolId symbol, DkLocation& out) const;
    // A variable the compiler did not keep at the PC is still a value: optimised out, which
    // prints as "<optimized out>" and fails every use that needs its contents with "value
    // has been optimized out".
    bool SymbolValue(ImSymbolId symbol, ImValue& out, std::string& error) const;

    // The value's bytes: read from the target for a located value.
    bool Load(const ImValue& value, std::vector<uint8_t>& bytes, std::string& error) const;
    bool ToInteger(const ImValue& value, int64_t& out, std::string& error) const;
    bool ToDouble(const ImValue& value, double& out, std::string& error) const;
    // Where a pointer, an array or a function value points.
    bool ToLocation(const ImValue& value, DkLocation& out, std::string& error) const;
    // Where a location expression points: a variable, a function or a label where it lies; a
    // register its value taken as an address (LR: where the function returns to); a pointer, an
    // array or a number where it points. A value that points into the program's code loses its
    // Thumb bit.
    bool ToPlace(const ImValue& value, DkLocation& out, std::string& error) const;
    // Same type class and equal contents.
    bool Equal(const ImValue& a, const ImValue& b) const;
    // Converts the source to the target's scalar type and writes it where the target lies.
    bool Assign(const ImValue& target, const ImValue& source, std::string& error) const;
    bool Format(const ImValue& value, ImFormat format, std::string& out, std::string& error) const;

private:
    class Frame;

    // A C variable's value at the PC: from its constant, its static address, or its location
    // in the current frame. Where the compiler kept it nowhere, an optimised-out value.
    bool VariableValue(const ImSymbol& symbol, ImValue& out, std::string& error) const;
    bool ValueFromPieces(ImTypeId type, const std::vector<ImLocationPiece>& pieces, ImValue& out,
                         std::string& error) const;
    // `count` bytes from the registers that follow one another from a DWARF register number.
    bool ReadDwarfRegisters(uint32_t dwarfRegister, size_t count, uint8_t* bytes, std::string& error) const;
    // `missing`, when given, flags the bytes the compiler did not keep.
    bool FormatInto(ImTypeId type, const uint8_t* bytes, size_t size, const uint8_t* missing, ImFormat format,
                    int depth, std::string& out) const;

    ImImage* m_image;
    std::unique_ptr<ImTypeTable> m_ownTypes; // when there is no image
    ImTypeTable* m_types;
    const ImRegisterSet& m_registers;
    ImMemoryBackend& m_memory;
};
