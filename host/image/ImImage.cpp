/*
 * Builds an in-memory model of an ELF program from its sections, its DWARF debug information and
 * its symbol table, then answers lookups of symbols, types, code statements, source files and
 * frame rules. Load opens the file and runs a Reader through ReadElf, ReadDwarf, ReadElfSymbols
 * and Finish in that order. ReadElfSymbols relies on the debug symbols already being present so
 * that it can drop duplicates. Finish sorts the statements and builds the name, address and
 * function indexes that every query searches. Symbol and statement ids are 1-based positions in
 * their vectors, with 0 meaning none. The libelf and libdw handles move into the image at the end
 * so that FrameRuleAt can still read call frame information.
 */
#include "image/ImImage.h"

#include "norfra/UxPathWithoutPassedSteps.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

namespace
{

// Deeper type nesting than this only comes from a damaged image; stop instead of overflowing
// the stack.
constexpr int kMaxTypeDepth = 200;

// Owns one file descriptor and closes it when destroyed. A negative descriptor from a failed open
// is held without being closed, so Load can construct the handle before it checks the open's
// result.
class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Copying is deleted so that two owners never close the same descriptor.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Lets std::unique_ptr release a libelf handle with elf_end.
struct ElfDeleter
{
    void operator()(Elf* elf) const { elf_end(elf); }
};
// Lets std::unique_ptr release a libdw handle with dwarf_end.
struct DwarfDeleter
{
    void operator()(Dwarf* dwarf) const { dwarf_end(dwarf); }
};

// Gives an empty string for an unnamed DIE; ReadVariable and ReadNamedType treat empty as "skip".
std::string DieName(Dwarf_Die* die)
{
    const char* name = dwarf_diename(die);
    return name == nullptr ? std::string() : std::string(name);
}

// dwarf_attr_integrate also follows DW_AT_abstract_origin and DW_AT_specification, so a concrete
// or defining DIE sees the flags of the DIE it refers to. An absent or unreadable flag counts as
// false.
bool Flag(Dwarf_Die* die, int attribute)
{
    Dwarf_Attribute attr;
    bool value = false;
    if (dwarf_attr_integrate(die, attribute, &attr) == nullptr || dwarf_formflag(&attr, &value) != 0)
        return false;
    return value;
}

// nullopt when the attribute is absent or does not read as an unsigned constant; callers choose
// their own default with value_or.
std::optional<Dwarf_Word> Unsigned(Dwarf_Die* die, int attribute)
{
    Dwarf_Attribute attr;
    Dwarf_Word value = 0;
    if (dwarf_attr_integrate(die, attribute, &attr) == nullptr || dwarf_formudata(&attr, &value) != 0)
        return std::nullopt;
    return value;
}

// False when the DIE has no DW_AT_type, which TypeOf turns into void.
bool TypeDie(Dwarf_Die* die, Dwarf_Die* typeDie)
{
    Dwarf_Attribute attr;
    return dwarf_attr_integrate(die, DW_AT_type, &attr) != nullptr &&
           dwarf_formref_die(&attr, typeDie) != nullptr;
}

// The operations of one expression, copied out of the debug information.
ImLocationExpression CopyExpression(Dwarf_Attribute* attr, const Dwarf_Op* ops, size_t count)
{
    // Copies each operation's fields into the image's own vector, which keeps no pointers into
    // libdw's data.
    ImLocationExpression expression;
    expression.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        ImLocationOp op;
        op.atom = ops[i].atom;
        op.number = ops[i].number;
        op.number2 = ops[i].number2;
        op.offset = ops[i].offset;
        Dwarf_Block block;
        // Only DW_OP_implicit_value carries a data block; when that block cannot be read, the op
        // keeps an empty one.
        if (op.atom == DW_OP_implicit_value && dwarf_getlocation_implicit_value(attr, &ops[i], &block) == 0)
            op.block.assign(block.data, block.data + block.length);
        expression.push_back(std::move(op));
    }
    return expression;
}

// A location attribute: one expression (an expression block) or a location list (an offset
// into the list section, DWARF 4 .debug_loc or DWARF 5 .debug_loclists alike).
ImLocationList ReadLocation(Dwarf_Die* die, int attribute)
{
    ImLocationList list;
    Dwarf_Attribute attr;
    // An absent attribute leaves present false, which StaticAddress rejects, so such a variable
    // gets no address.
    if (dwarf_attr(die, attribute, &attr) == nullptr)
        return list;
    list.present = true;
    // The block forms hold one expression inline; any other form is read as a reference into a
    // location list.
    const unsigned form = dwarf_whatform(&attr);
    if (form == DW_FORM_exprloc || form == DW_FORM_block1 || form == DW_FORM_block2 ||
        form == DW_FORM_block4 || form == DW_FORM_block)
    {
        Dwarf_Op* ops = nullptr;
        size_t count = 0;
        // An empty or unreadable expression stays empty: nothing is known of the variable.
        if (dwarf_getlocation(&attr, &ops, &count) == 0)
            list.expression = CopyExpression(&attr, ops, count);
        return list;
    }
    // Each list entry with a non-empty address range becomes an ImLocationRange of the same
    // expression copy.
    list.isList = true;
    Dwarf_Addr base = 0;
    Dwarf_Addr start = 0;
    Dwarf_Addr end = 0;
    Dwarf_Op* ops = nullptr;
    size_t count = 0;
    ptrdiff_t offset = 0;
    // dwarf_getlocations returns the offset of the next entry, 0 when the list ends and -1 on
    // failure, so the loop stops in either of the last two cases; base carries between calls.
    while ((offset = dwarf_getlocations(&attr, offset, &base, &start, &end, &ops, &count)) > 0)
    {
        // Entries that only mark a view hold at no address.
        if (end > start)
            list.ranges.push_back(ImLocationRange{start, end, CopyExpression(&attr, ops, count)});
    }
    return list;
}

// The value of DW_AT_const_value as the target would hold it in `size` bytes.
bool ReadConstBytes(Dwarf_Die* die, uint32_t size, bool isSigned, std::vector<uint8_t>& bytes)
{
    // Block forms are copied raw and zero-padded up to size but never cut. Integer forms are
    // written least significant byte first into max(size, 1) bytes. For example, a signed char
    // constant stored as DW_FORM_data1 0xFF is sign-extended from bit 7 to all ones, so a 4-byte
    // result is FF FF FF FF, which is -1.
    Dwarf_Attribute attr;
    if (dwarf_attr(die, DW_AT_const_value, &attr) == nullptr)
        return false;
    Dwarf_Block block;
    if (dwarf_formblock(&attr, &block) == 0)
    {
        bytes.assign(block.data, block.data + block.length);
        if (size > bytes.size())
            bytes.resize(size, 0);
        return true;
    }
    const unsigned form = dwarf_whatform(&attr);
    // DW_FORM_sdata and implicit_const already carry a sign, so they are read signed and skip the
    // extension below.
    uint64_t bits = 0;
    if (form == DW_FORM_sdata || form == DW_FORM_implicit_const)
    {
        Dwarf_Sword value = 0;
        if (dwarf_formsdata(&attr, &value) != 0)
            return false;
        bits = static_cast<uint64_t>(value);
    }
    else
    {
        // Forms other than data1, data2 and data4 count as 8 bytes wide here, so they are never
        // sign-extended.
        Dwarf_Word value = 0;
        if (dwarf_formudata(&attr, &value) != 0)
            return false;
        bits = value;
        // The fixed-size forms do not say whether they are signed; the variable's type does.
        const unsigned width = form == DW_FORM_data1   ? 1
                               : form == DW_FORM_data2 ? 2
                               : form == DW_FORM_data4 ? 4
                                                       : 8;
        // Worked case for data2 holding 0x8000 with isSigned: bit 15 is set, so bits becomes
        // 0xFFFFFFFFFFFF8000.
        if (isSigned && width < 8 && ((bits >> (8 * width - 1)) & 1) != 0)
            bits |= ~((uint64_t{1} << (8 * width)) - 1);
    }
    bytes.clear();
    // Bytes past the eighth repeat the sign: 0xFF for a negative signed value and 0 otherwise. A
    // size of 0 still gives one byte.
    for (uint32_t i = 0; i < std::max<uint32_t>(size, 1); ++i)
        bytes.push_back(i < 8 ? static_cast<uint8_t>(bits >> (8 * i))
                              : (isSigned && (bits >> 63) != 0 ? 0xFF : 0));
    return true;
}

