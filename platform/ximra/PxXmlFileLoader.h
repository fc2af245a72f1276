#pragma once
// Loads one XML file into memory; the nodes it hands out live as long as the loader.
#include "ximra/PxXmlNode.h"

#include <memory>
#include <string>

class PxXmlFileLoader
{
public:
    PxXmlFileLoader();
    ~PxXmlFileLoader();
    PxXmlFileLoader(const PxXmlFileLoader&) = delete;
    PxXmlFileLoader& operator=(const PxXmlFileLoader&) = delete;

    // Reads and parses the file (name in UTF-8). False when the file cannot be read or is not
    // well-formed XML with a root element; the previous document is dropped either way.
    bool Load(const std::string& fileName);
    // The document's root element; a null node when nothing is loaded.
    PxXmlNode RootElement() const;

private:
    struct Document;
    std::unique_ptr<Document> document_;
};
