#pragma once
// Symbols of the application as small polymorphic values over the kernel's symbol handles,
// which belong to the kernel and are never freed. Narrowing a symbol to a kind asks the
// kernel; a symbol of another kind gives an empty symbol (handle 0), never an error.
#include "abi/DkLocation.h"
#include "abi/DkResult.h"
#include "kernelapi/DkCallbackTargets.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkType.h"

#include <cstdint>
#include <string>
#include <vector>

class DkValue;
class DkTypeNameSymbol;
class DkTypedefSymbol;
class DkEnumTagSymbol;
class DkStructUnionTagSymbol;
class DkVariableSymbol;
class DkAsmVariableSymbol;
class DkAsmLabelSymbol;
class DkCVariableSymbol;
class DkConstantSymbol;
class DkEnumSymbol;
class DkFunctionSymbol;
class DkAsmConstantSymbol;

// The kernel's symbol kinds.
enum class DkSymbolKind : uint32_t
{
    Any = 0,
    TypeName = 1,
    Typedef = 2,
    EnumTag = 3,
    StructUnionTag = 4,
    Variable = 5,
    AsmVariable = 6,
    CVariable = 7,
    Constant = 8,
    Enum = 9,
    Function = 10,
    AsmLabel = 11,
    AsmConstant = 12,
};

class DkSymbol
{
public:
    DkSymbol() = default;
    explicit DkSymbol(DkHandle handle) : handle_(handle) {}
    DkSymbol(const DkSymbol&) = default;
    DkSymbol& operator=(const DkSymbol&) = default;
    virtual ~DkSymbol() = default;

    virtual DkTypeNameSymbol AsTypeNameSymbol() const;
    virtual DkTypedefSymbol AsTypedefSymbol() const;
    virtual DkEnumTagSymbol AsEnumTagSymbol() const;
    virtual DkStructUnionTagSymbol AsStructUnionTagSymbol() const;
    virtual DkVariableSymbol AsVariableSymbol() const;
    virtual DkAsmVariableSymbol AsAsmVariableSymbol() const;
    virtual DkAsmLabelSymbol AsAsmLabelSymbol() const;
    virtual DkCVariableSymbol AsCVariableSymbol() const;
    virtual DkConstantSymbol AsConstantSymbol() const;
    virtual DkEnumSymbol AsEnumSymbol() const;
    virtual DkFunctionSymbol AsFunctionSymbol() const;
    virtual DkAsmConstantSymbol AsAsmConstantSymbol() const;
    virtual DkCType GetType() const;
    virtual std::string GetName() const;
    virtual std::string GetQualifiedName() const;
    // Non-zero when the wrapper holds a symbol.
    virtual DkHandle GetHandle() const { return handle_; }
    // The symbol's location in a scope; out changes only when the kernel gives one.
    virtual bool GetLocation(DkLocation& out, const DkContext& scope) const;
    virtual bool GetLocation(DkLocation& out) const;
    virtual std::string GetThirdName() const;
    virtual bool TestFlag() const;

    // A code symbol: a function or an assembler label whose flag is not set.
    bool IsCodeSymbol() const;

protected:
    DkHandle handle_ = 0;
};

class DkTypeNameSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
};

class DkTypedefSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
};

class DkEnumTagSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
};

class DkStructUnionTagSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
};

class DkVariableSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
    // The kernel fills the existing value; its status comes back unchanged.
    virtual int32_t GetValue(DkValue& value, const DkContext& scope) const;
    // In the current context; the status cut to 16 bits.
    virtual DkStatus GetValue(DkValue& value) const;
};

class DkConstantSymbol : public DkSymbol
{
public:
    using DkSymbol::DkSymbol;
    virtual int32_t GetValue(DkValue& value, const DkContext& scope) const;
    virtual DkStatus GetValue(DkValue& value) const;
};

class DkAsmVariableSymbol : public DkVariableSymbol
{
public:
    using DkVariableSymbol::DkVariableSymbol;
    // Fields of the kernel's information record for the symbol.
    std::string GetInfoText() const;
    DkLocation GetInfoLocation() const;
    DkLocation GetInfoSecondLocation() const;
    uint16_t GetInfoNumber0() const;
    uint16_t GetInfoNumber1() const;
    uint16_t GetInfoNumber2() const;
    uint8_t GetInfoFlag0() const;
    uint8_t GetInfoFlag1() const;
    uint8_t GetInfoFlag2() const;
    uint64_t GetInfoWide() const;
};

class DkCVariableSymbol : public DkVariableSymbol
{
public:
    using DkVariableSymbol::DkVariableSymbol;
    // Whether the variable has an address; out (may be null) takes it when it has.
    bool GetAddress(DkLocation* out) const;
    bool TestFirstFlag() const;
    bool TestSecondFlag() const;
};

class DkAsmLabelSymbol : public DkVariableSymbol
{
public:
    using DkVariableSymbol::DkVariableSymbol;
    // 0, 1, or 2 for any other answer.
    uint32_t GetStorage() const;
};

class DkEnumSymbol : public DkConstantSymbol
{
public:
    using DkConstantSymbol::DkConstantSymbol;
};

class DkFunctionSymbol : public DkConstantSymbol
{
public:
    using DkConstantSymbol::DkConstantSymbol;
};

class DkAsmConstantSymbol : public DkConstantSymbol
{
public:
    using DkConstantSymbol::DkConstantSymbol;
};

// The driver's symbol resolver, registered with the kernel from construction to destruction.
// The kernel keeps one resolver at a time.
class DkSymbolResolver : public DkSymbolResolverCallbackTarget
{
public:
    DkSymbolResolver();
    ~DkSymbolResolver() override;
    DkSymbolResolver(const DkSymbolResolver&) = delete;
    DkSymbolResolver& operator=(const DkSymbolResolver&) = delete;

    virtual int32_t Resolve(const std::string& text, std::vector<DkSymbol>& candidates) = 0;

private:
    int32_t ResolveSymbol(const char* text, uint32_t count, const DkHandle* symbols) final;
};
