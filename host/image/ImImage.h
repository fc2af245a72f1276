#pragma once
// The application image as the kernel stand-in knows it: sections, symbols, types and line
// tables read from an ELF file and its DWARF debug information. Symbols, types and statements
// are named by small ids (1-based, 0 for none) that stay valid while the image lives, so the
// kernel stand-in can hand them out as handles.
#include "abi/DkRecords.h"
#include "image/ImLocation.h"
#include "image/ImTypeTable.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using ImSymbolId = uint32_t;
using ImStatementId = uint32_t;

// The kernel's symbol kinds. Kinds 0 (any), 5 (any variable) and 8 (any constant) group the
// others and are never a symbol's own kind.
enum ImSymbolKind : uint32_t
{
    ImSymAny = 0,
    ImSymTypeName = 1,
    ImSymTypedef = 2,
    ImSymEnumTag = 3,
    ImSymStructUnionTag = 4,
    ImSymVariable = 5,
    ImSymAsmVariable = 6,
    ImSymCVariable = 7,
    ImSymConstant = 8,
    ImSymEnumConstant = 9,
    ImSymFunction = 10,
    ImSymAsmLabel = 11,
    ImSymAsmConstant = 12,
};

struct ImSourcePosition
{
    // As the line table names it, a relative name read against its unit's folder: a full path
    // wherever the image knows one.
    std::string file;
    uint32_t line = 0;   // 1-based; 0 when unknown
    uint32_t column = 0; // 1-based; 0 when unknown
};

// A range of code addresses.
struct ImCodeSpan
{
    uint64_t start = 0;
    uint64_t end = 0; // first address after the span
};

struct ImSymbol
{
    std::string name;
    std::string qualifiedName; // "function::local" for locals and parameters
    ImSymbolKind kind = ImSymAny;
    ImTypeId type = 0;
    bool hasAddress = false;
    uint64_t address = 0; // code symbols without the Thumb bit
    uint32_t size = 0;
    ImSourcePosition position;
    int64_t constValue = 0;  // enumeration constants
    ImSymbolId function = 0; // owner of a local or parameter
    bool isParameter = false;
    bool isStatic = false; // not visible outside its compilation unit
    // C variables: where the variable lies, by code address for optimised code. Those in
    // static storage also have their address above.
    ImLocationList location;
    // A variable the compiler folded into a constant: its bytes, as the target lays them out.
    bool hasConstBytes = false;
    std::vector<uint8_t> constBytes;
    // Locals of a nested block are seen only in the block's code, and there hide locals of the
    // same name further out: the block's code, and how deeply it nests (0: the whole function).
    std::vector<ImCodeSpan> scope;
    uint32_t scopeDepth = 0;
    bool fromDebugInfo = false;
    // A static of a function the compiler only inlined (no code of its own): it names its
    // address, but no scope of the model reaches it by name.
    bool ownerOnlyInlined = false;
    // Code symbols are functions and labels in executable sections; a label elsewhere marks
    // data.
    bool isCode = false;
    // Functions: the frame base that locals are found from (DW_OP_fbreg). Without one it is
    // the canonical frame address of the call frame information.
    ImLocationList frameBase;
};

// How to find the canonical frame address at a code address: a register plus an offset.
struct ImFrameRule
{
    uint32_t dwarfRegister = 0; // 0..15 are R0..R15
    int64_t offset = 0;
};

struct ImSection
{
    std::string name;
    uint64_t address = 0;
    uint64_t size = 0;
    bool alloc = false;
    bool exec = false;
    bool write = false;
    bool noBits = false;
    std::vector<uint8_t> bytes; // file contents of allocated sections that have any
};

// One statement of the line table: the code of one source position.
struct ImStatement
{
    uint64_t start = 0;
    // First address after the statement. Equal to the start when another row of the line table
    // at the same address holds the code: the position still has a place (a breakpoint on
    // it lands there) but no code of its own, and no address maps back to it.
    uint64_t end = 0;
    ImSourcePosition position;
    // The line tables give where a statement starts only; it is taken to run to the end of its
    // line (column 0).
    ImSourcePosition endPosition;
    ImSymbolId function = 0;
    bool isStepPoint = false; // the compiler marked the start as a statement beginning
};

// A compilation unit's code and the functions in it.
struct ImCodeRange
{
    uint64_t start = 0;
    uint64_t end = 0; // first address after the range
    std::string unit;
    std::vector<ImSymbolId> functions;
};

class ImImage
{
public:
    // Reads the file. A missing, unreadable or malformed file gives null and an error text;
    // an ELF file without debug information loads with its ELF symbols only.
    static std::unique_ptr<ImImage> Load(const std::string& path, std::string& error);

