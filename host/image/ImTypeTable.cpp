#include "image/ImTypeTable.h"

namespace
{

struct BaseRow
{
    const char* name;
    ImTypeKind kind;
    uint32_t size;
    bool isSigned;
    bool isChar;
    bool isBool;
};

// The ARM EABI sizes: int and long are 32 bits, plain char is unsigned.
constexpr BaseRow kBaseTypes[] = {
    {"void", ImTypeKind::Void, 0, false, false, false},
    {"char", ImTypeKind::Integer, 1, false, true, false},
    {"signed char", ImTypeKind::Integer, 1, true, true, false},
    {"unsigned char", ImTypeKind::Integer, 1, false, true, false},
    {"short", ImTypeKind::Integer, 2, true, false, false},
    {"unsigned short", ImTypeKind::Integer, 2, false, false, false},
    {"int", ImTypeKind::Integer, 4, true, false, false},
    {"unsigned int", ImTypeKind::Integer, 4, false, false, false},
    {"long", ImTypeKind::Integer, 4, true, false, false},
    {"unsigned long", ImTypeKind::Integer, 4, false, false, false},
    {"long long", ImTypeKind::Integer, 8, true, false, false},
    {"unsigned long long", ImTypeKind::Integer, 8, false, false, false},
    {"_Bool", ImTypeKind::Integer, 1, false, false, true},
    {"float", ImTypeKind::Float, 4, true, false, false},
    {"double", ImTypeKind::Float, 8, true, false, false},
    {"long double", ImTypeKind::Float, 8, true, false, false},
};

// Class membership: each kind belongs to its own class and those above it.
bool KindInClass(const ImType& type, uint32_t typeClass)
{
    switch (typeClass)
    {
    case ImClassData:
        return type.kind != ImTypeKind::Function;
    case ImClassScalar:
        return type.kind == ImTypeKind::Integer || type.kind == ImTypeKind::Enum ||
               type.kind == ImTypeKind::Float || type.kind == ImTypeKind::Pointer;
    case ImClassInteger:
        return type.kind == ImTypeKind::Integer || type.kind == ImTypeKind::Enum;
    case ImClassEnum:
        return type.kind == ImTypeKind::Enum;
    case ImClassFloat:
        return type.kind == ImTypeKind::Float;
    case ImClassPointer:
        return type.kind == ImTypeKind::Pointer;
    case ImClassAggregate:
        return type.kind == ImTypeKind::Array || type.kind == ImTypeKind::Struct ||
               type.kind == ImTypeKind::Union;
    case ImClassArray:
        return type.kind == ImTypeKind::Array;
    case ImClassStructure:
        return type.kind == ImTypeKind::Struct || type.kind == ImTypeKind::Union;
    case ImClassStruct:
        return type.kind == ImTypeKind::Struct;
    case ImClassUnion:
        return type.kind == ImTypeKind::Union;
    case ImClassFunction:
        return type.kind == ImTypeKind::Function;
    case ImClassVoid:
        return type.kind == ImTypeKind::Void;
    default: // target types do not occur in C images
        return false;
    }
}

} // namespace

ImTypeTable::ImTypeTable()
{
    for (const BaseRow& row : kBaseTypes)
    {
        ImType type;
        type.kind = row.kind;
        type.name = row.name;
        type.size = row.size;
        type.isSigned = row.isSigned;
        type.isChar = row.isChar;
        type.isBool = row.isBool;
        m_baseTypes.emplace_back(row.name, Add(std::move(type)));
    }
}

ImTypeId ImTypeTable::Add(ImType type)
{
    m_types.push_back(std::move(type));
    return static_cast<ImTypeId>(m_types.size());
}

const ImType* ImTypeTable::Get(ImTypeId id) const
{
    return id == 0 || id > m_types.size() ? nullptr : &m_types[id - 1];
}

ImType* ImTypeTable::GetMutable(ImTypeId id)
{
    return id == 0 || id > m_types.size() ? nullptr : &m_types[id - 1];
}

