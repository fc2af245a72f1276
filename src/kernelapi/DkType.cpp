/*
 * Implements the type wrappers by forwarding each question to a kernel operation looked up with
 * KernelOp. When the kernel lacks that operation, the answer is 0, empty text or an empty wrapper.
 * Narrowing asks the kernel for the same type seen as a given DkTypeKind: C kinds go through the C
 * handle, host kinds through the host handle. Type formats share a Rep that hands the kernel's
 * format back when the last copy goes, and a format opens cursors over values. Cursors clone their
 * kernel handle on copy and free it on destruction.
 */
#include "kernelapi/DkType.h"

#include "kernelapi/DkValue.h"
#include "kernelapi/internal/DkKernelCall.h"

namespace
{

// Asks the kernel for the C type seen as the given kind. The answer is 0 when the kernel has no
// such operation, and callers wrap that into an empty type.
DkHandle AsKind(DkHandle cType, DkTypeKind kind)
{
    const auto asKind = KernelOp<DkKopFn_Type_AsKind>(DkKop_Type_AsKind);
    return asKind ? asKind(cType, static_cast<uint32_t>(kind)) : 0;
}

// The same question for host types, through the host operation and the kind numbers 15 to 18.
DkHandle AsHostKind(DkHandle hostType, DkTypeKind kind)
{
    const auto asKind = KernelOp<DkKopFn_HostType_AsKind>(DkKop_HostType_AsKind);
    return asKind ? asKind(hostType, static_cast<uint32_t>(kind)) : 0;
}

// One-handle questions: a type handle in, an answer out (0 when the kernel has no operation).
template <typename Fn> auto Ask(DkKernelOp index, DkHandle type) -> decltype(std::declval<Fn>()(0))
{
    // The return type is whatever Fn answers for one handle. When the operation is missing, the
    // result is value-initialized, so 0 or a null pointer.
    const auto op = KernelOp<Fn>(index);
    return op ? op(type) : decltype(std::declval<Fn>()(0)){};
}

// As Ask, with an index passed after the handle, as field and parameter lookups need.
template <typename Fn>
auto AskAt(DkKernelOp index, DkHandle type, uint32_t at) -> decltype(std::declval<Fn>()(0, 0))
{
    const auto op = KernelOp<Fn>(index);
    return op ? op(type, at) : decltype(std::declval<Fn>()(0, 0)){};
}

} // namespace

// --- conversions

DkCType DkType::AsCType() const
{
    // No kernel call: the C handle is rewrapped as is, so a host-only type gives an empty DkCType.
    return DkCType(cType_);
}

// Each generated As...Type wraps whatever the kernel answers for cType_, so a 0 answer gives an
// empty wrapper of that class.
#define DK_TYPE_AS(Class, Kind)                                                                              \
    Class DkType::As##Kind##Type() const                                                                     \
    {                                                                                                        \
        return Class(AsKind(cType_, DkTypeKind::Kind));                                                      \
    }

DK_TYPE_AS(DkDataType, Data)
DK_TYPE_AS(DkScalarType, Scalar)
DK_TYPE_AS(DkIntegerType, Integer)
DK_TYPE_AS(DkEnumType, Enum)
DK_TYPE_AS(DkFloatType, Float)
DK_TYPE_AS(DkTargetType, Target)
DK_TYPE_AS(DkPointerType, Pointer)
DK_TYPE_AS(DkAggregateType, Aggregate)
DK_TYPE_AS(DkArrayType, Array)
DK_TYPE_AS(DkStructureType, Structure)
DK_TYPE_AS(DkStructType, Struct)
DK_TYPE_AS(DkUnionType, Union)
DK_TYPE_AS(DkFunctionType, Function)
DK_TYPE_AS(DkVoidType, Void)
#undef DK_TYPE_AS

DkHostType DkType::AsHostType() const
{
    // No kernel call: the host handle is rewrapped, so a C-only type gives an empty DkHostType.
    return DkHostType(hostType_);
}

#define DK_HOST_TYPE_AS(Class, Kind)                                                                         \
    Class DkType::As##Kind##Type() const                                                                     \
    {                                                                                                        \
        return Class(AsHostKind(hostType_, DkTypeKind::Kind));                                               \
    }

DK_HOST_TYPE_AS(DkHostStringType, HostString)
DK_HOST_TYPE_AS(DkHostFunctionType, HostFunction)
DK_HOST_TYPE_AS(DkHostPointerType, HostPointer)
DK_HOST_TYPE_AS(DkHostFileType, HostFile)
#undef DK_HOST_TYPE_AS

