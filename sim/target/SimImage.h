#pragma once
// A program image for the board: the bytes to place in memory, from an ELF file's loadable
// segments (at their load addresses) or from a raw binary, plus the ELF's symbols.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

class SimImageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SimImage
{
public:
    struct Segment
    {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
    };

    // Throws SimImageError for a missing, malformed or non-ARM 32-bit file.
    static SimImage FromElf(const std::string& path);
    static SimImage FromBinary(const std::string& path, uint32_t address);

    const std::vector<Segment>& Segments() const { return m_segments; }
    // Address of a function or object symbol (Thumb bit cleared), if the image has it.
    std::optional<uint32_t> Symbol(const std::string& name) const;
    std::optional<uint32_t> Entry() const { return m_entry; }

private:
    std::vector<Segment> m_segments;
    std::unordered_map<std::string, uint32_t> m_symbols;
    std::optional<uint32_t> m_entry;
};
