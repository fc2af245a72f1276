/*
 * Builds SimImage values from files. FromElf opens the file with POSIX calls and reads it through
 * libelf. It keeps the file bytes of each non-empty PT_LOAD segment at its physical address, the
 * entry point, and a name-to-address map of function, object and label symbols. FromBinary places
 * a whole raw file at an address the caller gives. Both throw SimImageError on failure and never
 * return a partial image; RAII helpers own the descriptor and the Elf handle, and the handle,
 * declared later, is ended before the descriptor is closed.
 */
#include "target/SimImage.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace
{
struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        // A failed open leaves -1, which is never passed to close.
        if (fd >= 0)
            close(fd);
    }
};

struct ElfDeleter
{
    void operator()(Elf* elf) const { elf_end(elf); }
};

void ReadSymbols(Elf* elf, std::unordered_map<std::string, uint32_t>& symbols)
{
    Elf_Scn* section = nullptr;
    // Only SHT_SYMTAB sections are read; any other section type, dynamic symbol tables included,
    // is passed over.
    while ((section = elf_nextscn(elf, section)) != nullptr)
    {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB)
            continue;
        Elf_Data* data = elf_getdata(section, nullptr);
        // A zero entry size would make the count below divide by zero.
        if (data == nullptr || header.sh_entsize == 0)
            continue;
        size_t count = header.sh_size / header.sh_entsize;
        for (size_t i = 0; i < count; ++i)
        {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr)
                continue;
            int type = GELF_ST_TYPE(symbol.st_info);
            // Untyped symbols count when they label a place in a section (a linker script's
            // labels); the ARM mapping symbols ($t, $d) do not name places.
            const bool label =
                type == STT_NOTYPE && symbol.st_shndx != SHN_UNDEF && symbol.st_shndx != SHN_ABS;
            if (type != STT_FUNC && type != STT_OBJECT && !label)
                continue;
            // The symbol table's sh_link names the string table that holds its names.
            const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
            if (name == nullptr || *name == '\0' || *name == '$')
                continue;
            uint32_t value = static_cast<uint32_t>(symbol.st_value);
            // emplace keeps the first address seen for a name, so a later symbol of the same name
            // is ignored. Functions lose the Thumb bit (0x08000131 becomes 0x08000130); objects
            // and labels keep their value.
            symbols.emplace(name, type == STT_FUNC ? value & ~1u : value);
        }
    }
}
} // namespace

SimImage SimImage::FromElf(const std::string& path)
{
    // libelf needs elf_version called before any other of its calls.
    if (elf_version(EV_CURRENT) == EV_NONE)
        throw SimImageError("ELF library unusable");
    FileCloser file{open(path.c_str(), O_RDONLY)};
    if (file.fd < 0)
        throw SimImageError("cannot open " + path);
    std::unique_ptr<Elf, ElfDeleter> elf(elf_begin(file.fd, ELF_C_READ, nullptr));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
        throw SimImageError(path + " is not an ELF file");
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr || header.e_ident[EI_CLASS] != ELFCLASS32 ||
        header.e_machine != EM_ARM)
        throw SimImageError(path + " is not a 32-bit ARM ELF file");

    SimImage image;
    // The entry point is kept as the header has it, Thumb bit included.
    image.m_entry = static_cast<uint32_t>(header.e_entry);
    size_t headerCount = 0;
    // A count of zero is not an error here; such a file is rejected below as having nothing to
    // load.
    if (elf_getphdrnum(elf.get(), &headerCount) != 0)
        throw SimImageError(path + " has no program headers");
    size_t fileSize = 0;
    // Segment bytes are copied from this raw view of the file by their file offset.
    char* raw = elf_rawfile(elf.get(), &fileSize);
    for (size_t i = 0; i < headerCount; ++i)
    {
        GElf_Phdr segment;
        // Only p_filesz bytes are taken, so memory a segment has beyond its file bytes is not part
        // of the image.
        if (gelf_getphdr(elf.get(), static_cast<int>(i), &segment) == nullptr || segment.p_type != PT_LOAD ||
            segment.p_filesz == 0)
            continue;
        // For example, offset 0x1000 with 0x200 bytes needs a file of at least 0x1200 bytes, or
        // the copy would read past the data.
        if (raw == nullptr || segment.p_offset + segment.p_filesz > fileSize)
            throw SimImageError(path + " has a segment beyond the end of the file");
        // The load address (not the run address): initialised data is copied from there by the
        // firmware's own startup.
        Segment loaded{static_cast<uint32_t>(segment.p_paddr), {}};
        loaded.bytes.assign(raw + segment.p_offset, raw + segment.p_offset + segment.p_filesz);
        image.m_segments.push_back(std::move(loaded));
    }
    if (image.m_segments.empty())
        throw SimImageError(path + " has nothing to load");
    ReadSymbols(elf.get(), image.m_symbols);
    return image;
}

SimImage SimImage::FromBinary(const std::string& path, uint32_t address)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw SimImageError("cannot open " + path);
    SimImage image;
    Segment segment{address, {}};
    // The stream-buffer iterators read every byte raw, with no formatting or newline handling.
    segment.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (segment.bytes.empty())
        throw SimImageError(path + " is empty");
    image.m_segments.push_back(std::move(segment));
    return image;
}

std::optional<uint32_t> SimImage::Symbol(const std::string& name) const
{
    auto found = m_symbols.find(name);
    if (found == m_symbols.end())
        return std::nullopt;
    return found->second;
}
