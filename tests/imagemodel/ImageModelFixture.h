#pragma once
// The test application's image, its symbol listing and its source, as the tests cross-check
// the model against them.
#include "image/ImImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

struct NmEntry
{
    uint64_t address = 0;
    uint64_t size = 0;
    bool hasSize = false;
    char type = '?';
};

// "00008000 00000020 T add" or "00009090 D __data_start"
inline std::map<std::string, NmEntry> ReadSymbolListing()
{
    std::map<std::string, NmEntry> entries;
    std::ifstream in(ZEL_IMAGEMODEL_NM);
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        NmEntry entry;
        if (parts.size() == 4)
        {
            entry.address = std::stoull(parts[0], nullptr, 16);
            entry.size = std::stoull(parts[1], nullptr, 16);
            entry.hasSize = true;
            entry.type = parts[2][0];
            entries[parts[3]] = entry;
        }
        else if (parts.size() == 3)
        {
            entry.address = std::stoull(parts[0], nullptr, 16);
            entry.type = parts[1][0];
            entries[parts[2]] = entry;
        }
    }
    return entries;
}

// The 1-based line of the first line of a source file that contains the text; 0 when none does.
inline uint32_t LineContainingIn(const std::string& path, const std::string& text)
{
    std::ifstream in(path);
    std::string line;
    uint32_t number = 0;
    while (std::getline(in, line))
    {
        ++number;
        if (line.find(text) != std::string::npos)
            return number;
    }
    return 0;
}

// The 1-based line of the test application's source that carries "@marker".
inline uint32_t MarkerLine(const std::string& marker)
{
    return LineContainingIn(ZEL_IMAGEMODEL_SOURCE, "@" + marker + " ");
}

// The 1-based line of the first line of the test application's source that contains the text.
inline uint32_t LineContaining(const std::string& text)
{
    return LineContainingIn(ZEL_IMAGEMODEL_SOURCE, text);
}

class ImageModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_image = ImImage::Load(ZEL_IMAGEMODEL_ELF, error);
        ASSERT_NE(m_image, nullptr) << error;
    }

    ImSymbolId Find(const std::string& name, uint32_t kind = ImSymAny) const
    {
        return m_image->Lookup(name, kind);
    }
    const ImSymbol& Symbol(const std::string& name, uint32_t kind = ImSymAny) const
    {
        const ImSymbol* symbol = m_image->Symbol(Find(name, kind));
        if (symbol == nullptr)
            throw std::runtime_error("no symbol " + name);
        return *symbol;
    }
    uint32_t ReadWord(const std::string& name) const
    {
        uint32_t value = 0;
        if (!m_image->ReadInitialBytes(Symbol(name).address, &value, 4))
            throw std::runtime_error("cannot read " + name);
        return value;
    }

    std::unique_ptr<ImImage> m_image;
};