ImTypeId ImTypeTable::Resolve(ImTypeId id) const
{
    // A bounded walk: a malformed image must not loop us forever.
    for (size_t hops = 0; hops <= m_types.size(); ++hops)
    {
        const ImType* type = Get(id);
        if (type == nullptr || type->kind != ImTypeKind::Typedef)
            return type == nullptr ? 0 : id;
        id = type->target;
    }
    return 0;
}

const ImType* ImTypeTable::Resolved(ImTypeId id) const
{
    return Get(Resolve(id));
}

uint32_t ImTypeTable::SizeOf(ImTypeId id) const
{
    const ImType* type = Resolved(id);
    return type == nullptr ? 0 : type->size;
}

ImTypeId ImTypeTable::AsClass(ImTypeId id, uint32_t typeClass) const
{
    const ImType* type = Resolved(id);
    return type != nullptr && KindInClass(*type, typeClass) ? id : 0;
}

int32_t ImTypeTable::ScalarKind(ImTypeId id) const
{
    const ImType* type = Resolved(id);
    if (type == nullptr)
        return 0;
    switch (type->kind)
    {
    case ImTypeKind::Integer:
    case ImTypeKind::Enum:
    {
        if (type->isBool)
            return 9;
        int32_t base = type->size == 1 ? 1 : type->size == 2 ? 3 : type->size == 4 ? 5 : 7;
        return base + (type->isSigned ? 1 : 0);
    }
    case ImTypeKind::Float:
        return type->size == 4 ? 10 : 11;
    case ImTypeKind::Pointer:
        return 12;
    default:
        return 0;
    }
}

ImTypeId ImTypeTable::PointerTo(ImTypeId target)
{
    for (size_t i = 0; i < m_types.size(); ++i)
    {
        if (m_types[i].kind == ImTypeKind::Pointer && m_types[i].target == target)
            return static_cast<ImTypeId>(i + 1);
    }
    ImType pointer;
    pointer.kind = ImTypeKind::Pointer;
    pointer.size = 4;
    pointer.target = target;
    return Add(std::move(pointer));
}

ImTypeId ImTypeTable::BaseType(std::string_view cName) const
{
    for (const auto& [name, id] : m_baseTypes)
    {
        if (name == cName)
            return id;
    }
    return 0;
}

std::string ImTypeTable::Decorate(ImTypeId id, const std::string& inner, int depth) const
{
    // Only a damaged image makes a type contain itself; its name then ends in "?".
    constexpr int kMaxDepth = 64;
    if (depth > kMaxDepth)
        return "? " + inner;
    const ImType* type = Get(id);
    if (type == nullptr)
        return inner.empty() ? "void" : "void " + inner;
    switch (type->kind)
    {
    case ImTypeKind::Pointer:
    {
        const ImType* target = Resolved(type->target);
        bool needsParens = target != nullptr &&
                           (target->kind == ImTypeKind::Array || target->kind == ImTypeKind::Function) &&
                           Get(type->target)->kind != ImTypeKind::Typedef;
        return Decorate(type->target, needsParens ? "(*" + inner + ")" : "*" + inner, depth + 1);
    }
    case ImTypeKind::Array:
        return Decorate(type->target, inner + "[" + std::to_string(type->length) + "]", depth + 1);
    case ImTypeKind::Function:
    {
        std::string list;
        for (size_t i = 0; i < type->parameters.size(); ++i)
            list += (i == 0 ? "" : ", ") + Decorate(type->parameters[i], "", depth + 1);
        if (type->variadic)
            list += list.empty() ? "..." : ", ...";
        if (list.empty())
            list = "void";
        return Decorate(type->target, inner + "(" + list + ")", depth + 1);
    }
    default:
    {
        std::string base;
        if (type->kind == ImTypeKind::Struct)
            base = "struct " + type->name;
        else if (type->kind == ImTypeKind::Union)
            base = "union " + type->name;
        else if (type->kind == ImTypeKind::Enum)
            base = "enum " + type->name;
        else
            base = type->name;
        if (inner.empty())
            return base;
        return base + " " + inner;
    }
    }
}

std::string ImTypeTable::Name(ImTypeId id) const
{
    return Decorate(id, "", 0);
}
