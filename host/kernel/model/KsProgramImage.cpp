/*
 * Reads a 32-bit ARM ELF file with libelf and copies the file bytes of each loadable segment, at
 * its load address, into a new image together with the entry point. Each check that fails sets an
 * error text and returns null. The descriptor and the Elf handle are released by their wrappers on
 * every path.
 */
#include "kernel/model/KsProgramImage.h"

#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace
{

// Owns one read-only descriptor and closes it once; copying is deleted so no second close can
// happen. A failed open leaves a negative value, and errno says why.
class FileHandle
{
public:
    explicit FileHandle(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileHandle()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

struct ElfCloser
{
    void operator()(Elf* elf) const { elf_end(elf); }
};

} // namespace

std::unique_ptr<KsProgramImage> KsProgramImage::Read(const std::string& path, std::string& error)
{
    // libelf needs its version set before any other call.
    if (elf_version(EV_CURRENT) == EV_NONE)
    {
        error = "the ELF library cannot be used";
        return nullptr;
    }
    FileHandle file(path);
    if (file.Get() < 0)
    {
        error = std::strerror(errno);
        return nullptr;
    }
    // Declared after `file`, so it is ended before the descriptor closes.
    std::unique_ptr<Elf, ElfCloser> elf(elf_begin(file.Get(), ELF_C_READ, nullptr));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF)
    {
        error = "not an ELF file";
        return nullptr;
    }
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr || gelf_getclass(elf.get()) != ELFCLASS32 ||
        header.e_machine != EM_ARM)
    {
        error = "not a 32-bit ARM program";
        return nullptr;
    }
    size_t headerCount = 0;
    if (elf_getphdrnum(elf.get(), &headerCount) != 0)
    {
        error = "the program headers cannot be read";
        return nullptr;
    }
    size_t fileSize = 0;
    // The raw bytes belong to the Elf handle; each segment copies its part before the handle ends.
    const char* raw = elf_rawfile(elf.get(), &fileSize);
    if (!raw)
    {
        error = "the file's contents cannot be read";
        return nullptr;
    }

    std::unique_ptr<KsProgramImage> image(new KsProgramImage);
    image->path_ = path;
    image->entry_ = header.e_entry;
    for (size_t index = 0; index < headerCount; ++index)
    {
        GElf_Phdr segment;
        if (gelf_getphdr(elf.get(), static_cast<int>(index), &segment) == nullptr)
        {
            error = "program header " + std::to_string(index) + " cannot be read";
            return nullptr;
        }
        // Only what the file holds is written; the zero-filled rest belongs to start-up code.
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0)
            continue;
        // Written as a subtraction so it cannot overflow: with fileSize 1000, p_offset 900 and
        // p_filesz 200, 200 exceeds 100 and the segment is refused.
        if (segment.p_offset > fileSize || segment.p_filesz > fileSize - segment.p_offset)
        {
            error = "segment " + std::to_string(index) + " reaches past the end of the file";
            return nullptr;
        }
        KsProgramSegment loaded;
        // The physical address is used, so initialised data lands where it is stored rather than
        // where it runs.
        loaded.address = segment.p_paddr;
        loaded.bytes.assign(raw + segment.p_offset, raw + segment.p_offset + segment.p_filesz);
        image->segments_.push_back(std::move(loaded));
    }
    if (image->segments_.empty())
    {
        error = "the program has nothing to load";
        return nullptr;
    }
    return image;
}

// Counts only the bytes held in the file, not the zero-filled memory beyond them.
uint64_t KsProgramImage::ByteCount() const
{
    uint64_t total = 0;
    for (const KsProgramSegment& segment : segments_)
        total += segment.bytes.size();
    return total;
}
