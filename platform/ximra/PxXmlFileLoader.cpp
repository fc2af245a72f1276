#include "ximra/PxXmlFileLoader.h"

#include <pugixml.hpp>

#include <filesystem>

struct PxXmlFileLoader::Document
{
    pugi::xml_document xml;
};

PxXmlFileLoader::PxXmlFileLoader() : document_(std::make_unique<Document>()) {}
PxXmlFileLoader::~PxXmlFileLoader() = default;

bool PxXmlFileLoader::Load(const std::string& fileName)
{
    document_->xml.reset();
    // Only regular files: opening a pipe would block until someone writes to it.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error))
        return false;
    // pugixml expands only the predefined and numeric entities and never reads a DTD, so a
    // hostile file cannot pull in other files or blow up through entity expansion.
    const pugi::xml_parse_result result = document_->xml.load_file(fileName.c_str());
    if (!result)
    {
        document_->xml.reset();
        return false;
    }
    return static_cast<bool>(document_->xml.document_element());
}

PxXmlNode PxXmlFileLoader::RootElement() const
{
    return PxXmlNode(document_->xml.document_element().internal_object());
}