// The code of a lexical block.
std::vector<ImCodeSpan> BlockSpans(Dwarf_Die* block)
{
    // dwarf_ranges covers both a low/high pc pair and DW_AT_ranges. Empty ranges are dropped, so a
    // block without code gives no spans.
    std::vector<ImCodeSpan> spans;
    Dwarf_Addr base = 0;
    Dwarf_Addr start = 0;
    Dwarf_Addr end = 0;
    ptrdiff_t offset = 0;
    while ((offset = dwarf_ranges(block, offset, &base, &start, &end)) > 0)
    {
        if (end > start)
            spans.push_back(ImCodeSpan{start, end});
    }
    return spans;
}

// Local copies of function-scope statics carry a number in the ELF symbol table
// ("calls.0"); the name the program uses is the part before it.
std::string_view StaticLocalName(std::string_view elfName)
{
    // For example "calls.0" gives "calls". "a.b" (non-digit suffix), ".5" (dot first) and "x."
    // (nothing after the dot) stay as they are.
    size_t dot = elfName.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == elfName.size())
        return elfName;
    for (size_t i = dot + 1; i < elfName.size(); ++i)
    {
        if (elfName[i] < '0' || elfName[i] > '9')
            return elfName;
    }
    return elfName.substr(0, dot);
}

// Static storage: a location of one address for the whole program.
bool StaticAddress(const ImLocationList& location, uint64_t& address)
{
    // Only a single DW_OP_addr counts. An address followed by further operations, or any location
    // list, is not a fixed address.
    if (!location.present || location.isList || location.expression.size() != 1 ||
        location.expression[0].atom != DW_OP_addr)
        return false;
    address = location.expression[0].number;
    return true;
}

// A variable DIE whose location is one fixed address: a static, wherever it is declared.
bool IsStaticVariable(Dwarf_Die* die)
{
    uint64_t address = 0;
    return dwarf_tag(die) == DW_TAG_variable && StaticAddress(ReadLocation(die, DW_AT_location), address);
}

// The abstract instance a concrete function or block of an inlined function points to.
bool AbstractOrigin(Dwarf_Die* die, Dwarf_Die* origin)
{
    // Uses dwarf_attr rather than the integrating form, so only the DIE's own
    // DW_AT_abstract_origin is followed.
    Dwarf_Attribute attr;
    return dwarf_attr(die, DW_AT_abstract_origin, &attr) != nullptr &&
           dwarf_formref_die(&attr, origin) != nullptr;
}

// Calls fn on each direct child in order; a DIE without children calls nothing. The same Dwarf_Die
// storage is reused for every sibling, so fn must copy a child it keeps, as CollectInlinedStatics
// does.
template <typename Fn> void ForEachChild(Dwarf_Die* parent, Fn&& fn)
{
    Dwarf_Die child;
    if (dwarf_child(parent, &child) != 0)
        return;
    do
    {
        fn(&child);
    } while (dwarf_siblingof(&child, &child) == 0);
}

// A path without the steps the system passes over, kept where a ".." follows a link on this
// machine, so that it still reaches the file the system reaches.
std::filesystem::path WithoutPassedSteps(const std::filesystem::path& path)
{
    return UxPathWithoutPassedSteps(path.string());
}

// A file name of a unit's debug information as a path: a relative one is read against the
// unit's folder (DW_AT_comp_dir), as the compiler ran there, and the steps the system passes
// over are taken out. A name stays relative only where the unit names no folder, or a relative
// one. The names of a program are few against its declarations: each is worked out once.
std::string UnitSourcePath(Dwarf_Die* unit, const char* name, std::map<std::string, std::string>& known)
{
    // Example: name "src/a.c" in a unit whose DW_AT_comp_dir is "/build" becomes "/build/src/a.c"
    // before steps are removed. A null or empty name gives an empty path. The cache is keyed on
    // the joined path, and a normalisation that comes out empty falls back to the name as written.
    if (name == nullptr || *name == '\0')
        return std::string();
    std::filesystem::path path(name);
    Dwarf_Attribute attribute;
    const char* folder =
        path.is_absolute() ? nullptr : dwarf_formstring(dwarf_attr(unit, DW_AT_comp_dir, &attribute));
    // An absolute name, or a unit without a folder, keeps the path as written.
    if (folder != nullptr && *folder != '\0')
        path = std::filesystem::path(folder) / path;
    auto found = known.find(path.native());
    if (found == known.end())
    {
        std::string normal = WithoutPassedSteps(path).generic_string();
        found = known.emplace(path.native(), normal.empty() ? std::string(name) : normal).first;
    }
    return found->second;
}

} // namespace

// Members are destroyed in reverse order of declaration: dwarf_end runs first, then elf_end, then
// the descriptor is closed, so no handle outlives what it reads.
struct ImImage::DebugHandles
{
    explicit DebugHandles(int fd) : file(fd) {}
    FileHandle file;
    std::unique_ptr<Elf, ElfDeleter> elf;
    std::unique_ptr<Dwarf, DwarfDeleter> dwarf;
    // Owned by the Dwarf handle and not released separately; it is null when the image has no call
    // frame information.
    Dwarf_CFI* cfi = nullptr; // belongs to the Dwarf handle
};

// Reads one image once, appending to the image's sections, symbols, types, code ranges and
// statements. Symbols are referenced by id, never by pointer, because m_symbols grows while
// reading.
class ImImage::Reader
{
public:
    explicit Reader(ImImage& image) : m_image(image) {}

    void ReadElf(Elf* elf);
    void ReadDwarf(Dwarf* dwarf);
    void ReadElfSymbols(Elf* elf);
    void Finish();

private:
    // Reads the sections ReadElf collected, so it is only meaningful after ReadElf. Comparing
    // address minus start against size avoids overflowing start plus size.
    bool InExecutableSection(uint64_t address) const
    {
        for (const ImSection& section : m_image.m_sections)
        {
            if (section.exec && address >= section.address && address - section.address < section.size)
                return true;
        }
        return false;
    }
    void ReadUnit(Dwarf_Die* unit);
    void ReadFunction(Dwarf_Die* die, ImCodeRange& range);
    void ReadBlock(Dwarf_Die* block, const std::string& owner, ImSymbolId function,
                   const std::vector<ImCodeSpan>& scope, uint32_t depth);
    ImSymbolId ReadVariable(Dwarf_Die* die, const std::string& owner, ImSymbolId function, bool isParameter);
    void ReadNamedType(Dwarf_Die* die);
    void ReadLines(Dwarf_Die* unit);
    ImTypeId TypeOf(Dwarf_Die* die, int depth = 0);
    ImTypeId TypeFromDie(Dwarf_Die* die, int depth);
    ImSourcePosition DeclPosition(Dwarf_Die* die);
    ImSymbolId AddSymbol(ImSymbol symbol);
    void CollectInlinedStatics(Dwarf_Die* block, const std::string& owner, uint32_t depth);
    void ReadInlinedStatics();

    // The image being filled; the Reader must not outlive it.
    ImImage& m_image;
    // The statics of inlined functions lie in the functions' abstract instances: each one
    // found there with its function's name, and those that an out-of-line copy of the function
    // took as its own.
    std::set<Dwarf_Off> m_staticsOfCopies;
    std::vector<std::pair<Dwarf_Die, std::string>> m_inlinedStatics;
    // Each type DIE offset mapped to the type id built for it, so shared DIEs produce one type and
    // self-referencing structures end their recursion.
    std::map<Dwarf_Off, ImTypeId> m_typesByDie;
    std::map<Dwarf_Off, bool> m_namedTypeSeen;
    // Passed to UnitSourcePath as its cache.
    std::map<std::string, std::string> m_sourcePaths; // each source path as joined, as it is kept
};

// ---------------------------------------------------------------------------------------------
// ELF: sections and the symbol table

void ImImage::Reader::ReadElf(Elf* elf)
{
    // Every failure here throws std::runtime_error, which Load turns into an error text.
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr)
        throw std::runtime_error("malformed ELF header");
    // Bit 0 is cleared because on ARM it marks Thumb code and is not part of the address; ELF
    // symbols of type FUNC and DWARF function addresses are masked the same way below.
    m_image.m_entry = header.e_entry & ~GElf_Addr{1};
    size_t stringSection = 0;
    if (elf_getshdrstrndx(elf, &stringSection) != 0)
        throw std::runtime_error("malformed ELF section table");
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr)
    {
        GElf_Shdr sectionHeader;
        if (gelf_getshdr(section, &sectionHeader) == nullptr)
            throw std::runtime_error("malformed ELF section header");
        ImSection out;
        const char* name = elf_strptr(elf, stringSection, sectionHeader.sh_name);
        out.name = name == nullptr ? "" : name;
        out.address = sectionHeader.sh_addr;
        out.size = sectionHeader.sh_size;
        out.alloc = (sectionHeader.sh_flags & SHF_ALLOC) != 0;
        out.exec = (sectionHeader.sh_flags & SHF_EXECINSTR) != 0;
        out.write = (sectionHeader.sh_flags & SHF_WRITE) != 0;
        out.noBits = sectionHeader.sh_type == SHT_NOBITS;
        // Only allocated sections that have file contents keep their bytes. NOBITS sections such
        // as .bss keep none, so ReadInitialBytes fails inside them.
        if (out.alloc && !out.noBits && out.size > 0)
        {
            Elf_Data* data = elf_getdata(section, nullptr);
            // A section shorter in the file than its header claims is rejected rather than copied
            // in part.
            if (data == nullptr || data->d_buf == nullptr || data->d_size < out.size)
                throw std::runtime_error("section " + out.name + " extends past the end of the file");
            const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
            out.bytes.assign(bytes, bytes + out.size);
        }
        m_image.m_sections.push_back(std::move(out));
    }
}

