/*
 * Implements PxXmlNode on top of pugixml. The handle keeps only the raw node pointer, and each
 * method rebuilds a pugi::xml_node around it through Wrap, so the header does not need to include
 * pugixml. Child and sibling walks go through FirstElementFrom, which steps over non-element nodes
 * and can filter by name. On a null handle every accessor answers empty, false or a null handle.
 */
#include "ximra/PxXmlNode.h"

#include <pugixml.hpp>

#include <cstring>

namespace
{

pugi::xml_node Wrap(pugi::xml_node_struct* element)
{
    return pugi::xml_node(element);
}

// Only elements count as children and siblings; text, comments and processing
// instructions between them are stepped over.
PxXmlNode FirstElementFrom(pugi::xml_node node, const char* name)
{
    // A null name matches any element; otherwise the name must match exactly, case included,
    // because strcmp compares bytes.
    for (; node; node = node.next_sibling())
        if (node.type() == pugi::node_element && (!name || std::strcmp(node.name(), name) == 0))
            return PxXmlNode(node.internal_object());
    return PxXmlNode();
}

} // namespace

std::string_view PxXmlNode::Name() const
{
    return element_ ? Wrap(element_).name() : std::string_view();
}

std::string_view PxXmlNode::Text() const
{
    return element_ ? Wrap(element_).text().get() : std::string_view();
}

bool PxXmlNode::GetValue(const char* child, std::string& value) const
{
    const PxXmlNode childNode = FirstChild(child);
    if (!childNode)
        return false;
    // The text is copied into value, so it stays valid after the loader is gone, unlike the view
    // that Text returns.
    value = Wrap(childNode.element_).text().get();
    return true;
}

bool PxXmlNode::GetAttribute(const char* name, std::string& value) const
{
    if (!element_)
        return false;
    const pugi::xml_attribute attribute = Wrap(element_).attribute(name);
    if (!attribute)
        return false;
    value = attribute.value();
    return true;
}

PxXmlNode PxXmlNode::FirstChild(const char* name) const
{
    return element_ ? FirstElementFrom(Wrap(element_).first_child(), name) : PxXmlNode();
}

PxXmlNode PxXmlNode::FirstChild() const
{
    return FirstChild(nullptr);
}

PxXmlNode PxXmlNode::NextSibling(const char* name) const
{
    return element_ ? FirstElementFrom(Wrap(element_).next_sibling(), name) : PxXmlNode();
}

PxXmlNode PxXmlNode::NextSibling() const
{
    return NextSibling(nullptr);
}