std::string DkType::GetName(bool flag) const
{
    // The C handle wins when both handles are set. flag is passed as 1 or 0, and the kernel's text
    // is taken over into the string.
    if (cType_ != 0)
    {
        const auto name = KernelOp<DkKopFn_Type_GetName>(DkKop_Type_GetName);
        return name ? TakeKernelText(name(cType_, flag ? 1 : 0)) : std::string();
    }
    if (hostType_ != 0)
    {
        const auto name = KernelOp<DkKopFn_HostType_GetName>(DkKop_HostType_GetName);
        return name ? TakeKernelText(name(hostType_, flag ? 1 : 0)) : std::string();
    }
    // With neither handle set, the name is empty.
    return {};
}

DkTypeFormat DkType::GetFormat() const
{
    // Only C types have formats: a host type or an empty wrapper gets a format of handle 0, which
    // its Rep never frees.
    if (cType_ == 0)
        return DkTypeFormat(0);
    return DkTypeFormat(Ask<DkKopFn_Type_GetFormat>(DkKop_Type_GetFormat, cType_));
}

// --- operations of the classes

DkPointerType DkCType::PointerTo() const
{
    return DkPointerType(Ask<DkKopFn_Type_PointerTo>(DkKop_Type_PointerTo, cType_));
}

uint32_t DkDataType::GetSize() const
{
    return Ask<DkKopFn_DataType_GetSize>(DkKop_DataType_GetSize, cType_);
}

int32_t DkScalarType::GetBitSize() const
{
    return Ask<DkKopFn_ScalarType_Op19C>(DkKop_ScalarType_Op19C, cType_);
}

uint32_t DkScalarType::GetScalarKind() const
{
    const int32_t kind = Ask<DkKopFn_ScalarType_GetKind>(DkKop_ScalarType_GetKind, cType_);
    // Answers outside 0..22 collapse to 23, so 40 gives 23 and -1 gives 23. A missing operation
    // makes Ask answer 0, which passes through as kind 0.
    return kind >= 0 && kind <= 22 ? static_cast<uint32_t>(kind) : 23;
}

DkCType DkPointerType::GetTargetType() const
{
    return DkCType(Ask<DkKopFn_PointerType_GetTarget>(DkKop_PointerType_GetTarget, cType_));
}

DkIntegerType DkPointerType::GetIntegerType() const
{
    return DkIntegerType(Ask<DkKopFn_PointerType_GetIntegerType>(DkKop_PointerType_GetIntegerType, cType_));
}

DkCType DkArrayType::GetElementType() const
{
    return DkCType(Ask<DkKopFn_ArrayType_GetElement>(DkKop_ArrayType_GetElement, cType_));
}

uint32_t DkArrayType::GetLength() const
{
    return Ask<DkKopFn_ArrayType_GetLength>(DkKop_ArrayType_GetLength, cType_);
}

std::string DkStructureType::GetTag() const
{
    // The kernel's tag text is taken over and copied into the string.
    return TakeKernelText(Ask<DkKopFn_StructureType_GetTag>(DkKop_StructureType_GetTag, cType_));
}

uint32_t DkStructureType::GetFieldCount() const
{
    return Ask<DkKopFn_StructureType_GetFieldCount>(DkKop_StructureType_GetFieldCount, cType_);
}

DkCType DkStructureType::GetFieldType(uint32_t index) const
{
    // index is passed as given; nothing here checks it against GetFieldCount.
    return DkCType(
        AskAt<DkKopFn_StructureType_GetFieldType>(DkKop_StructureType_GetFieldType, cType_, index));
}

std::string DkStructureType::GetFieldName(uint32_t index) const
{
    return TakeKernelText(
        AskAt<DkKopFn_StructureType_GetFieldName>(DkKop_StructureType_GetFieldName, cType_, index));
}

uint32_t DkStructureType::GetFieldOffset(uint32_t index) const
{
    return AskAt<DkKopFn_StructureType_GetFieldOffset>(DkKop_StructureType_GetFieldOffset, cType_, index);
}

DkCType DkFunctionType::GetReturnType() const
{
    return DkCType(Ask<DkKopFn_FunctionType_GetReturnType>(DkKop_FunctionType_GetReturnType, cType_));
}

uint32_t DkFunctionType::GetParameterCount() const
{
    return Ask<DkKopFn_FunctionType_GetParameterCount>(DkKop_FunctionType_GetParameterCount, cType_);
}