// Must run after ReadDwarf, because the known set is built from the debug symbols already read.
void ImImage::Reader::ReadElfSymbols(Elf* elf)
{
    // What the debug information already named: an ELF symbol of the same name and address
    // adds nothing.
    std::set<std::pair<uint64_t, std::string>, std::less<>> known;
    for (const ImSymbol& existing : m_image.m_symbols)
    {
        if (existing.fromDebugInfo && existing.hasAddress)
            known.emplace(existing.address, existing.name);
    }
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr)
    {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB ||
            header.sh_entsize == 0)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr)
            continue;
        size_t count = header.sh_size / header.sh_entsize;
        // Index 0 is the reserved null symbol of every ELF symbol table.
        for (size_t i = 1; i < count; ++i)
        {
            GElf_Sym sym;
            // Stops this table at the first unreadable entry instead of skipping it.
            if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr)
                break;
            int type = GELF_ST_TYPE(sym.st_info);
            // Undefined symbols and section or file symbols name no place in this image.
            if (sym.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE))
                continue;
            const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
            // ARM mapping symbols ($t, $d, $a) mark instruction sets, not places a user names.
            if (name == nullptr || name[0] == '\0' || name[0] == '$')
                continue;
            uint64_t address = type == STT_FUNC ? (sym.st_value & ~GElf_Addr{1}) : sym.st_value;
            // Without optimisation the compiler leaves a static's copy untyped.
            std::string_view plainName =
                type != STT_FUNC && GELF_ST_BIND(sym.st_info) == STB_LOCAL ? StaticLocalName(name) : name;
            // A local data symbol is compared under its name without the number. For example, ELF
            // "calls.0" at 0x2000 is dropped when the debug information already has "calls" at
            // 0x2000. A symbol that is kept still carries its full ELF name.
            if (known.count(std::make_pair(address, std::string(plainName))) != 0)
                continue;
            ImSymbol symbol;
            symbol.name = name;
            symbol.qualifiedName = name;
            // An absolute untyped symbol is a constant: it has no address, its value is kept in
            // constValue and its kind is ImSymAsmConstant.
            symbol.hasAddress = sym.st_shndx != SHN_ABS || type != STT_NOTYPE;
            symbol.kind = sym.st_shndx == SHN_ABS && type == STT_NOTYPE ? ImSymAsmConstant
                          : type == STT_OBJECT                          ? ImSymAsmVariable
                                                                        : ImSymAsmLabel;
            symbol.address = address;
            symbol.constValue = static_cast<int64_t>(sym.st_value);
            symbol.size = static_cast<uint32_t>(sym.st_size);
            symbol.isStatic = GELF_ST_BIND(sym.st_info) == STB_LOCAL;
            // An untyped symbol counts as code only when its value lies inside an executable
            // section.
            symbol.isCode = type == STT_FUNC || (type == STT_NOTYPE && InExecutableSection(sym.st_value));
            AddSymbol(std::move(symbol));
        }
    }
}

// ---------------------------------------------------------------------------------------------
// DWARF: units, functions, variables, types and lines

void ImImage::Reader::ReadDwarf(Dwarf* dwarf)
{
    // dwarf_get_units starts from a null unit and returns 0 while there are more units. Only
    // compile and partial units are read, so type units are skipped.
    Dwarf_CU* unit = nullptr;
    Dwarf_CU* next = nullptr;
    Dwarf_Half version = 0;
    uint8_t unitType = 0;
    Dwarf_Die unitDie;
    Dwarf_Die subDie;
    while (dwarf_get_units(dwarf, unit, &next, &version, &unitType, &unitDie, &subDie) == 0)
    {
        unit = next;
        if (unitType != DW_UT_compile && unitType != DW_UT_partial)
            continue;
        ReadUnit(&unitDie);
    }
    // Runs after every unit so that statics claimed by out-of-line copies in any unit are already
    // recorded in m_staticsOfCopies.
    ReadInlinedStatics();
}

// Descends only into lexical blocks, each level adding 1 to depth, and stores a copy of each
// static's DIE with the inlined function's name.
void ImImage::Reader::CollectInlinedStatics(Dwarf_Die* block, const std::string& owner, uint32_t depth)
{
    if (depth > static_cast<uint32_t>(kMaxTypeDepth))
        throw std::runtime_error("debug information nests blocks too deeply");
    ForEachChild(block,
                 [&](Dwarf_Die* child)
                 {
                     if (IsStaticVariable(child))
                         m_inlinedStatics.emplace_back(*child, owner);
                     else if (dwarf_tag(child) == DW_TAG_lexical_block)
                         CollectInlinedStatics(child, owner, depth + 1);
                 });
}

// The statics of functions that have no out-of-line copy: their code lies in their callers,
// which this model does not scope, so they only name their addresses (as the ELF copy would,
// with the compiler's number after the name).
void ImImage::Reader::ReadInlinedStatics()
{
    // Statics already read through an out-of-line copy are skipped. The others are read as globals
    // (function 0); ReadVariable gives 0 for unnamed ones, or ones with neither an address nor a
    // constant, and those are skipped.
    for (auto& [die, owner] : m_inlinedStatics)
    {
        if (m_staticsOfCopies.count(dwarf_dieoffset(&die)) != 0)
            continue;
        const ImSymbolId id = ReadVariable(&die, owner, 0, false);
        if (id == 0)
            continue;
        // ReadVariable leaves qualifiedName as the bare name for function 0, so the owner prefix
        // is added here. ownerOnlyInlined keeps the symbol out of m_byName and All.
        ImSymbol& symbol = m_image.m_symbols[id - 1];
        symbol.qualifiedName = owner + "::" + symbol.name;
        symbol.isStatic = true;
        symbol.ownerOnlyInlined = true;
    }
    m_inlinedStatics.clear();
}

// The id is the symbol's 1-based position, valid as long as symbols are only appended. An empty
// qualified name defaults to the plain name.
ImSymbolId ImImage::Reader::AddSymbol(ImSymbol symbol)
{
    if (symbol.qualifiedName.empty())
        symbol.qualifiedName = symbol.name;
    m_image.m_symbols.push_back(std::move(symbol));
    return static_cast<ImSymbolId>(m_image.m_symbols.size());
}

// A missing, zero or negative line or column leaves the position's default.
ImSourcePosition ImImage::Reader::DeclPosition(Dwarf_Die* die)
{
    ImSourcePosition position;
    Dwarf_Die unit;
    if (dwarf_diecu(die, &unit, nullptr, nullptr) != nullptr)
        position.file = UnitSourcePath(&unit, dwarf_decl_file(die), m_sourcePaths);
    int line = 0;
    int column = 0;
    if (dwarf_decl_line(die, &line) == 0 && line > 0)
        position.line = static_cast<uint32_t>(line);
    if (dwarf_decl_column(die, &column) == 0 && column > 0)
        position.column = static_cast<uint32_t>(column);
    return position;
}

// The unit's code range is kept only when its low and high pc give a non-empty range. It is pushed
// after the children so it holds every function id ReadFunction adds.
void ImImage::Reader::ReadUnit(Dwarf_Die* unit)
{
    ImCodeRange range;
    range.unit = DieName(unit);
    Dwarf_Addr low = 0;
    Dwarf_Addr high = 0;
    if (dwarf_lowpc(unit, &low) == 0 && dwarf_highpc(unit, &high) == 0)
    {
        range.start = low;
        range.end = high;
    }
    ForEachChild(unit,
                 [&](Dwarf_Die* child)
                 {
                     switch (dwarf_tag(child))
                     {
                     case DW_TAG_subprogram:
                         ReadFunction(child, range);
                         break;
                     case DW_TAG_variable:
                         ReadVariable(child, range.unit, 0, false);
                         break;
                     case DW_TAG_base_type:
                     case DW_TAG_typedef:
                     case DW_TAG_structure_type:
                     case DW_TAG_union_type:
                     case DW_TAG_enumeration_type:
                         ReadNamedType(child);
                         break;
                     default:
                         break;
                     }
                 });
    if (range.end > range.start)
        m_image.m_codeRanges.push_back(std::move(range));
    // Statements come from the unit's line table, separately from the DIE tree.
    ReadLines(unit);
}

