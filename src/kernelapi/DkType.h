#pragma once
// Kernel types as small polymorphic values over the kernel's type handles, which the driver
// never frees. A type is narrowed to a more specific class by asking the kernel; the answer
// is an empty wrapper (IsValid zero) when the type is not of that class.
#include "abi/DkResult.h"
#include "kernelapi/DkContext.h"
#include "kernelapi/DkShared.h"

#include <cstdint>
#include <string>

class DkValue;
class DkCType;
class DkDataType;
class DkScalarType;
class DkIntegerType;
class DkEnumType;
class DkFloatType;
class DkTargetType;
class DkPointerType;
class DkAggregateType;
class DkArrayType;
class DkStructureType;
class DkStructType;
class DkUnionType;
class DkFunctionType;
class DkVoidType;
class DkHostType;
class DkHostStringType;
class DkHostFunctionType;
class DkHostPointerType;
class DkHostFileType;

// A kernel cursor over a formatted value; copies clone the kernel's cursor.
class DkFormatCursor
{
public:
    DkFormatCursor() = default;
    explicit DkFormatCursor(DkHandle handle) : handle_(handle) {}
    DkFormatCursor(const DkFormatCursor& other);
    DkFormatCursor& operator=(const DkFormatCursor& other);
    ~DkFormatCursor();

    DkHandle GetHandle() const { return handle_; }
    // Non-zero while the kernel says the cursor has not run out.
    const void* IsActive() const;
    int32_t QueryInt() const;
    // out becomes a fresh value that the kernel fills.
    int32_t Fetch(DkValue& out) const;

private:
    DkHandle handle_ = 0;
};

// The kernel's format object of a C type, shared; the last copy frees it.
class DkTypeFormat
{
public:
    DkTypeFormat();
    explicit DkTypeFormat(DkHandle handle);
    DkTypeFormat(const DkTypeFormat& other);
    DkTypeFormat& operator=(const DkTypeFormat& other);
    ~DkTypeFormat();

    DkHandle GetHandle() const;
    DkFormatCursor OpenCursor(const DkValue& value) const;

private:
    struct Rep;
    DkShared<Rep> rep_;
};

// Kernel kind numbers of the type classes.
enum class DkTypeKind : uint32_t
{
    Data = 1,
    Scalar = 2,
    Integer = 3,
    Enum = 4,
    Float = 5,
    Target = 6,
    Pointer = 7,
    Aggregate = 8,
    Array = 9,
    Structure = 10,
    Struct = 11,
    Union = 12,
    Function = 13,
    Void = 14,
    HostString = 15,
    HostFunction = 16,
    HostPointer = 17,
    HostFile = 18,
};

class DkType
{
public:
    DkType() = default;
    DkType(DkHandle cType, DkHandle hostType) : cType_(cType), hostType_(hostType) {}
    virtual ~DkType() = default;
    DkType(const DkType&) = default;
    DkType& operator=(const DkType&) = default;

    DkHandle GetCTypeHandle() const { return cType_; }
    DkHandle GetHostTypeHandle() const { return hostType_; }

    virtual DkCType AsCType() const;
    virtual DkDataType AsDataType() const;
    virtual DkScalarType AsScalarType() const;
    virtual DkIntegerType AsIntegerType() const;
    virtual DkEnumType AsEnumType() const;
    virtual DkFloatType AsFloatType() const;
    virtual DkTargetType AsTargetType() const;
    virtual DkPointerType AsPointerType() const;
    virtual DkAggregateType AsAggregateType() const;
    virtual DkArrayType AsArrayType() const;
    virtual DkStructureType AsStructureType() const;
    virtual DkStructType AsStructType() const;
    virtual DkUnionType AsUnionType() const;
    virtual DkFunctionType AsFunctionType() const;
    virtual DkVoidType AsVoidType() const;
    virtual DkHostType AsHostType() const;
    virtual DkHostStringType AsHostStringType() const;
    virtual DkHostFunctionType AsHostFunctionType() const;
    virtual DkHostPointerType AsHostPointerType() const;
    virtual DkHostFileType AsHostFileType() const;
    virtual std::string GetName(bool flag) const;
    // Non-zero when the wrapper holds a type: either handle here, the own handle in the
    // C and host classes.
    virtual DkHandle IsValid() const { return cType_ != 0 ? cType_ : hostType_; }
    virtual DkTypeFormat GetFormat() const;

protected:
    DkHandle cType_ = 0;
    DkHandle hostType_ = 0;
};

class DkCType : public DkType
{
public:
    DkCType() = default;
    explicit DkCType(DkHandle cType) : DkType(cType, 0) {}
    DkHandle IsValid() const override { return cType_; }
    DkPointerType PointerTo() const;
};

class DkDataType : public DkCType
{
public:
    using DkCType::DkCType;
    uint32_t GetSize() const;
};

class DkScalarType : public DkDataType
{
public:
    using DkDataType::DkDataType;
    int32_t GetBitSize() const;
    // 0..22 as the kernel answers; anything else 23.
    uint32_t GetScalarKind() const;
};

class DkIntegerType : public DkScalarType
{
public:
    using DkScalarType::DkScalarType;
};

class DkEnumType : public DkIntegerType
{
public:
    using DkIntegerType::DkIntegerType;
};

class DkFloatType : public DkScalarType
{
public:
    using DkScalarType::DkScalarType;
};

class DkTargetType : public DkScalarType
{
public:
    using DkScalarType::DkScalarType;
};

class DkPointerType : public DkScalarType
{
public:
    using DkScalarType::DkScalarType;
    DkCType GetTargetType() const;
    DkIntegerType GetIntegerType() const;
};

class DkAggregateType : public DkDataType
{
public:
    using DkDataType::DkDataType;
};

class DkArrayType : public DkAggregateType
{
public:
    using DkAggregateType::DkAggregateType;
    DkCType GetElementType() const;
    uint32_t GetLength() const;
};

class DkStructureType : public DkAggregateType
{
public:
    using DkAggregateType::DkAggregateType;
    std::string GetTag() const;
    uint32_t GetFieldCount() const;
    DkCType GetFieldType(uint32_t index) const;
    std::string GetFieldName(uint32_t index) const;
    uint32_t GetFieldOffset(uint32_t index) const;
};

class DkStructType : public DkStructureType
{
public:
    using DkStructureType::DkStructureType;
};

class DkUnionType : public DkStructureType
{
public:
    using DkStructureType::DkStructureType;
};

class DkFunctionType : public DkCType
{
public:
    using DkCType::DkCType;
    DkCType GetReturnType() const;
    uint32_t GetParameterCount() const;
    DkCType GetParameterType(uint32_t index) const;
};

class DkVoidType : public DkDataType
{
public:
    using DkDataType::DkDataType;
};

class DkHostType : public DkType
{
public:
    DkHostType() = default;
    explicit DkHostType(DkHandle hostType) : DkType(0, hostType) {}
    DkHandle IsValid() const override { return hostType_; }
};

class DkHostStringType : public DkHostType
{
public:
    using DkHostType::DkHostType;
};

class DkHostFunctionType : public DkHostType
{
public:
    using DkHostType::DkHostType;
};

class DkHostPointerType : public DkHostType
{
public:
    using DkHostType::DkHostType;
};

class DkHostFileType : public DkHostType
{
public:
    using DkHostType::DkHostType;
};

// The C type a text names in a scope (or in the current context); empty when it names none.
DkCType ParseCType(const std::string& typeText, const DkContext& scope);
DkCType ParseCType(const std::string& typeText);
