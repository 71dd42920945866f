// The program's own search: the records that say what to look for, their
// one-line text form, and the element search that prints what it finds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/errors.hpp"
#include "tree/node.hpp"

namespace scrap {

// What the element search looks for: every `html_tag` element inside any
// `html_context_tag` element that carries the attribute `attrs`; with a
// non-empty `contains_string`, its inner text is printed and tested too.
struct Descriptor {
  std::string name;  // a label, printed only
  std::string html_tag;
  std::string html_context_tag;
  std::string contains_string;
  std::string attrs;
};

struct Entry {
  std::vector<Descriptor> desc;
};

// The four descriptors the program runs, in order.
std::vector<Descriptor> builtinDescriptors();

// Appends the value between double quotes, with backslash escapes for the
// quote, the apostrophe, the backslash and every control byte, so the text
// always fits on one line. Bytes from 0x80 up pass unchanged (UTF-8 stays).
void addQuoted(std::string& out, std::string_view value);

// (name: "...", html_tag: "...", html_context_tag: "...", contains_string: "...", attrs: "...")
std::string toString(const Descriptor& d);
// @[d0, d1, ...]
std::string toString(const std::vector<Descriptor>& list);
// (desc: @[...])
std::string toString(const Entry& entry);

// Runs each descriptor of the entry over the tree and writes what it finds,
// one line at a time through echoBinSafe to `out`: the descriptor line; then,
// for every `html_tag` element inside every `html_context_tag` element
// (both strictly below the root, in document order, an element counted once
// per context that holds it), the key line when it has the attribute `attrs`,
// followed, with a `contains_string`, by its inner text and "PATTERN MATCH"
// when that holds the string; and, with a `contains_string`, the string line.
// A root that is not an element holds no context elements.
void getEntryFromHtml(const Entry& entry, XmlNode tree, FILE* out = stdout, CallSite site = {});

}  // namespace scrap