// Declarations are skipped. A DIE without a low pc has no code of its own; it is read only for
// statics when it is an inlined function's abstract instance.
void ImImage::Reader::ReadFunction(Dwarf_Die* die, ImCodeRange& range)
{
    Dwarf_Addr low = 0;
    Dwarf_Addr high = 0;
    if (Flag(die, DW_AT_declaration))
        return;
    if (dwarf_lowpc(die, &low) != 0)
    {
        // The abstract instance of an inlined function: no code here, but its statics.
        if (dwarf_hasattr(die, DW_AT_inline))
            CollectInlinedStatics(die, DieName(die), 0);
        return;
    }
    // A missing or backwards high pc gives size 0, which FunctionAt never matches.
    if (dwarf_highpc(die, &high) != 0 || high < low)
        high = low;
    ImSymbol symbol;
    symbol.name = DieName(die);
    symbol.kind = ImSymFunction;
    symbol.isCode = true;
    symbol.hasAddress = true;
    // The address drops bit 0, but size is taken from the unmasked pair and truncated to 32 bits.
    symbol.address = low & ~Dwarf_Addr{1};
    symbol.size = static_cast<uint32_t>(high - low);
    symbol.position = DeclPosition(die);
    // A function without DW_AT_external is file-local.
    symbol.isStatic = !Flag(die, DW_AT_external);
    symbol.fromDebugInfo = true;
    symbol.frameBase = ReadLocation(die, DW_AT_frame_base);

    // The function's own type: its result and parameters.
    ImType functionType;
    functionType.kind = ImTypeKind::Function;
    functionType.target = TypeOf(die);
    ForEachChild(die,
                 [&](Dwarf_Die* child)
                 {
                     if (dwarf_tag(child) == DW_TAG_formal_parameter)
                         functionType.parameters.push_back(TypeOf(child));
                     else if (dwarf_tag(child) == DW_TAG_unspecified_parameters)
                         functionType.variadic = true;
                 });
    // The function's own type is registered before the symbol, so the symbol can carry its id.
    symbol.type = m_image.m_types.Add(std::move(functionType));
    ImSymbolId id = AddSymbol(std::move(symbol));
    range.functions.push_back(id);

    // Parameters, then locals of every nested block, in declaration order.
    std::string owner = DieName(die);
    // Parameters are read in a second pass, after AddSymbol, so that they carry the function's id.
    // ReadBlock then reads the body's variables at depth 0 with no spans, which InScope treats as
    // covering the whole function.
    ForEachChild(die,
                 [&](Dwarf_Die* child)
                 {
                     if (dwarf_tag(child) == DW_TAG_formal_parameter)
                         ReadVariable(child, owner, id, true);
                 });
    ReadBlock(die, owner, id, {}, 0);
}

// Reads the variables directly in block and recurses into nested lexical blocks with their own
// spans and depth + 1. When block is an out-of-line copy, it also reads the statics left in the
// abstract instance.
void ImImage::Reader::ReadBlock(Dwarf_Die* block, const std::string& owner, ImSymbolId function,
                                const std::vector<ImCodeSpan>& scope, uint32_t depth)
{
    // Only a damaged image nests blocks this deep.
    if (depth > static_cast<uint32_t>(kMaxTypeDepth))
        throw std::runtime_error("debug information nests blocks too deeply");
    // Stamps each local read here with the enclosing block's spans and depth, which Lookup uses to
    // choose the innermost one.
    const auto readLocal = [&](Dwarf_Die* variable)
    {
        ImSymbolId local = ReadVariable(variable, owner, function, false);
        if (local != 0)
        {
            m_image.m_symbols[local - 1].scope = scope;
            m_image.m_symbols[local - 1].scopeDepth = depth;
        }
    };
    // Abstract variables that already have a concrete DIE in this block; they are skipped in the
    // abstract pass so nothing is read twice.
    std::set<Dwarf_Off> concreteOrigins;
    ForEachChild(block,
                 [&](Dwarf_Die* child)
                 {
                     int tag = dwarf_tag(child);
                     Dwarf_Die origin;
                     if (tag == DW_TAG_variable && AbstractOrigin(child, &origin))
                         concreteOrigins.insert(dwarf_dieoffset(&origin));
                     if (tag == DW_TAG_variable)
                         readLocal(child);
                     else if (tag == DW_TAG_lexical_block)
                         ReadBlock(child, owner, function, BlockSpans(child), depth + 1);
                 });
    // The out-of-line copy of an inlined function: its statics stay in the abstract instance.
    Dwarf_Die abstract;
    if (!AbstractOrigin(block, &abstract))
        return;
    // Only direct children of the abstract instance are examined, and only those that are statics.
    ForEachChild(&abstract,
                 [&](Dwarf_Die* child)
                 {
                     const Dwarf_Off offset = dwarf_dieoffset(child);
                     if (concreteOrigins.count(offset) != 0 || !IsStaticVariable(child))
                         return;
                     // Recorded so that ReadInlinedStatics, which runs after all units, does not
                     // add this static a second time.
                     m_staticsOfCopies.insert(offset);
                     readLocal(child);
                 });
}

// Returns 0 for an unnamed variable and for a global that has neither an address nor a constant
// value. A local is added even without a location. Every local counts as static, and so does any
// global without DW_AT_external.
ImSymbolId ImImage::Reader::ReadVariable(Dwarf_Die* die, const std::string& owner, ImSymbolId function,
                                         bool isParameter)
{
    ImSymbol symbol;
    symbol.name = DieName(die);
    if (symbol.name.empty())
        return 0;
    symbol.kind = ImSymCVariable;
    symbol.type = TypeOf(die);
    symbol.size = m_image.m_types.SizeOf(symbol.type);
    symbol.position = DeclPosition(die);
    symbol.function = function;
    symbol.isParameter = isParameter;
    symbol.isStatic = function != 0 || !Flag(die, DW_AT_external);
    symbol.fromDebugInfo = true;
    if (function != 0)
        symbol.qualifiedName = owner + "::" + symbol.name;

    // The resolved type's signedness decides how ReadConstBytes sign-extends integer forms.
    const ImType* resolved = m_image.m_types.Resolved(symbol.type);
    symbol.hasConstBytes =
        ReadConstBytes(die, symbol.size, resolved != nullptr && resolved->isSigned, symbol.constBytes);
    symbol.location = ReadLocation(die, DW_AT_location);
    // Only a single DW_OP_addr gives an address. Other locations, such as frame-relative ones,
    // stay in location for evaluation.
    symbol.hasAddress = StaticAddress(symbol.location, symbol.address);
    // A declaration without a location (an extern) is found again where it is defined.
    if (function == 0 && !symbol.hasAddress && !symbol.hasConstBytes)
        return 0;
    return AddSymbol(std::move(symbol));
}

// TypeFromDie runs before the name and declaration checks, so the type is built and cached even
// when no symbol is added. An enumeration is followed by one ImSymEnumConstant symbol per
// enumerator, each carrying the enum's type and value and no address.
void ImImage::Reader::ReadNamedType(Dwarf_Die* die)
{
    ImTypeId type = TypeFromDie(die, 0);
    std::string name = DieName(die);
    if (name.empty() || type == 0 || Flag(die, DW_AT_declaration))
        return;
    ImSymbol symbol;
    symbol.name = name;
    symbol.type = type;
    symbol.fromDebugInfo = true;
    symbol.position = DeclPosition(die);
    switch (dwarf_tag(die))
    {
    case DW_TAG_base_type:
        symbol.kind = ImSymTypeName;
        break;
    case DW_TAG_typedef:
        symbol.kind = ImSymTypedef;
        break;
    case DW_TAG_enumeration_type:
        symbol.kind = ImSymEnumTag;
        break;
    default:
        symbol.kind = ImSymStructUnionTag;
        break;
    }
    AddSymbol(std::move(symbol));
    if (dwarf_tag(die) == DW_TAG_enumeration_type)
    {
        for (const ImEnumerator& enumerator : m_image.m_types.Get(type)->enumerators)
        {
            ImSymbol constant;
            constant.name = enumerator.name;
            constant.kind = ImSymEnumConstant;
            constant.type = type;
            constant.constValue = enumerator.value;
            constant.fromDebugInfo = true;
            AddSymbol(std::move(constant));
        }
    }
}

// A DIE without DW_AT_type, such as a function returning nothing, gives void.
ImTypeId ImImage::Reader::TypeOf(Dwarf_Die* die, int depth)
{
    Dwarf_Die typeDie;
    if (!TypeDie(die, &typeDie))
        return m_image.m_types.BaseType("void");
    return TypeFromDie(&typeDie, depth + 1);
}

