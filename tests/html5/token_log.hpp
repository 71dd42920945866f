// A sink that writes each token as one line of text, adjacent character
// runs joined, so that two readings of a page compare as strings and a
// difference shows as the line where they part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "html5/tokens.hpp"

namespace scrap::test {

class TokenLog : public html5::TokenSink {
 public:
  void startTag(const html5::StartTag& tag) override {
    std::string line = "StartTag " + std::string(tag.name);
    for (const html5::Attribute& attribute : tag.attributes)
      line += " [" + std::string(attribute.name) + "=" + std::string(attribute.value) + "]";
    if (tag.selfClosing) line += " /";
    add(std::move(line));
  }
  void endTag(std::string_view name) override { add("EndTag " + std::string(name)); }
  void characters(std::string_view text) override {
    if (text.empty()) return;
    if (!inText_) lines.push_back("Character ");
    lines.back().append(text);
    inText_ = true;
  }
  void comment(std::string_view text) override { add("Comment " + std::string(text)); }
  void doctype(const html5::Doctype& doctype) override {
    add(doctypeLine(doctype.hasName, doctype.name, doctype.hasPublicId, doctype.publicId, doctype.hasSystemId,
                    doctype.systemId, !doctype.forceQuirks));
  }
  void endOfFile() override { ++endOfFileCount; }

  static std::string doctypeLine(bool hasName, std::string_view name, bool hasPublic,
                                 std::string_view publicId, bool hasSystem, std::string_view systemId,
                                 bool correct) {
    auto part = [](bool has, std::string_view text) {
      return has ? "\"" + std::string(text) + "\"" : "null";
    };
    return "DOCTYPE " + part(hasName, name) + " " + part(hasPublic, publicId) + " " +
           part(hasSystem, systemId) + (correct ? " correct" : " quirks");
  }

  std::vector<std::string> lines;
  int endOfFileCount = 0;

 private:
  void add(std::string line) {
    lines.push_back(std::move(line));
    inText_ = false;
  }
  bool inText_ = false;
};

}  // namespace scrap::test
