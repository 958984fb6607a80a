// Reading back what an XML writer wrote, through libxml2: an attribute, a
// node's text, and whether a node is a given element. Shared by the tests
// and the fuzz target that parse report_export's files.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string>

namespace xml_nodes {

// The attribute's value; nothing when the node lacks it.
inline std::optional<std::string> Attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (value == nullptr) return std::nullopt;
  std::string s(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return s;
}

// The text within the node and its descendants.
inline std::string Content(xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  std::string s = value == nullptr ? "" : reinterpret_cast<const char*>(value);
  xmlFree(value);
  return s;
}

inline bool Is(xmlNode* node, const char* name) {
  return node->type == XML_ELEMENT_NODE &&
         xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

}  // namespace xml_nodes