// Returns the cached id when this DIE was seen before. Nesting past kMaxTypeDepth throws, and Load
// reports the throw as an error.
ImTypeId ImImage::Reader::TypeFromDie(Dwarf_Die* die, int depth)
{
    if (depth > kMaxTypeDepth)
        throw std::runtime_error("debug information nests types too deeply");
    Dwarf_Off offset = dwarf_dieoffset(die);
    auto known = m_typesByDie.find(offset);
    if (known != m_typesByDie.end())
        return known->second;

    ImTypeTable& types = m_image.m_types;
    int tag = dwarf_tag(die);
    // Qualifiers do not change what a value is or how it reads; const and volatile show in
    // the type's name.
    if (tag == DW_TAG_const_type || tag == DW_TAG_volatile_type || tag == DW_TAG_restrict_type ||
        tag == DW_TAG_atomic_type)
    {
        // A qualifier's DIE maps to the qualified target id. Restrict and atomic pass neither
        // flag, so they give the target's plain qualification.
        ImTypeId target = TypeOf(die, depth);
        target = types.Qualify(target, tag == DW_TAG_const_type, tag == DW_TAG_volatile_type);
        m_typesByDie[offset] = target;
        return target;
    }

    // The id is taken before the parts are read, so that a structure can point to itself.
    ImTypeId id = types.Add(ImType{});
    m_typesByDie[offset] = id;
    ImType type;
    type.name = DieName(die);
    // A type without DW_AT_byte_size starts at size 0; several cases below set it themselves.
    type.size = static_cast<uint32_t>(Unsigned(die, DW_AT_byte_size).value_or(0));
    switch (tag)
    {
    case DW_TAG_base_type:
    {
        Dwarf_Word encoding = Unsigned(die, DW_AT_encoding).value_or(0);
        // Every non-float encoding, including boolean and the char encodings, becomes Integer.
        // Floats are marked signed.
        type.kind = encoding == DW_ATE_float ? ImTypeKind::Float : ImTypeKind::Integer;
        type.isSigned =
            encoding == DW_ATE_signed || encoding == DW_ATE_signed_char || encoding == DW_ATE_float;
        type.isChar = encoding == DW_ATE_signed_char || encoding == DW_ATE_unsigned_char;
        type.isBool = encoding == DW_ATE_boolean;
        break;
    }
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
        type.kind = ImTypeKind::Pointer;
        // A pointer or reference without a byte size is taken as 4 bytes.
        if (type.size == 0)
            type.size = 4;
        type.target = TypeOf(die, depth);
        break;
    case DW_TAG_typedef:
        type.kind = ImTypeKind::Typedef;
        type.target = TypeOf(die, depth);
        // A typedef's size comes from its target.
        type.size = types.SizeOf(type.target);
        break;
    case DW_TAG_array_type:
    {
        // Worked case: int a[2][3] with 4-byte int has subranges with upper bounds 1 and 2, so
        // lengths is {2, 3}. The loop builds an inner array of length 3 and size 12, then the
        // outer array of length 2 and size 24. An unknown bound gives length and size 0.
        type.kind = ImTypeKind::Array;
        type.target = TypeOf(die, depth);
        // Multi-dimensional arrays become arrays of arrays, innermost dimension last.
        std::vector<uint32_t> lengths;
        ForEachChild(die,
                     [&](Dwarf_Die* child)
                     {
                         if (dwarf_tag(child) != DW_TAG_subrange_type)
                             return;
                         if (auto count = Unsigned(child, DW_AT_count))
                             lengths.push_back(static_cast<uint32_t>(*count));
                         else if (auto upper = Unsigned(child, DW_AT_upper_bound))
                             lengths.push_back(static_cast<uint32_t>(*upper + 1));
                         else
                             lengths.push_back(0);
                     });
        if (lengths.empty())
            lengths.push_back(0);
        // Walks from the last dimension down to index 1; index 0 becomes the outer type itself.
        for (size_t i = lengths.size(); i-- > 1;)
        {
            ImType inner;
            inner.kind = ImTypeKind::Array;
            inner.target = type.target;
            inner.length = lengths[i];
            inner.size = inner.length * types.SizeOf(inner.target);
            type.target = types.Add(std::move(inner));
        }
        type.length = lengths[0];
        type.size = type.length * types.SizeOf(type.target);
        break;
    }
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
    case DW_TAG_class_type:
        // A class is modelled as a struct. Only DW_TAG_member children become fields.
        type.kind = tag == DW_TAG_union_type ? ImTypeKind::Union : ImTypeKind::Struct;
        ForEachChild(die,
                     [&](Dwarf_Die* child)
                     {
                         if (dwarf_tag(child) != DW_TAG_member)
                             return;
                         ImField field;
                         field.name = DieName(child);
                         field.type = TypeOf(child, depth);
                         // A member location that does not read as an unsigned constant gives
                         // offset 0.
                         field.offset =
                             static_cast<uint32_t>(Unsigned(child, DW_AT_data_member_location).value_or(0));
                         // A defined value before the tests: the optimised build otherwise tests an
                         // absent optional's payload, which a memory checker reports.
                         if (const Dwarf_Word bitSize = Unsigned(child, DW_AT_bit_size).value_or(0);
                             bitSize > 0 && bitSize <= 64)
                         {
                             // Bit fields of 1 to 64 bits get a bitOffset counted in bits from the
                             // start of the structure, and offset becomes the byte holding that
                             // bit.
                             field.bitSize = static_cast<uint32_t>(bitSize);
                             if (auto dataBitOffset = Unsigned(child, DW_AT_data_bit_offset))
                                 field.bitOffset = static_cast<uint32_t>(*dataBitOffset);
                             else
                             {
                                 // The older form counts from the most significant bit of the storage unit.
                                 uint64_t unitBits =
                                     Unsigned(child, DW_AT_byte_size).value_or(types.SizeOf(field.type)) * 8;
                                 // Worked case: a 4-byte unit (32 bits), DW_AT_bit_offset 0, bit
                                 // size 4 and member location 8 give low = 32 - 0 - 4 = 28, so
                                 // bitOffset = 64 + 28 = 92 and offset = 11.
                                 uint64_t fromTop = Unsigned(child, DW_AT_bit_offset).value_or(0);
                                 // When the counts from the top overrun the unit, the offset
                                 // within the unit falls to 0 instead of wrapping around.
                                 uint64_t low = unitBits >= fromTop + field.bitSize
                                                    ? unitBits - fromTop - field.bitSize
                                                    : 0;
                                 field.bitOffset = static_cast<uint32_t>(uint64_t{field.offset} * 8 + low);
                             }
                             field.offset = field.bitOffset / 8;
                         }
                         type.fields.push_back(std::move(field));
                     });
        break;
    case DW_TAG_enumeration_type:
    {
        type.kind = ImTypeKind::Enum;
        Dwarf_Die underlying;
        // An enum is signed when its underlying type is, or when any enumerator is negative.
        if (TypeDie(die, &underlying))
            type.isSigned = types.Resolved(TypeFromDie(&underlying, depth + 1))->isSigned;
        ForEachChild(die,
                     [&](Dwarf_Die* child)
                     {
                         if (dwarf_tag(child) != DW_TAG_enumerator)
                             return;
                         ImEnumerator enumerator;
                         enumerator.name = DieName(child);
                         Dwarf_Attribute attr;
                         // An enumerator whose value cannot be read signed keeps ImEnumerator's
                         // default value.
                         Dwarf_Sword value = 0;
                         if (dwarf_attr(child, DW_AT_const_value, &attr) != nullptr &&
                             dwarf_formsdata(&attr, &value) == 0)
                             enumerator.value = value;
                         if (enumerator.value < 0)
                             type.isSigned = true;
                         type.enumerators.push_back(std::move(enumerator));
                     });
        break;
    }
    // Subroutine types are built like function symbols' types, with size 0.
    case DW_TAG_subroutine_type:
        type.kind = ImTypeKind::Function;
        type.size = 0;
        type.target = TypeOf(die, depth);
        ForEachChild(die,
                     [&](Dwarf_Die* child)
                     {
                         if (dwarf_tag(child) == DW_TAG_formal_parameter)
                             type.parameters.push_back(TypeOf(child, depth));
                         else if (dwarf_tag(child) == DW_TAG_unspecified_parameters)
                             type.variadic = true;
                     });
        break;
    // Any tag not handled above becomes a Void type of size 0.
    default:
        type.kind = ImTypeKind::Void;
        type.size = 0;
        break;
    }
    *types.GetMutable(id) = std::move(type);
    return id;
}

