/*
 * Holds every type of an image in one vector addressed by 1-based ids, so that 0 means no type,
 * and seeds it with the C base types at their ARM sizes. Typedef and qualified entries point at a
 * target and are walked by Resolve, which the size, class and scalar queries go through. PointerTo
 * and Qualify reuse existing entries instead of adding duplicates. Field lookup descends into
 * anonymous members, and Name rebuilds a C declaration by passing a growing declarator from the
 * outer type down to the base type.
 */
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
    // A class that contains others accepts their kinds too: an enum is also Integer, Scalar and
    // Data. A class number not listed matches nothing.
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
    // Rows are added in table order, so "void" gets id 1 and the rest follow. m_baseTypes keeps
    // each spelling with its id for BaseType.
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
    // The id is the new size, one past the index, which keeps 0 free to mean no type.
    return static_cast<ImTypeId>(m_types.size());
}

const ImType* ImTypeTable::Get(ImTypeId id) const
{
    // Id 0 and ids past the end both give null.
    return id == 0 || id > m_types.size() ? nullptr : &m_types[id - 1];
}

ImType* ImTypeTable::GetMutable(ImTypeId id)
{
    return id == 0 || id > m_types.size() ? nullptr : &m_types[id - 1];
}

// Each hop follows one typedef or qualifier. A chain without a cycle visits each entry only once,
// so running out of hops means a cycle and gives 0, as does an unknown id.
ImTypeId ImTypeTable::Resolve(ImTypeId id) const
{
    // A bounded walk: a malformed image must not loop us forever.
    for (size_t hops = 0; hops <= m_types.size(); ++hops)
    {
        const ImType* type = Get(id);
        if (type == nullptr || (type->kind != ImTypeKind::Typedef && type->kind != ImTypeKind::Qualified))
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
    // Answers the id as given, not the resolved one, so a typedef id survives the check.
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
        // Sizes 1, 2 and 4 give 1, 3 and 5, any other size gives 7, and signed types add one:
        // short gives 4 and plain char 1. _Bool gives 9 whatever its size.
        int32_t base = type->size == 1 ? 1 : type->size == 2 ? 3 : type->size == 4 ? 5 : 7;
        return base + (type->isSigned ? 1 : 0);
    }
    case ImTypeKind::Float:
        // 4-byte floats give 10 and others 11; pointers give 12; all other kinds give 0.
        return type->size == 4 ? 10 : 11;
    case ImTypeKind::Pointer:
        return 12;
    default:
        return 0;
    }
}

