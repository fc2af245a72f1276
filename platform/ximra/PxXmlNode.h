#pragma once
// A copyable handle on one element of a document loaded by PxXmlFileLoader. The handle
// stays usable while its loader lives; a handle that designates no element converts to false.
#include <string>
#include <string_view>

namespace pugi
{
struct xml_node_struct;
}

class PxXmlNode
{
public:
    PxXmlNode() = default;
    explicit PxXmlNode(pugi::xml_node_struct* element) : element_(element) {}

    explicit operator bool() const { return element_ != nullptr; }

    // The element's name; empty for a handle without element. Views into the document stay
    // valid while its loader lives.
    std::string_view Name() const;
    // The element's own text (its first text or CDATA child); empty when it has none.
    std::string_view Text() const;
    // The text of the first child element called `child`; false when there is none.
    bool GetValue(const char* child, std::string& value) const;
    // The attribute `name` of this element; false when it is absent.
    bool GetAttribute(const char* name, std::string& value) const;

    PxXmlNode GetChild(const char* name) const { return FirstChild(name); }
    PxXmlNode FirstChild(const char* name) const;
    PxXmlNode FirstChild() const;
    PxXmlNode NextSibling(const char* name) const;
    PxXmlNode NextSibling() const;

private:
    pugi::xml_node_struct* element_ = nullptr;
};
