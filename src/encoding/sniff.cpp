// The encoding decision: byte order mark, Content-Type charset, the <meta>
// prescan.
#include "encoding/sniff.hpp"

#include <string>
#include <vector>

#include "runtime/ascii.hpp"

namespace scrap {
namespace {

constexpr bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

constexpr bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Needs at <= text.size(): the subtraction is unsigned and would wrap for a larger position. The
// callers check their index against the size before they call.
bool startsWithIgnoringCase(std::string_view text, size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && equalsIgnoreCaseAscii(text.substr(at, prefix.size()), prefix);
}

struct Attribute {
  std::string name;
  std::string value;
};

// Reads attributes the way the prescan does, lower-casing names and values;
// the end of the bytes ends the prescan (`ended`).
class AttributeReader {
 public:
  // The position is held by reference, so reading attributes moves the caller's own index and
  // prescanMeta goes on from wherever the reader stopped.
  AttributeReader(std::string_view bytes, size_t& at) : bytes_(bytes), at_(at) {}

  // Tells apart the two reasons next() returns none: false means it stopped on the tag's ">",
  // which is still unread, true means the bytes ran out inside the tag.
  bool ended = false;

  // The next attribute of the tag, none at its ">" or at the end.
  std::optional<Attribute> next() {
    while (more() && (isSpace(peek()) || peek() == '/'))
      ++at_;
    if (!more() || peek() == '>') return std::nullopt;
    Attribute attribute;
    for (;;) {
      if (!more()) return std::nullopt;
      char c = peek();
      // An "=" before any name character belongs to the name: "=x=y" reads as the name "=x" with
      // the value "y".
      if (c == '=' && !attribute.name.empty()) {
        ++at_;
        return value(std::move(attribute));
      }
      if (isSpace(c)) break;
      if (c == '/' || c == '>') return attribute;
      attribute.name += asciiLower(c);
      ++at_;
    }
    // White space may stand between a name and its "=". If something else follows, the attribute
    // has an empty value and that byte is left for the next call.
    while (more() && isSpace(peek()))
      ++at_;
    if (!more()) return std::nullopt;
    if (peek() != '=') return attribute;
    ++at_;
    return value(std::move(attribute));
  }

 private:
  std::optional<Attribute> value(Attribute attribute) {
    while (more() && isSpace(peek()))
      ++at_;
    if (!more()) return std::nullopt;
    char first = peek();
    // Inside quotes a ">" is part of the value. A quote that never closes runs to the end of the
    // bytes, which sets `ended` and drops the attribute.
    if (first == '"' || first == '\'') {
      for (++at_; more(); ++at_) {
        if (peek() == first) {
          ++at_;
          return attribute;
        }
        attribute.value += asciiLower(peek());
      }
      return std::nullopt;
    }
    if (first == '>') return attribute;
    // Only white space or ">" ends an unquoted value, so a "/" is kept in it. A value touching the
    // end of the bytes is dropped, since it may have been cut short.
    for (; more(); ++at_) {
      if (isSpace(peek()) || peek() == '>') return attribute;
      attribute.value += asciiLower(peek());
    }
    return std::nullopt;
  }

  bool more() {
    if (at_ < bytes_.size()) return true;
    ended = true;
    return false;
  }
  char peek() const { return bytes_[at_]; }