// A unit whose line table cannot be read adds no statements, and unreadable rows are skipped.
// Statements are appended unsorted; Finish sorts them.
void ImImage::Reader::ReadLines(Dwarf_Die* unit)
{
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(unit, &lines, &count) != 0)
        return;
    struct Row
    {
        uint64_t address = 0;
        bool endsSequence = false;
        ImStatement statement;
    };
    std::vector<Row> rows;
    rows.reserve(count);
    // The rows of one file share its name.
    std::map<const char*, std::string> paths;
    // File names are cached per text pointer from libdw; equal text behind another pointer just
    // gets its own entry, and UnitSourcePath caches it as well.
    for (size_t i = 0; i < count; ++i)
    {
        Dwarf_Line* line = dwarf_onesrcline(lines, i);
        Row row;
        Dwarf_Addr address = 0;
        if (line == nullptr || dwarf_lineaddr(line, &address) != 0 ||
            dwarf_lineendsequence(line, &row.endsSequence) != 0)
            continue;
        row.address = address;
        ImStatement& statement = row.statement;
        const char* file = dwarf_linesrc(line, nullptr, nullptr);
        auto path = paths.find(file);
        if (path == paths.end())
            path = paths.emplace(file, UnitSourcePath(unit, file, m_sourcePaths)).first;
        statement.position.file = path->second;
        int number = 0;
        if (dwarf_lineno(line, &number) == 0 && number > 0)
            statement.position.line = static_cast<uint32_t>(number);
        if (dwarf_linecol(line, &number) == 0 && number > 0)
            statement.position.column = static_cast<uint32_t>(number);
        bool beginsStatement = false;
        // isStepPoint reflects the line table's is_stmt flag.
        statement.isStepPoint = dwarf_linebeginstatement(line, &beginsStatement) == 0 && beginsStatement;
        // The end position repeats the start's file and line; no column is set.
        statement.endPosition.file = statement.position.file;
        statement.endPosition.line = statement.position.line;
        rows.push_back(std::move(row));
    }

    // Each run of rows at one address holds the code up to the next row's address; a row that
    // ends a sequence only closes the run before it. Every row of a run keeps its position at
    // that address, but the code belongs to one of them: the last, or, when the last does not
    // begin a statement, the last one before it that does.
    size_t first = 0;
    while (first < rows.size())
    {
        if (rows[first].endsSequence)
        {
            ++first;
            continue;
        }
        const uint64_t address = rows[first].address;
        // The run stops at an end-of-sequence row, but that row's address still ends it.
        size_t after = first + 1;
        while (after < rows.size() && !rows[after].endsSequence && rows[after].address == address)
            ++after;
        // A run without a row after it, or one the next row lies below, has no known end.
        if (after == rows.size() || rows[after].address < address)
        {
            // Such rows produce no statements at all.
            first = after;
            continue;
        }
        size_t owner = after - 1;
        // When no row of the run begins a statement, the last row keeps the code.
        if (!rows[owner].statement.isStepPoint)
        {
            for (size_t candidate = owner; candidate-- > first;)
            {
                if (rows[candidate].statement.isStepPoint)
                {
                    owner = candidate;
                    break;
                }
            }
        }
        for (size_t i = first; i < after; ++i)
        {
            ImStatement statement = std::move(rows[i].statement);
            statement.start = address;
            statement.end = i == owner ? rows[after].address : address;
            m_image.m_statements.push_back(std::move(statement));
        }
        first = after;
    }
}