DkCType DkFunctionType::GetParameterType(uint32_t index) const
{
    return DkCType(
        AskAt<DkKopFn_FunctionType_GetParameterType>(DkKop_FunctionType_GetParameterType, cType_, index));
}

DkCType ParseCType(const std::string& typeText, const DkContext& scope)
{
    const auto parse = KernelOp<DkKopFn_Type_Parse>(DkKop_Type_Parse);
    // The text goes over as a C string, so anything after an embedded NUL is not seen. The result
    // is an empty type when the kernel has no parse operation.
    return DkCType(parse ? parse(typeText.c_str(), scope.GetHandle()) : 0);
}

DkCType ParseCType(const std::string& typeText)
{
    // Without a current-context operation, context 0 is passed to the parser.
    const auto current = KernelOp<DkKopFn_Context_GetCurrent>(DkKop_Context_GetCurrent);
    const auto parse = KernelOp<DkKopFn_Type_Parse>(DkKop_Type_Parse);
    return DkCType(parse ? parse(typeText.c_str(), current ? current() : 0) : 0);
}

// --- formats and cursors

struct DkTypeFormat::Rep
{
    // Stays 0 in a default-made format.
    DkHandle handle = 0;
    // A format the kernel never made (handle 0) is not handed back.
    ~Rep()
    {
        if (handle != 0)
            if (const auto release = KernelOp<DkKopFn_Format_Free>(DkKop_Format_Free))
                release(handle);
    }
};

// Every format, even an empty one, has a Rep, so GetHandle can always dereference rep_.
DkTypeFormat::DkTypeFormat() : rep_(std::in_place) {}

DkTypeFormat::DkTypeFormat(DkHandle handle) : rep_(std::in_place, handle) {}

// Copies share the Rep rather than cloning the kernel format.
DkTypeFormat::DkTypeFormat(const DkTypeFormat& other) = default;
DkTypeFormat& DkTypeFormat::operator=(const DkTypeFormat& other) = default;
DkTypeFormat::~DkTypeFormat() = default;

DkHandle DkTypeFormat::GetHandle() const
{
    return rep_->handle;
}

DkFormatCursor DkTypeFormat::OpenCursor(const DkValue& value) const
{
    const auto open = KernelOp<DkKopFn_Context_Op1E0>(DkKop_Context_Op1E0);
    // The cursor is opened over the value's handle and its context. It gets handle 0 when the
    // operation is missing.
    return DkFormatCursor(open ? open(rep_->handle, value.GetHandle(), value.GetContextHandle()) : 0);
}

// A copy asks the kernel for a new cursor through Clone1F4, so each cursor frees only its own
// handle.
DkFormatCursor::DkFormatCursor(const DkFormatCursor& other)
    : handle_(Ask<DkKopFn_Handle_Clone1F4>(DkKop_Handle_Clone1F4, other.handle_))
{
}

DkFormatCursor& DkFormatCursor::operator=(const DkFormatCursor& other)
{
    // Without this check, the own handle would be freed before it is cloned from.
    if (this == &other)
        return *this;
    if (const auto release = KernelOp<DkKopFn_Handle_Free1E8>(DkKop_Handle_Free1E8))
        release(handle_);
    handle_ = Ask<DkKopFn_Handle_Clone1F4>(DkKop_Handle_Clone1F4, other.handle_);
    return *this;
}

DkFormatCursor::~DkFormatCursor()
{
    if (const auto release = KernelOp<DkKopFn_Handle_Free1E8>(DkKop_Handle_Free1E8))
        release(handle_);
}

const void* DkFormatCursor::IsActive() const
{
    // Active when Op1E4 answers 0. A missing operation also yields 0 through Ask, so the cursor
    // then counts as active; the pointer serves only as a truth value.
    return Ask<DkKopFn_Handle_Op1E4>(DkKop_Handle_Op1E4, handle_) == 0 ? this : nullptr;
}

int32_t DkFormatCursor::QueryInt() const
{
    return Ask<DkKopFn_Handle_Op1EC>(DkKop_Handle_Op1EC, handle_);
}

int32_t DkFormatCursor::Fetch(DkValue& out) const
{
    // out is reset first, so it never keeps a previous value's handle. The result is -1 when the
    // kernel has no fetch operation.
    out = DkValue();
    const auto fetch = KernelOp<DkKopFn_Handle_Op1F0>(DkKop_Handle_Op1F0);
    return fetch ? fetch(handle_, out.GetHandle()) : -1;
}