  std::string_view bytes_;
  size_t& at_;
};

// The attributes of a <meta> from just after "<meta" and the byte after it;
// the encoding they declare, if any.
std::optional<Encoding> metaEncoding(AttributeReader& reader) {
  std::vector<std::string> seen;
  bool gotPragma = false;
  // Unset until an attribute offers an encoding; then true if it came from "content", which counts
  // only beside http-equiv="content-type", and false if it came from "charset". It is tested after
  // the loop, so the attributes may come in any order.
  std::optional<bool> needPragma;
  std::optional<Encoding> charset;
  while (std::optional<Attribute> attribute = reader.next()) {
    bool repeated = false;
    for (const std::string& name : seen)
      repeated = repeated || name == attribute->name;
    if (repeated) continue;
    seen.push_back(attribute->name);
    if (attribute->name == "http-equiv") {
      gotPragma = gotPragma || attribute->value == "content-type";
    } else if (attribute->name == "content") {
      if (!charset) {
        if (std::optional<Encoding> declared = charsetInMetaContent(attribute->value)) {
          charset = declared;
          needPragma = true;
        }
      }
    } else if (attribute->name == "charset") {
      // Replaces what "content" gave, even with none when the label is unknown. After such an
      // unknown label, a later "content" may still supply the encoding.
      charset = encodingForLabel(attribute->value);
      needPragma = false;
    }
  }
  // A tag cut off by the end of the bytes declares nothing, even if its charset was already read.
  if (reader.ended || !needPragma || (*needPragma && !gotPragma) || !charset) return std::nullopt;
  if (*charset == Encoding::utf16be || *charset == Encoding::utf16le) return Encoding::utf8;
  if (*charset == Encoding::xUserDefined) return Encoding::windows1252;
  return charset;
}

}  // namespace

std::optional<EncodingChoice> byteOrderMark(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return EncodingChoice{Encoding::utf8, 3};
  if (bytes.starts_with("\xFE\xFF")) return EncodingChoice{Encoding::utf16be, 2};
  if (bytes.starts_with("\xFF\xFE")) return EncodingChoice{Encoding::utf16le, 2};
  return std::nullopt;
}

std::optional<Encoding> contentTypeCharset(std::string_view contentType) {
  size_t at = contentType.find(';');
  // On each pass `at` stands on the ";" before a parameter; npos or the end of the value stops the
  // loop.
  while (at != std::string_view::npos && at < contentType.size()) {
    ++at;  // past the ";"
    while (at < contentType.size() && (contentType[at] == ' ' || contentType[at] == '\t'))
      ++at;
    size_t nameEnd = at;
    while (nameEnd < contentType.size() && contentType[nameEnd] != '=' && contentType[nameEnd] != ';')
      ++nameEnd;
    std::string_view name = contentType.substr(at, nameEnd - at);
    at = nameEnd;
    if (at >= contentType.size() || contentType[at] == ';') continue;
    ++at;  // past the "="
    std::string value;
    if (at < contentType.size() && contentType[at] == '"') {
      // A backslash makes the next character literal, and a ";" inside the quotes does not end the
      // parameter: the search for the next one starts at the closing quote.
      for (++at; at < contentType.size() && contentType[at] != '"'; ++at) {
        if (contentType[at] == '\\' && at + 1 < contentType.size()) ++at;
        value += contentType[at];
      }
      at = contentType.find(';', at);
    } else {
      size_t end = contentType.find(';', at);
      value = contentType.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.pop_back();
      at = end;
    }
    // The first charset parameter settles it: with an unknown label the result is none, and later
    // parameters are not tried.
    if (equalsIgnoreCaseAscii(name, "charset")) return encodingForLabel(value);
  }
  return std::nullopt;
}

std::optional<Encoding> charsetInMetaContent(std::string_view content) {
  size_t at = 0;
  for (;;) {
    size_t found = std::string::npos;
    for (size_t i = at; i + 7 <= content.size(); ++i)
      if (startsWithIgnoringCase(content, i, "charset")) {
        found = i;
        break;
      }
    if (found == std::string::npos) return std::nullopt;
    at = found + 7;
    while (at < content.size() && isSpace(content[at]))
      ++at;
    // The word without "=" is passed over and the search resumes behind it: in "charset
    // charset=utf-8" the first match fails at index 8, and the second one yields "utf-8".
    if (at >= content.size() || content[at] != '=') continue;
    ++at;
    while (at < content.size() && isSpace(content[at]))
      ++at;
    if (at >= content.size()) return std::nullopt;
    char first = content[at];
    if (first == '"' || first == '\'') {
      size_t close = content.find(first, at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return encodingForLabel(content.substr(at + 1, close - at - 1));
    }
    size_t end = at;
    while (end < content.size() && !isSpace(content[end]) && content[end] != ';')
      ++end;
    return encodingForLabel(content.substr(at, end - at));
  }
}

std::optional<Encoding> prescanMeta(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    // Must come before the "<!" branch below, which would end a comment at its first ">" and
    // expose the markup inside it. compare() shortens its range near the end, so no length check
    // is needed.
    if (bytes.compare(at, 4, "<!--") == 0) {
      // The dashes of "<!--" may end it too: "<!-->" is a whole comment.
      size_t end = bytes.find("-->", at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
      continue;
    }
    // The byte after the name is required so that "<metadata" is handled as an ordinary tag.
    if (startsWithIgnoringCase(bytes, at, "<meta") && at + 5 < bytes.size() &&
        (isSpace(bytes[at + 5]) || bytes[at + 5] == '/')) {
      at += 6;
      AttributeReader reader(bytes, at);
      if (std::optional<Encoding> encoding = metaEncoding(reader)) return encoding;
      if (reader.ended) return std::nullopt;
      // The reader stopped on the tag's ">", so this steps past it.
      ++at;
      continue;
    }
    if (bytes[at] == '<' && at + 1 < bytes.size() &&
        (isLetter(bytes[at + 1]) ||
         (bytes[at + 1] == '/' && at + 2 < bytes.size() && isLetter(bytes[at + 2])))) {
      while (at < bytes.size() && !isSpace(bytes[at]) && bytes[at] != '>')
        ++at;
      AttributeReader reader(bytes, at);
      // The attributes are read only to find the real end of the tag, as a quoted value may
      // contain ">".
      while (reader.next()) {
      }
      if (reader.ended) return std::nullopt;
      ++at;
      continue;
    }
    // Doctypes, "<?" and "</" without a letter after it end at the first ">", quoted or not.
    if (bytes[at] == '<' && at + 1 < bytes.size() &&
        (bytes[at + 1] == '!' || bytes[at + 1] == '/' || bytes[at + 1] == '?')) {
      size_t end = bytes.find('>', at + 2);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 1;
      continue;
    }
    ++at;
  }
  return std::nullopt;
}

EncodingChoice chooseEncoding(std::string_view head, std::string_view contentType) {
  if (std::optional<EncodingChoice> mark = byteOrderMark(head)) return *mark;
  if (std::optional<Encoding> declared = contentTypeCharset(contentType)) return {*declared, 0};
  // PageDecoder appends whole pieces, so the head may exceed the limit; cutting it here keeps the
  // result independent of how the bytes were split.
  if (std::optional<Encoding> declared = prescanMeta(head.substr(0, kPrescanBytes))) return {*declared, 0};
  return {};
}

}  // namespace scrap
