#pragma once
// C types of the application image and the base types the expression evaluator needs of its
// own. A type is named by a small id (1-based; 0 is no type) that stays valid while the table
// lives, so the kernel stand-in can hand ids out as type handles.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using ImTypeId = uint32_t;

enum class ImTypeKind
{
    Void,
    Integer, // also char and _Bool
    Enum,
    Float,
    Pointer,
    Array,
    Struct,
    Union,
    Function,
    Typedef,
    Qualified, // const and/or volatile of its target
};

// The kernel's type classes, as Type_AsKind takes them.
enum ImTypeClass : uint32_t
{
    ImClassData = 1,
    ImClassScalar = 2,
    ImClassInteger = 3,
    ImClassEnum = 4,
    ImClassFloat = 5,
    ImClassTarget = 6,
    ImClassPointer = 7,
    ImClassAggregate = 8,
    ImClassArray = 9,
    ImClassStructure = 10,
    ImClassStruct = 11,
    ImClassUnion = 12,
    ImClassFunction = 13,
    ImClassVoid = 14,
};

struct ImField
{
    std::string name;
    ImTypeId type = 0;
    uint32_t offset = 0; // bytes from the start of the structure
    // Bit-fields: the width, and the first bit counted from the start of the structure
    // (little-endian, bit 0 is the lowest bit of byte 0). 0 for ordinary members.
    uint32_t bitSize = 0;
    uint32_t bitOffset = 0;
};

struct ImEnumerator
{
    std::string name;
    int64_t value = 0;
};

struct ImType
{
    ImTypeKind kind = ImTypeKind::Void;
    std::string name;      // base type or typedef name, or the tag of a struct, union or enum
    uint32_t size = 0;     // bytes; 0 for void and functions
    bool isSigned = false; // integers and enums
    bool isChar = false;
    bool isBool = false;
    bool isConst = false; // qualified types
    bool isVolatile = false;
    ImTypeId target = 0; // pointer target, array element, typedef or qualified target, function result
    uint32_t length = 0; // array elements
    std::vector<ImField> fields;
    std::vector<ImEnumerator> enumerators;
    std::vector<ImTypeId> parameters;
    bool variadic = false;
};

class ImTypeTable
{
public:
    ImTypeTable();

    ImTypeId Add(ImType type);
    const ImType* Get(ImTypeId id) const;
    ImType* GetMutable(ImTypeId id);
    size_t Count() const { return m_types.size(); }

    // Follows typedefs and qualifiers; 0 stays 0.
    ImTypeId Resolve(ImTypeId id) const;
    // The resolved type, or null.
    const ImType* Resolved(ImTypeId id) const;
    // "int", "unsigned char *", "struct record", "int [5]", "int (*)(int, char)",
    // "const volatile u32_t", "const char * const"
    std::string Name(ImTypeId id) const;
    // A member of a structure or union by name, also one inside a member that has no name of
    // its own (an anonymous structure or union); its offsets then count from the outer
    // structure. False when there is no such member.
    bool FindField(ImTypeId structure, std::string_view name, ImField& out) const;
    // The type itself when it (after typedefs) belongs to the kernel's class, else 0.
    ImTypeId AsClass(ImTypeId id, uint32_t typeClass) const;
    // The kernel's scalar kind: 1..8 unsigned/signed integers of 1, 2, 4, 8 bytes (odd
    // unsigned, even signed), 9 _Bool, 10 float, 11 double, 12 pointer; 0 when not scalar.
    int32_t ScalarKind(ImTypeId id) const;
    uint32_t SizeOf(ImTypeId id) const;

    // A pointer to the type, made on demand and reused.
    ImTypeId PointerTo(ImTypeId target);
    // The type with const and/or volatile added, made on demand and reused; qualifiers
    // already on the type are kept. Without either qualifier the type itself.
    ImTypeId Qualify(ImTypeId target, bool isConst, bool isVolatile);
    // Built-in base types, present in every table.
    ImTypeId BaseType(std::string_view cName) const;

    ImTypeId Int() const { return BaseType("int"); }
    ImTypeId UnsignedInt() const { return BaseType("unsigned int"); }
    ImTypeId LongLong() const { return BaseType("long long"); }
    ImTypeId UnsignedLongLong() const { return BaseType("unsigned long long"); }
    ImTypeId Double() const { return BaseType("double"); }
    ImTypeId Float() const { return BaseType("float"); }

private:
    // `isConst` and `isVolatile` are qualifiers met on the way that have not been shown yet.
    std::string Decorate(ImTypeId id, const std::string& inner, int depth, bool isConst,
                         bool isVolatile) const;
    // `star` is "*" with the pointer's own qualifiers after it.
    std::string DecoratePointer(const ImType& pointer, const std::string& star, const std::string& inner,
                                int depth) const;
    bool FindFieldIn(ImTypeId structure, std::string_view name, ImField& out, int depth) const;

    std::vector<ImType> m_types;
    std::vector<std::pair<std::string, ImTypeId>> m_baseTypes;
    std::map<std::tuple<ImTypeId, bool, bool>, ImTypeId> m_qualified; // target, const, volatile
};