    ~ImImage();
    ImImage(const ImImage&) = delete;
    ImImage& operator=(const ImImage&) = delete;

    const std::string& Path() const { return m_path; }
    uint64_t EntryPoint() const { return m_entry; }
    const std::vector<ImSection>& Sections() const { return m_sections; }
    // Initial contents of allocated sections; false when a byte is outside them.
    bool ReadInitialBytes(uint64_t address, void* buffer, size_t count) const;

    ImTypeTable& Types() { return m_types; }
    const ImTypeTable& Types() const { return m_types; }

    // Symbols.
    size_t SymbolCount() const { return m_symbols.size(); }
    const ImSymbol* Symbol(ImSymbolId id) const;
    static bool KindMatches(ImSymbolKind own, uint32_t wanted);
    // The kernel's information record of an assembler symbol, in the register record's form:
    // its name, its section's name, its first and last byte in memory, its size in bits, and
    // flags for code and for a symbol of its own unit only. Texts point into the image.
    DkRegisterInfoRecord AsmInfoRecord(ImSymbolId id) const;
    // The id when the symbol is of the wanted kind (or a kind it groups), else 0.
    ImSymbolId AsKind(ImSymbolId id, uint32_t kind) const;
    // One symbol by name: the locals and parameters of the function first, then file-scope
    // symbols (those with debug information before bare ELF symbols). With a code address,
    // only the locals whose block holds it count, the innermost first.
    ImSymbolId Lookup(std::string_view name, uint32_t kind, ImSymbolId function = 0,
                      std::optional<uint64_t> codeAddress = std::nullopt) const;
    std::vector<ImSymbolId> All(uint32_t kind) const;
    std::vector<ImSymbolId> ByName(std::string_view name, uint32_t kind) const;
    // Symbols that start exactly at the address (functions, labels, variables, static locals).
    std::vector<ImSymbolId> AtAddress(uint64_t address) const;
    // The nearest address that carries a symbol: below the address (or at it unless
    // `strictly`), or above it when `forward`.
    std::optional<uint64_t> NearestSymbolAddress(uint64_t address, bool forward, bool strictly) const;
    // The function whose code covers the address.
    ImSymbolId FunctionAt(uint64_t address) const;
    std::vector<ImSymbolId> Parameters(ImSymbolId function) const;
    std::vector<ImSymbolId> Locals(ImSymbolId function) const;

    // Line table.
    size_t StatementCount() const { return m_statements.size(); }
    const ImStatement* Statement(ImStatementId id) const;
    std::vector<ImStatementId> StatementsAt(uint64_t address) const;
    // The statements of a source line (and column, unless 0). A path matches the file it reaches,
    // however the image names that file (through a link, say); a full path of a file not on this
    // machine matches that path ("src/../" steps taken out); a relative name also the files whose
    // paths end in it ("main.c").
    std::vector<ImStatementId> StatementsAtSource(std::string_view file, uint32_t line,
                                                  uint32_t column = 0) const;
    // Whether the file, matched as StatementsAtSource matches it, holds any statement.
    bool HasSourceFile(std::string_view file) const;
    // The step points at an address: the statements the compiler marked as beginnings that
    // cover it.
    std::vector<ImStatementId> StepPointsAt(uint64_t address) const;
    // The statement with code that follows in address order within the same function, or 0.
    ImStatementId NextStatement(ImStatementId id) const;
    std::vector<std::string> SourceFiles() const;
    const std::vector<ImCodeRange>& CodeRanges() const { return m_codeRanges; }

    // "add", "add+0x6", or the nearest data symbol ("g_record+0x4"); empty when no symbol lies
    // at or below the address within its size (code symbols without a size reach 4 KB).
    std::string DescribeAddress(uint64_t address) const;

    // From the image's call frame information; nothing when it has none for the address.
    std::optional<ImFrameRule> FrameRuleAt(uint64_t address) const;

private:
    struct DebugHandles;
    ImImage() = default;
    class Reader;
    friend class Reader;

    std::string m_path;
    uint64_t m_entry = 0;
    std::vector<ImSection> m_sections;
    ImTypeTable m_types;
    std::vector<ImSymbol> m_symbols;
    std::vector<ImStatement> m_statements; // sorted by start address
    std::vector<ImCodeRange> m_codeRanges;
    // Indexes built once after loading: trace decoding asks for the symbols at one address
    // after another, so these lookups must not walk every symbol.
    std::unordered_map<std::string, std::vector<ImSymbolId>> m_byName; // ids ascending
    std::vector<ImSymbolId> m_byAddress;                               // file-scope symbols with an address
    std::vector<ImSymbolId> m_functionsByAddress;                      // functions only
    uint64_t m_longestStatement = 0;
    std::unique_ptr<DebugHandles> m_debug; // kept open for the call frame information
};
