// The page tokenizer: UTF-8 bytes in, in chunks split anywhere, tokens out to
// a sink.
//
// It reads markup as a browser's tokenizer does: every state below, the named
// and numeric character references (with the rule that keeps a named
// reference without ";" inside an attribute value when "=" or a letter or
// digit follows), ASCII lower-cased names, the first of duplicate attributes
// kept, NUL replaced where a browser replaces it, CR LF and lone CR read as
// LF. It makes no state switch of its own after a start tag: that is the tree
// builder's part (see page_tokenizer.hpp, which does it for a whole page), or
// the caller's through `setState` from inside `startTag`.
//
//   Tokenizer tokenizer(sink);
//   tokenizer.feed(chunk);   // any number of times
//   tokenizer.finish();      // the rest, then endOfFile
//
// Between calls it holds only the token it is inside (a tag with its
// attributes, a comment, a doctype) and a few bytes of a construct split by a
// chunk end. A token larger than `maxTokenBytes` fails with a ValueError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html5/tokens.hpp"
#include "runtime/keyed_hash.hpp"

namespace scrap::html5 {

// clang-format off
enum class State : uint8_t {
  data, rcdata, rawtext, scriptData, plaintext,
  tagOpen, endTagOpen, tagName,
  rcdataLessThanSign, rcdataEndTagOpen, rcdataEndTagName,
  rawtextLessThanSign, rawtextEndTagOpen, rawtextEndTagName,
  scriptDataLessThanSign, scriptDataEndTagOpen, scriptDataEndTagName,
  scriptDataEscapeStart, scriptDataEscapeStartDash,
  scriptDataEscaped, scriptDataEscapedDash, scriptDataEscapedDashDash,
  scriptDataEscapedLessThanSign, scriptDataEscapedEndTagOpen, scriptDataEscapedEndTagName,
  scriptDataDoubleEscapeStart, scriptDataDoubleEscaped, scriptDataDoubleEscapedDash,
  scriptDataDoubleEscapedDashDash, scriptDataDoubleEscapedLessThanSign, scriptDataDoubleEscapeEnd,
  beforeAttributeName, attributeName, afterAttributeName, beforeAttributeValue,
  attributeValueDoubleQuoted, attributeValueSingleQuoted, attributeValueUnquoted,
  afterAttributeValueQuoted, selfClosingStartTag,
  bogusComment, markupDeclarationOpen,
  commentStart, commentStartDash, comment, commentLessThanSign, commentLessThanSignBang,
  commentLessThanSignBangDash, commentLessThanSignBangDashDash, commentEndDash, commentEnd,
  commentEndBang,
  doctype, beforeDoctypeName, doctypeName, afterDoctypeName,
  afterDoctypePublicKeyword, beforeDoctypePublicIdentifier,
  doctypePublicIdentifierDoubleQuoted, doctypePublicIdentifierSingleQuoted,
  afterDoctypePublicIdentifier, betweenDoctypePublicAndSystemIdentifiers,
  afterDoctypeSystemKeyword, beforeDoctypeSystemIdentifier,
  doctypeSystemIdentifierDoubleQuoted, doctypeSystemIdentifierSingleQuoted,
  afterDoctypeSystemIdentifier, bogusDoctype,
  cdataSection, cdataSectionBracket, cdataSectionEnd,
  characterReference, namedCharacterReference, ambiguousAmpersand,
  numericCharacterReference, hexadecimalCharacterReferenceStart,
  decimalCharacterReferenceStart, hexadecimalCharacterReference,
  decimalCharacterReference, numericCharacterReferenceEnd,
};
// clang-format on

struct TokenizerLimits {
  // The most bytes one tag (name and attributes), comment or doctype may hold.
  size_t maxTokenBytes = size_t{256} << 20;
};

class Tokenizer {
 public:
  explicit Tokenizer(TokenSink& sink, TokenizerLimits limits = {});

  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Reads the next bytes of the page.
  void feed(std::string_view chunk);
  // Reads the end of the page: completes or drops what is open, then
  // delivers `endOfFile`. Nothing may be fed afterwards.
  void finish();

  // The state the next byte is read in. A tree builder switches it from
  // inside `startTag` (to rcdata after <title>, ...); a test starts in any
  // of data, rcdata, rawtext, scriptData, plaintext, cdataSection.
  State state() const { return state_; }
  void setState(State state) { state_ = state; }

  // The name an end tag must have to close rcdata, rawtext or script data:
  // the start tag's after which a sink switched the state, or this one.
  void setLastStartTag(std::string_view name) { lastStartTag_.assign(name); }

  // Whether "<![CDATA[" opens a CDATA section (inside foreign content) or a
  // bogus comment (in HTML content, the default).
  void setCdataAllowed(bool allowed) { cdataAllowed_ = allowed; }

 private:
  struct AttributeSpan {
    uint32_t nameBegin, nameLength;
    uint32_t valueBegin, valueLength;
    bool duplicate;
  };

  size_t run(const char* begin, const char* end, bool atEnd);
  std::string_view preprocess(std::string_view chunk);
  void checkTokenSize() const;
  size_t emitEndOfFile(const char* begin, const char* p);
  void emitText(std::string_view text);
  void newTag(bool endTag);
  void emitTag();
  bool appropriateEndTag() const;
  void newAttribute();
  void appendToName(char c);
  void appendToName(std::string_view text);
  void finishAttributeName();
  void findDuplicateInTable();
  size_t nameSlotOf(size_t span) const;
  void appendToValue(std::string_view text);
  void flushReference(std::string_view text);
  void decideNamedReference(int next);
  void emitNumericReference();
  void newDoctype();
  void emitDoctype();
  void emitComment();
  const char* readPlainStartTag(const char* p, const char* end);
  const char* readPlainEndTag(const char* p, const char* end);

  TokenSink& sink_;
  TokenizerLimits limits_;
  State state_ = State::data;
  State returnState_ = State::data;
  bool cdataAllowed_ = false;
  bool finished_ = false;
  bool skipLineFeed_ = false;  // the last chunk ended in CR
  bool endTagToken_ = false;
  bool selfClosing_ = false;

  std::string carry_;       // bytes that wait for the next chunk to be read
  std::string normalized_;  // a chunk with its line breaks made LF
  std::string tagName_;
  std::string lastStartTag_;
  std::string attributeBytes_;  // names and values of the open tag's attributes
  std::vector<AttributeSpan> attributeSpans_;
  std::vector<Attribute> attributeViews_;
  // A tag with many attributes finds duplicate names in a hash table of the
  // kept ones (slots hold span index + 1, 0 is free), keyed by a secret so
  // that no page can make its names collide.
  std::vector<uint32_t> nameSlots_;
  size_t nameSlotsUsed_ = 0;  // 0: not built for the open tag
  HashKey nameKey_{};
  bool nameKeyDrawn_ = false;
  // The values of a tag read in one pass that had references to decode.
  struct DecodedValue {
    size_t attribute, begin, length;
  };
  static constexpr size_t kNotDecoded = SIZE_MAX;
  std::string plainScratch_;
  std::vector<DecodedValue> decodedValues_;
  std::string tempBuffer_;
  std::string commentData_;
  std::string doctypeName_, publicId_, systemId_;
  bool hasDoctypeName_ = false, hasPublicId_ = false, hasSystemId_ = false, forceQuirks_ = false;
  uint32_t characterReferenceCode_ = 0;
};

}  // namespace scrap::html5