// Must run once, after all reading. It appends to the indexes without clearing them.
void ImImage::Reader::Finish()
{
    auto& statements = m_image.m_statements;
    // The sort is stable so rows with one start keep their line-table order. Statement ids are
    // positions after this sort, and StatementsAt binary-searches by start.
    std::stable_sort(statements.begin(), statements.end(),
                     [](const ImStatement& a, const ImStatement& b) { return a.start < b.start; });
    auto& symbols = m_image.m_symbols;
    for (size_t i = 0; i < symbols.size(); ++i)
    {
        auto id = static_cast<ImSymbolId>(i + 1);
        // Statics of functions that exist only inlined are left out of name lookup.
        if (!symbols[i].ownerOnlyInlined)
            m_image.m_byName[symbols[i].name].push_back(id);
        // Static locals have an address too, and answer for it by their own name.
        if (symbols[i].hasAddress)
            m_image.m_byAddress.push_back(id);
        if (symbols[i].kind == ImSymFunction)
            m_image.m_functionsByAddress.push_back(id);
    }
    // Equal addresses are ordered by id, so debug-info symbols, which are added before ELF ones,
    // come first and the order is fixed.
    auto byAddress = [&symbols](ImSymbolId a, ImSymbolId b)
    {
        return symbols[a - 1].address != symbols[b - 1].address
                   ? symbols[a - 1].address < symbols[b - 1].address
                   : a < b;
    };
    std::sort(m_image.m_byAddress.begin(), m_image.m_byAddress.end(), byAddress);
    std::sort(m_image.m_functionsByAddress.begin(), m_image.m_functionsByAddress.end(), byAddress);
    // FunctionAt needs m_functionsByAddress already sorted, so this loop must follow the sorts.
    for (ImStatement& statement : statements)
    {
        statement.function = m_image.FunctionAt(statement.start);
        // The longest statement bounds how far back StatementsAt searches.
        m_image.m_longestStatement = std::max(m_image.m_longestStatement, statement.end - statement.start);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

std::unique_ptr<ImImage> ImImage::Load(const std::string& path, std::string& error)
{
    // The handle is created even if open fails, so the descriptor is owned whichever way Load
    // returns.
    auto handles = std::make_unique<DebugHandles>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (handles->file.Get() < 0)
    {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    // libelf requires elf_version before any other call.
    if (elf_version(EV_CURRENT) == EV_NONE)
    {
        error = "the ELF library cannot be used";
        return nullptr;
    }
    handles->elf.reset(elf_begin(handles->file.Get(), ELF_C_READ_MMAP, nullptr));
    // Archives and other non-ELF inputs are rejected here.
    if (handles->elf == nullptr || elf_kind(handles->elf.get()) != ELF_K_ELF)
    {
        error = "'" + path + "' is not an ELF file";
        return nullptr;
    }
    std::unique_ptr<ImImage> image(new ImImage());
    image->m_path = path;
    Reader reader(*image);
    try
    {
        reader.ReadElf(handles->elf.get());
        // Missing debug information is not an error: the image then holds sections and ELF symbols
        // only, and no frame rules.
        handles->dwarf.reset(dwarf_begin_elf(handles->elf.get(), DWARF_C_READ, nullptr));
        if (handles->dwarf != nullptr)
        {
            reader.ReadDwarf(handles->dwarf.get());
            handles->cfi = dwarf_getcfi(handles->dwarf.get());
        }
        reader.ReadElfSymbols(handles->elf.get());
        // An exception from any reading step drops the half-built image and reports the path with
        // the cause.
        reader.Finish();
    }
    catch (const std::exception& failure)
    {
        error = "'" + path + "': " + failure.what();
        return nullptr;
    }
    // The handles move into the image only on success, keeping the Dwarf and its CFI alive for
    // FrameRuleAt.
    image->m_debug = std::move(handles);
    return image;
}

ImImage::~ImImage() = default;

// ---------------------------------------------------------------------------------------------
// Queries

bool ImImage::ReadInitialBytes(uint64_t address, void* buffer, size_t count) const
{
    // Each byte comes from the first section whose file contents hold it. It returns false as soon
    // as one byte lies outside all of them, for example 4 bytes crossing the end of .data, and
    // bytes already written stay in the buffer.
    auto* out = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < count; ++i)
    {
        uint64_t at = address + i;
        bool found = false;
        for (const ImSection& section : m_sections)
        {
            if (!section.bytes.empty() && at >= section.address &&
                at - section.address < section.bytes.size())
            {
                out[i] = section.bytes[at - section.address];
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

const ImSymbol* ImImage::Symbol(ImSymbolId id) const
{
    // Ids are 1-based; 0 and ids past the end give null.
    return id == 0 || id > m_symbols.size() ? nullptr : &m_symbols[id - 1];
}

// ImSymVariable accepts asm variables, C variables and asm labels. ImSymConstant accepts enum
// constants, functions and asm constants. Any other wanted kind must match exactly.
bool ImImage::KindMatches(ImSymbolKind own, uint32_t wanted)
{
    switch (wanted)
    {
    case ImSymAny:
        return true;
    case ImSymVariable:
        return own == ImSymAsmVariable || own == ImSymCVariable || own == ImSymAsmLabel;
    case ImSymConstant:
        return own == ImSymEnumConstant || own == ImSymFunction || own == ImSymAsmConstant;
    default:
        return own == wanted;
    }
}

// Returns id unchanged when the symbol exists and its kind matches, otherwise 0.
ImSymbolId ImImage::AsKind(ImSymbolId id, uint32_t kind) const
{
    const ImSymbol* symbol = Symbol(id);
    return symbol != nullptr && KindMatches(symbol->kind, kind) ? id : 0;
}

namespace
{

bool InScope(const ImSymbol& local, uint64_t codeAddress)
{
    // Depth 0 marks a local of the function body itself, visible anywhere in the function.
    if (local.scopeDepth == 0)
        return true;
    for (const ImCodeSpan& span : local.scope)
    {
        if (codeAddress >= span.start && codeAddress < span.end)
            return true;
    }
    return false;
}

} // namespace

// Locals of the given function beat globals. Without codeAddress the first matching local in id
// order is returned at once. With one, the in-scope local of greatest depth wins, and equal depths
// keep the earlier. With function 0 no local matches, since each local's function is non-zero.
// Among globals the first match is kept, unless a later one comes from debug information and the
// kept one does not.
ImSymbolId ImImage::Lookup(std::string_view name, uint32_t kind, ImSymbolId function,
                           std::optional<uint64_t> codeAddress) const
{
    auto found = m_byName.find(std::string(name));
    if (found == m_byName.end())
        return 0;
    ImSymbolId local = 0;
    ImSymbolId fallback = 0;
    for (ImSymbolId id : found->second)
    {
        const ImSymbol& symbol = m_symbols[id - 1];
        if (!KindMatches(symbol.kind, kind))
            continue;
        if (symbol.function != 0)
        {
            if (symbol.function != function || (codeAddress && !InScope(symbol, *codeAddress)))
                continue;
            // Without a code address the first local of that name; with one the innermost.
            if (!codeAddress)
                return id;
            if (local == 0 || symbol.scopeDepth > m_symbols[local - 1].scopeDepth)
                local = id;
            continue;
        }
        if (fallback == 0 || (symbol.fromDebugInfo && !m_symbols[fallback - 1].fromDebugInfo))
            fallback = id;
    }
    return local != 0 ? local : fallback;
}

// Leaves out locals and statics of functions that exist only inlined; results are in id order.
std::vector<ImSymbolId> ImImage::All(uint32_t kind) const
{
    std::vector<ImSymbolId> out;
    for (size_t i = 0; i < m_symbols.size(); ++i)
    {
        if (m_symbols[i].function == 0 && !m_symbols[i].ownerOnlyInlined &&
            KindMatches(m_symbols[i].kind, kind))
            out.push_back(static_cast<ImSymbolId>(i + 1));
    }
    return out;
}

// Leaves out locals; results are in id order.
std::vector<ImSymbolId> ImImage::ByName(std::string_view name, uint32_t kind) const
{
    std::vector<ImSymbolId> out;
    auto found = m_byName.find(std::string(name));
    if (found == m_byName.end())
        return out;
    for (ImSymbolId id : found->second)
    {
        if (m_symbols[id - 1].function == 0 && KindMatches(m_symbols[id - 1].kind, kind))
            out.push_back(id);
    }
    return out;
}

// Binary search on m_byAddress, sorted by Finish; every symbol at exactly this address is returned
// in id order.
std::vector<ImSymbolId> ImImage::AtAddress(uint64_t address) const
{
    auto first =
        std::lower_bound(m_byAddress.begin(), m_byAddress.end(), address,
                         [this](ImSymbolId id, uint64_t at) { return m_symbols[id - 1].address < at; });
    std::vector<ImSymbolId> out;
    for (auto it = first; it != m_byAddress.end() && m_symbols[*it - 1].address == address; ++it)
        out.push_back(*it);
    return out;
}

// Example with symbols at 0x100 and 0x200: forward from 0x100 gives 0x100, or 0x200 when strictly.
// Backward from 0x200 gives 0x200, or 0x100 when strictly. nullopt when no symbol lies in that
// direction.
std::optional<uint64_t> ImImage::NearestSymbolAddress(uint64_t address, bool forward, bool strictly) const
{
    auto below = [this](ImSymbolId id, uint64_t at) { return m_symbols[id - 1].address < at; };
    auto above = [this](uint64_t at, ImSymbolId id) { return at < m_symbols[id - 1].address; };
    if (forward)
    {
        auto it = strictly ? std::upper_bound(m_byAddress.begin(), m_byAddress.end(), address, above)
                           : std::lower_bound(m_byAddress.begin(), m_byAddress.end(), address, below);
        if (it == m_byAddress.end())
            return std::nullopt;
        return m_symbols[*it - 1].address;
    }
    auto it = strictly ? std::lower_bound(m_byAddress.begin(), m_byAddress.end(), address, below)
                       : std::upper_bound(m_byAddress.begin(), m_byAddress.end(), address, above);
    if (it == m_byAddress.begin())
        return std::nullopt;
    return m_symbols[*std::prev(it) - 1].address;
}

ImSymbolId ImImage::FunctionAt(uint64_t address) const
{
    // Functions do not overlap: only the last one starting at or below the address can hold it.
    auto it = std::upper_bound(m_functionsByAddress.begin(), m_functionsByAddress.end(), address,
                               [this](uint64_t at, ImSymbolId id) { return at < m_symbols[id - 1].address; });
    if (it == m_functionsByAddress.begin())
        return 0;
    const ImSymbol& symbol = m_symbols[*std::prev(it) - 1];
    // Example: a function at 0x1000 of size 0x40 holds 0x103F but not 0x1040. A function of size 0
    // never matches.
    return address - symbol.address < symbol.size ? *std::prev(it) : 0;
}

// Linear scan in id order, which for one function is declaration order. Function 0 gives an empty
// list.
std::vector<ImSymbolId> ImImage::Parameters(ImSymbolId function) const
{
    std::vector<ImSymbolId> out;
    for (size_t i = 0; i < m_symbols.size(); ++i)
    {
        if (function != 0 && m_symbols[i].function == function && m_symbols[i].isParameter)
            out.push_back(static_cast<ImSymbolId>(i + 1));
    }
    return out;
}

// Every local read for the function, at any block depth and including statics, in id order.
std::vector<ImSymbolId> ImImage::Locals(ImSymbolId function) const
{
    std::vector<ImSymbolId> out;
    for (size_t i = 0; i < m_symbols.size(); ++i)
    {
        if (function != 0 && m_symbols[i].function == function && !m_symbols[i].isParameter)
            out.push_back(static_cast<ImSymbolId>(i + 1));
    }
    return out;
}

// Ids are 1-based positions in the sorted statements; 0 and ids past the end give null.
const ImStatement* ImImage::Statement(ImStatementId id) const
{
    return id == 0 || id > m_statements.size() ? nullptr : &m_statements[id - 1];
}

std::vector<ImStatementId> ImImage::StatementsAt(uint64_t address) const
{
    // Statements are sorted by start; one that covers the address starts at most the longest
    // statement's length below it.
    auto end =
        std::upper_bound(m_statements.begin(), m_statements.end(), address,
                         [](uint64_t at, const ImStatement& statement) { return at < statement.start; });
    std::vector<ImStatementId> out;
    // Walks back from the last statement starting at or below the address. Example: with a longest
    // length of 0x20 and address 0x150, the walk stops at the first start of 0x130 or lower. Empty
    // statements never match, since address < end fails.
    for (auto it = end; it != m_statements.begin();)
    {
        --it;
        if (address - it->start >= m_longestStatement)
            break;
        if (address < it->end)
            out.push_back(static_cast<ImStatementId>(it - m_statements.begin() + 1));
    }
    // The walk collects ids in descending order; reversing gives ascending ids, which is also
    // ascending start.
    std::reverse(out.begin(), out.end());
    return out;
}

namespace
{

// Whether `tail` is `path` or its trailing part after a separator.
bool EndsWithPart(std::string_view path, std::string_view tail)
{
    // Example: "/src/main.c" ends with the part "main.c" but not with "ain.c", since the character
    // before that is 'm', not '/'.
    if (tail.empty() || path.size() < tail.size() ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return path.size() == tail.size() || path[path.size() - tail.size() - 1] == '/';
}

// Which of the image's files a file someone names is. The steps the system passes over are taken
// out of the name first ("src/../main.c" is "main.c" where src is no link), as they are out of
// the image's names. A file on this machine is then one file however it is reached (through a
// symbolic link, another mount): a path that reaches it, a relative one from the working folder,
// names it. Where either is not here (a program built elsewhere names paths this machine lacks),
// a full path names the file of that path. A name without its folder ("main.c",
// "firmware/main.c") also matches every file whose path ends in it, whether the user gave the
// short name or the image holds one it could not place in a folder.
class SourceFileMatch
{
public:
    // The wanted name is normalised once, and whether it exists on this machine is checked once
    // per query.
    explicit SourceFileMatch(std::string_view wanted)
        : wanted_(wanted.empty() ? std::string()
                                 : WithoutPassedSteps(std::filesystem::path(wanted)).generic_string())
    {
        std::error_code failure;
        wantedIsHere_ = !wanted_.empty() && std::filesystem::exists(wanted_, failure);
    }

    // Each of the image's names is looked at once: its statements share it.
    bool Matches(const std::string& file)
    {
        // The cache lives as long as this object, which is one query.
        auto known = matches_.find(file);
        if (known == matches_.end())
            known = matches_.emplace(file, Compare(file)).first;
        return known->second;
    }

private:
    // Checks in order. A relative wanted name matches any image path ending in it. A relative
    // image path matches when the wanted name ends in it. Two absolute paths compare by filesystem
    // identity when both exist here; otherwise an absolute wanted name must equal the path
    // exactly. Example: "main.c" matches "/b/src/main.c".
    bool Compare(const std::string& file) const
    {
        if (file.empty() || wanted_.empty())
            return false;
        const bool wantedIsFull = wanted_.front() == '/';
        if (!wantedIsFull && EndsWithPart(file, wanted_))
            return true;
        if (file.front() != '/')
            return EndsWithPart(wanted_, file);
        std::error_code failure;
        // A relative wanted name that exists is read from the working folder, so it can still
        // match an absolute image path that names the same file.
        if (wantedIsHere_ && std::filesystem::exists(file, failure))
            return std::filesystem::equivalent(wanted_, file, failure) && !failure;
        return wantedIsFull && file == wanted_;
    }

    std::string wanted_;
    bool wantedIsHere_ = false;
    std::map<std::string, bool> matches_;
};

} // namespace

// A column of 0 matches any column. The scan goes over all statements, so ids come out in start
// order.
std::vector<ImStatementId> ImImage::StatementsAtSource(std::string_view file, uint32_t line,
                                                       uint32_t column) const
{
    SourceFileMatch wanted(file);
    std::vector<ImStatementId> out;
    for (size_t i = 0; i < m_statements.size(); ++i)
    {
        const ImStatement& statement = m_statements[i];
        if (statement.position.line == line && (column == 0 || statement.position.column == column) &&
            wanted.Matches(statement.position.file))
            out.push_back(static_cast<ImStatementId>(i + 1));
    }
    return out;
}

// True when any statement's file matches.
bool ImImage::HasSourceFile(std::string_view file) const
{
    SourceFileMatch wanted(file);
    return std::any_of(m_statements.begin(), m_statements.end(),
                       [&wanted](const ImStatement& statement)
                       { return wanted.Matches(statement.position.file); });
}

// Only the statements at the address whose line-table rows began a statement.
std::vector<ImStatementId> ImImage::StepPointsAt(uint64_t address) const
{
    std::vector<ImStatementId> out;
    for (ImStatementId id : StatementsAt(address))
    {
        if (m_statements[id - 1].isStepPoint)
            out.push_back(id);
    }
    return out;
}

// The first statement in start order that starts at or after this one's end, has code, lies in the
// same function, is a step point and is on a different line. 0 when there is none or the id is
// invalid.
ImStatementId ImImage::NextStatement(ImStatementId id) const
{
    const ImStatement* statement = Statement(id);
    if (statement == nullptr)
        return 0;
    for (size_t i = 0; i < m_statements.size(); ++i)
    {
        const ImStatement& candidate = m_statements[i];
        if (candidate.start >= statement->end && candidate.end > candidate.start &&
            candidate.function == statement->function && candidate.isStepPoint &&
            candidate.position.line != statement->position.line)
            return static_cast<ImStatementId>(i + 1);
    }
    return 0;
}

// Each file once, in order of first appearance among the sorted statements; files named by no
// statement are not listed.
std::vector<std::string> ImImage::SourceFiles() const
{
    std::vector<std::string> files;
    for (const ImStatement& statement : m_statements)
    {
        if (!statement.position.file.empty() &&
            std::find(files.begin(), files.end(), statement.position.file) == files.end())
            files.push_back(statement.position.file);
    }
    return files;
}

// Only a CFA rule of exactly one DW_OP_bregN or DW_OP_bregx operation gives a result, as register
// plus offset: for example, DW_OP_breg13 with operand 8 gives register 13, offset 8. Any other
// rule, address or missing CFI gives nullopt.
std::optional<ImFrameRule> ImImage::FrameRuleAt(uint64_t address) const
{
    if (m_debug == nullptr || m_debug->cfi == nullptr)
        return std::nullopt;
    Dwarf_Frame* frame = nullptr;
    if (dwarf_cfi_addrframe(m_debug->cfi, address, &frame) != 0 || frame == nullptr)
        return std::nullopt;
    Dwarf_Op* ops = nullptr;
    size_t opCount = 0;
    std::optional<ImFrameRule> rule;
    if (dwarf_frame_cfa(frame, &ops, &opCount) == 0 && opCount == 1)
    {
        uint8_t atom = ops[0].atom;
        if (atom == DW_OP_bregx)
            rule = ImFrameRule{static_cast<uint32_t>(ops[0].number), static_cast<int64_t>(ops[0].number2)};
        else if (atom >= DW_OP_breg0 && atom <= DW_OP_breg31)
            rule =
                ImFrameRule{static_cast<uint32_t>(atom - DW_OP_breg0), static_cast<int64_t>(ops[0].number)};
    }
    // The frame belongs to the caller, and its operations were read before it is freed.
    std::free(frame);
    return rule;
}

// Linear over all symbols with addresses, static locals included. The reach is the symbol's size,
// or 4096 bytes for unsized code and 1 byte for unsized data. Example: "main" at 0x1000 of size
// 0x40 describes 0x1010 as "main+0x10" and 0x1000 as "main". Empty when no symbol reaches the
// address.
std::string ImImage::DescribeAddress(uint64_t address) const
{
    constexpr uint64_t kUnsizedReach = 4096;
    const ImSymbol* best = nullptr;
    for (const ImSymbol& symbol : m_symbols)
    {
        if (!symbol.hasAddress || symbol.address > address)
            continue;
        uint64_t reach = symbol.size != 0 ? symbol.size : (symbol.isCode ? kUnsizedReach : 1);
        if (address - symbol.address >= reach)
            continue;
        // The closest start wins; at the same start, a sized symbol with debug information.
        if (best == nullptr || symbol.address > best->address ||
            (symbol.address == best->address && symbol.fromDebugInfo && !best->fromDebugInfo))
            best = &symbol;
    }
    if (best == nullptr)
        return std::string();
    if (best->address == address)
        return best->name;
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%llX", static_cast<unsigned long long>(address - best->address));
    return best->name + offset;
}

// The record's text fields point into the symbol's name and a section name, so they stay valid
// only while the image lives. An invalid id gives a zeroed record.
DkRegisterInfoRecord ImImage::AsmInfoRecord(ImSymbolId id) const
{
    DkRegisterInfoRecord info{};
    const ImSymbol* symbol = Symbol(id);
    if (symbol == nullptr)
        return info;
    // A static empty name keeps the pointer valid after return when no section holds the symbol.
    static const std::string kNoSection;
    const std::string* section = &kNoSection;
    for (const ImSection& candidate : m_sections)
    {
        // The first allocated section that holds the address wins; a section of size 0 counts as
        // one byte here.
        if (candidate.alloc && symbol->address >= candidate.address &&
            symbol->address - candidate.address < std::max<uint64_t>(candidate.size, 1))
        {
            section = &candidate.name;
            break;
        }
    }
    // The last byte of the symbol; for size 0 it equals the start.
    uint64_t last = symbol->address + (symbol->size > 0 ? symbol->size - 1 : 0);
    info.name = symbol->name.c_str();
    info.secondText = section->c_str();
    info.firstLocation = DkLocation{0, 0, symbol->address};
    info.secondLocation = DkLocation{0, 0, last};
    // Size in bits, capped at 0xFFFF: 16 bytes give 128, and 9000 bytes give 72000, which is
    // capped.
    info.number0 = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{symbol->size} * 8, 0xFFFF));
    info.flag0 = symbol->isCode ? 1 : 0;
    info.flag1 = symbol->isStatic ? 1 : 0;
    info.entries[0].tag = 1;
    info.entries[0].value32 = static_cast<uint32_t>(symbol->address);
    // An asm constant carries its value here; every other symbol carries its full address, while
    // value32 holds the address truncated to 32 bits.
    info.entries[0].value64 =
        symbol->kind == ImSymAsmConstant ? static_cast<uint64_t>(symbol->constValue) : symbol->address;
    return info;
}
