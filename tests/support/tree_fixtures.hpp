// Small trees for tests, built by hand and written as nested calls:
//   el(doc, "div", {text(doc, "x"), el(doc, "p")})
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>

#include "tree/node.hpp"

namespace scrap::test {

using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

inline XmlNode el(Document& doc, std::string_view tag, std::initializer_list<XmlNode> children = {}) {
  XmlNode e = doc.newElement(tag);
  for (XmlNode c : children)
    e.add(c);
  return e;
}

// An element with attributes, put in the order given.
inline XmlNode el(Document& doc, std::string_view tag, Attributes attributes,
                  std::initializer_list<XmlNode> children = {}) {
  XmlNode e = el(doc, tag, children);
  StringTable* t = doc.newStringTable();
  for (auto [key, value] : attributes)
    t->put(key, value);
  e.setAttrs(t);
  return e;
}

inline XmlNode text(Document& doc, std::string_view t) {
  return doc.newText(t);
}

}  // namespace scrap::test