ImTypeId ImTypeTable::PointerTo(ImTypeId target)
{
    // A pointer to the same target is reused, found by a linear scan. New pointers are 4 bytes.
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

ImTypeId ImTypeTable::Qualify(ImTypeId target, bool isConst, bool isVolatile)
{
    // One level of qualifiers: those already on the target join the new ones.
    if (const ImType* inner = Get(target); inner != nullptr && inner->kind == ImTypeKind::Qualified)
    {
        // Example: Qualify(const int, false, true) makes one entry, const volatile over int,
        // rather than volatile over const.
        isConst = isConst || inner->isConst;
        isVolatile = isVolatile || inner->isVolatile;
        target = inner->target;
    }
    // When no flags are asked and none are merged, the target is returned unchanged and no entry
    // is added.
    if (!isConst && !isVolatile)
        return target;
    const auto key = std::make_tuple(target, isConst, isVolatile);
    // Keyed by target and both flags, so the same qualification is made only once.
    if (auto known = m_qualified.find(key); known != m_qualified.end())
        return known->second;
    // No size of its own: the target may still be in the making (a structure that points to a
    // const instance of itself), and sizes are asked through Resolve anyway.
    ImType qualified;
    qualified.kind = ImTypeKind::Qualified;
    qualified.isConst = isConst;
    qualified.isVolatile = isVolatile;
    qualified.target = target;
    const ImTypeId id = Add(std::move(qualified));
    m_qualified.emplace(key, id);
    return id;
}

bool ImTypeTable::FindField(ImTypeId structure, std::string_view name, ImField& out) const
{
    // An empty name is refused, because anonymous members have empty names and would otherwise
    // match.
    return !name.empty() && FindFieldIn(structure, name, out, 0);
}

bool ImTypeTable::FindFieldIn(ImTypeId structure, std::string_view name, ImField& out, int depth) const
{
    // Only a damaged image nests anonymous members this deep.
    constexpr int kMaxDepth = 64;
    const ImType* type = Resolved(structure);
    if (type == nullptr || depth > kMaxDepth ||
        (type->kind != ImTypeKind::Struct && type->kind != ImTypeKind::Union))
        return false;
    // In declaration order, so that the first member of that name wins as in C.
    for (const ImField& field : type->fields)
    {
        if (field.name == name)
        {
            out = field;
            return true;
        }
        ImField inner;
        // An anonymous struct or union is searched in place, and the offsets of its member are
        // moved by its own. Example: a field at 4 inside an anonymous union at 8 comes out at 12,
        // and a bit field's bitOffset gains 64.
        if (field.name.empty() && FindFieldIn(field.type, name, inner, depth + 1))
        {
            inner.offset += field.offset;
            if (inner.bitSize != 0)
                inner.bitOffset += field.offset * 8;
            out = std::move(inner);
            return true;
        }
    }
    return false;
}

ImTypeId ImTypeTable::BaseType(std::string_view cName) const
{
    // Exact spelling only: "unsigned" or "long int" give 0.
    for (const auto& [name, id] : m_baseTypes)
    {
        if (name == cName)
            return id;
    }
    return 0;
}

namespace
{

std::string QualifierText(bool isConst, bool isVolatile)
{
    if (isConst && isVolatile)
        return "const volatile";
    return isConst ? "const" : "volatile";
}

// A declarator joined to the star left of it: "*" and "*" make "**", "* const" and "*" make
// "* const *", "* const" and "[2]" make "* const[2]".
std::string JoinDeclarator(const std::string& left, const std::string& inner)
{
    if (inner.empty() || left.back() == '*' || inner.front() == '[' || inner.front() == '(')
        return left + inner;
    return left + " " + inner;
}

} // namespace

// Builds the declaration inside out. inner is the declarator so far; each level wraps it and hands
// it to its target, and pending qualifiers travel down until a pointer or base type writes them.
// Example: a pointer to const char gives "*", then "const" is written on char, making "const char
// *".
std::string ImTypeTable::Decorate(ImTypeId id, const std::string& inner, int depth, bool isConst,
                                  bool isVolatile) const
{
    // Only a damaged image makes a type contain itself; its name then ends in "?".
    constexpr int kMaxDepth = 64;
    if (depth > kMaxDepth)
        return "? " + inner;
    const ImType* type = Get(id);
    // Id 0 or an unknown id prints as void, so a pointer with target 0 reads "void *".
    if (type == nullptr)
        return inner.empty() ? "void" : "void " + inner;
    switch (type->kind)
    {
    case ImTypeKind::Qualified:
        // Qualifiers show where C writes them: left of a name ("const int", "volatile struct
        // record"), right of a pointer's star ("char * const"), and on an array's elements.
        return Decorate(type->target, inner, depth + 1, isConst || type->isConst,
                        isVolatile || type->isVolatile);
    case ImTypeKind::Pointer:
    {
        std::string star = "*";
        if (isConst || isVolatile)
        {
            // A const pointer to char gives the star "* const" and ends as "char * const".
            star += ' ';
            star += QualifierText(isConst, isVolatile);
        }
        return DecoratePointer(*type, star, inner, depth);
    }
    case ImTypeKind::Array:
        // Qualifiers on an array pass to its elements. An array of two pointers to int becomes
        // "*[2]" and then "int *[2]".
        return Decorate(type->target, inner + "[" + std::to_string(type->length) + "]", depth + 1, isConst,
                        isVolatile);
    case ImTypeKind::Function:
    {
        std::string list;
        for (size_t i = 0; i < type->parameters.size(); ++i)
        {
            if (i > 0)
                list += ", ";
            // Each parameter is named on its own, with no qualifiers carried in. No parameters
            // print as "void", a variadic list ends in "...", and the return type then wraps
            // "inner(list)".
            list += Decorate(type->parameters[i], "", depth + 1, false, false);
        }
        if (type->variadic)
            list += list.empty() ? "..." : ", ...";
        if (list.empty())
            list = "void";
        return Decorate(type->target, inner + "(" + list + ")", depth + 1, false, false);
    }
    default:
    {
        std::string base;
        if (isConst || isVolatile)
        {
            base = QualifierText(isConst, isVolatile);
            base += ' ';
        }
        if (type->kind == ImTypeKind::Struct || type->kind == ImTypeKind::Union ||
            type->kind == ImTypeKind::Enum)
        {
            base += type->kind == ImTypeKind::Struct  ? "struct "
                    : type->kind == ImTypeKind::Union ? "union "
                                                      : "enum ";
            // A type without a tag is shown by its shape, as it was declared.
            base += type->name.empty() ? "{...}" : type->name;
        }
        else
            base += type->name;
        if (inner.empty())
            return base;
        base += ' ';
        base += inner;
        return base;
    }
    }
}

std::string ImTypeTable::DecoratePointer(const ImType& pointer, const std::string& star,
                                         const std::string& inner, int depth) const
{
    // A pointer to an array or function needs parentheses, unless a typedef names the target.
    const ImType* target = Resolved(pointer.target);
    const ImType* named = Get(pointer.target);
    while (named != nullptr && named->kind == ImTypeKind::Qualified)
        named = Get(named->target);
    // Example: a pointer to an array of 3 int gives "(*)" and then "int (*)[3]". When a typedef
    // names the target, its name is printed with no parentheses, as "arr *". Qualifiers on the
    // target are looked through before this check.
    bool needsParens = target != nullptr &&
                       (target->kind == ImTypeKind::Array || target->kind == ImTypeKind::Function) &&
                       named != nullptr && named->kind != ImTypeKind::Typedef;
    std::string declarator = JoinDeclarator(star, inner);
    if (needsParens)
    {
        declarator.insert(declarator.begin(), '(');
        declarator += ')';
    }
    // The qualifiers are already written into the star, so none pass on to the target.
    return Decorate(pointer.target, declarator, depth + 1, false, false);
}

std::string ImTypeTable::Name(ImTypeId id) const
{
    // A whole type name starts from an empty declarator and no qualifiers.
    return Decorate(id, "", 0, false, false);
}
