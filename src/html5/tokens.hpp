// The tokens of the page tokenizer and the sink that receives them.
//
// Every view in a token (names, values, text) is valid only during the call
// that hands it over: it points into the tokenizer's buffers or into the
// chunk being fed. A sink that keeps anything copies it. Text is UTF-8 as
// fed; a run of character data may arrive in several `characters` calls (at
// chunk ends, around character references), never merged with markup.
#pragma once

#include <span>
#include <string_view>

namespace scrap::html5 {

// One attribute of a start tag: the name ASCII lower-cased, the value with
// its character references decoded.
struct Attribute {
  std::string_view name;
  std::string_view value;
};

// A start tag: its name ASCII lower-cased, its attributes in source order
// (of duplicate names only the first is kept), and whether it ended in "/>".
struct StartTag {
  std::string_view name;
  std::span<const Attribute> attributes;
  bool selfClosing = false;

  // The attribute named `attributeName` (lower case), or nullptr.
  const Attribute* find(std::string_view attributeName) const {
    for (const Attribute& attribute : attributes)
      if (attribute.name == attributeName) return &attribute;
    return nullptr;
  }
};

// A doctype: each of the three parts may be missing, which is not the same
// as empty (`<!DOCTYPE html PUBLIC "">` has an empty public identifier).
struct Doctype {
  std::string_view name;
  std::string_view publicId;
  std::string_view systemId;
  bool hasName = false;
  bool hasPublicId = false;
  bool hasSystemId = false;
  bool forceQuirks = false;
};

// Receives the tokens in document order. `endOfFile` comes once, last,
// from `finish`.
class TokenSink {
 public:
  virtual ~TokenSink() = default;
  virtual void startTag(const StartTag& tag) = 0;
  virtual void endTag(std::string_view name) = 0;
  virtual void characters(std::string_view text) = 0;
  virtual void comment(std::string_view text) = 0;
  virtual void doctype(const Doctype& doctype) = 0;
  virtual void endOfFile() = 0;
};

}  // namespace scrap::html5
