#include "html/tokenizer.hpp"

#include <cstring>

#include "html/entities.hpp"
#include "runtime/ascii.hpp"
#include "runtime/byte_scan.hpp"

namespace scrap {
namespace {

// Byte classes, one bit each, looked up in one table so the scanners test a
// byte with a single load. The runs of character data and quoted values,
// scanned a block at a time, stop at the sets of runtime/byte_scan.hpp.
enum : uint16_t {
  kNameStart = 1,          // A-Z a-z _ : and 128-255
  kNameByte = 2,           // name start bytes, digits, . and -
  kSpace = 4,              // space, tab, LF, CR
  kUnquotedEnd = 8,        // ends an unquoted attribute value: tab LF FF space " ' < = > `, and &
  kCommentStop = 16,       // - CR LF
  kCDataStop = 32,         // ] CR LF
  kSpecialStop = 64,       // < > CR LF
  kInstructionStop = 128,  // ? CR LF
};

constexpr std::array<uint16_t, 256> kClass = [] {
  std::array<uint16_t, 256> c{};
  auto add = [&](std::initializer_list<char> bytes, uint16_t cls) {
    for (char b : bytes)
      c[static_cast<unsigned char>(b)] |= cls;
  };
  for (int b = 'A'; b <= 'Z'; ++b)
    c[b] |= kNameStart | kNameByte;
  for (int b = 'a'; b <= 'z'; ++b)
    c[b] |= kNameStart | kNameByte;
  for (int b = 128; b < 256; ++b)
    c[b] |= kNameStart | kNameByte;
  add({'_', ':'}, kNameStart | kNameByte);
  add({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '-'}, kNameByte);
  add({' ', '\t', '\n', '\r'}, kSpace);
  add({'\0', '\t', '\n', '\f', ' ', '"', '\'', '<', '=', '>', '`', '&'}, kUnquotedEnd);
  add({'-', '\r', '\n'}, kCommentStop);
  add({']', '\r', '\n'}, kCDataStop);
  add({'<', '>', '\r', '\n'}, kSpecialStop);
  add({'?', '\r', '\n'}, kInstructionStop);
  return c;
}();

inline bool is(char byte, uint16_t cls) {
  return (kClass[static_cast<unsigned char>(byte)] & cls) != 0;
}

// The first position from p on whose byte is in the class, or `end`.
inline size_t scan(const char* in, size_t p, size_t end, uint16_t cls) {
  while (p < end && !is(in[p], cls))
    ++p;
  return p;
}

// The same for the long runs of text and attribute values, sixteen bytes at a
// time; `set` is the stop set (runtime/byte_scan.hpp) of the class.
template <uint8_t set>
inline size_t scanRun(const char* in, size_t p, size_t end) {
  return static_cast<size_t>(findStop<set>(in + p, in + end) - in);
}

constexpr int32_t kReplacementCharacter = 0xFFFD;

// The five names the tokenizer decodes itself; each counts only in lower
// case and with its semicolon.
struct BuiltinReference {
  std::string_view name;  // without the semicolon
  std::string_view text;
};

constexpr BuiltinReference kLt{"lt", "<"}, kGt{"gt", ">"}, kAmp{"amp", "&"}, kApos{"apos", "'"},
    kQuot{"quot", "\""};

// The built-in reference whose name and semicolon stand at `p`, or null. The
// first letter picks the candidates.
const BuiltinReference* findBuiltin(std::string_view input, size_t p) {
  auto follows = [&](const BuiltinReference& r) {
    size_t n = r.name.size();
    return p + n < input.size() && input.compare(p, n, r.name) == 0 && input[p + n] == ';';
  };
  switch (p < input.size() ? input[p] : 0) {
    case 'l':
      return follows(kLt) ? &kLt : nullptr;
    case 'g':
      return follows(kGt) ? &kGt : nullptr;
    case 'a':
      return follows(kAmp) ? &kAmp : follows(kApos) ? &kApos : nullptr;
    case 'q':
      return follows(kQuot) ? &kQuot : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

MarkupTokenizer::MarkupTokenizer(std::string_view input, std::string_view fileName)
    : input_(input.data()),
      end_(input.size()),
      fileName_(fileName),
      collect1_(input.data(), buffer1_),
      collect2_(input.data(), buffer2_) {
  // Nothing after the first 0 byte is ever read: the input ends there.
  if (const void* zero = std::memchr(input.data(), 0, input.size()))
    end_ = static_cast<size_t>(static_cast<const char*>(zero) - input.data());
  // A UTF-8 byte-order mark is skipped: columns on line 1 count from the byte after it.
  if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) pos_ = lineStart_ = 3;
}

void MarkupTokenizer::next() {
  switch (state_) {
    case State::Start:
      return readFirst();
    case State::Normal:
      return readConstruct();
    case State::InTag:
      return readInTag();
    case State::EmptyTagEnd:
      return endEmptyTag();
    case State::ErrorPending:
      return deliverError();
  }
}

// An XML declaration as the very first construct is dropped.
void MarkupTokenizer::readFirst() {
  state_ = State::Normal;
  readConstruct();
  if (kind_ == XmlEventKind::xmlInstruction && text1_ == "xml") {
    readConstruct();
    // An unterminated declaration ran to the end of input; its error would
    // have to follow the end of input, which is final, so it is not reported.
    if (kind_ == XmlEventKind::xmlEndOfInput) state_ = State::Normal;
  }
}

void MarkupTokenizer::readInTag() {
  unsigned char c = at(pos_);
  if (c == '>') {
    ++pos_;
    kind_ = XmlEventKind::xmlStartTagClose;
    state_ = State::Normal;
    return;
  }
  if (c == '/') {
    ++pos_;
    if (at(pos_) == '>') {
      ++pos_;
      kind_ = XmlEventKind::xmlStartTagClose;
      state_ = State::EmptyTagEnd;
      return;
    }
    // The attribute just read stays the current event; the error follows.
    markError(XmlErrorKind::gtExpected);
    return;
  }
  parseAttribute();
}

void MarkupTokenizer::endEmptyTag() {
  state_ = State::Normal;
  kind_ = XmlEventKind::xmlEndTag;
  // Without attributes, text1 still holds the tag's name.
  if (!pendingTagEmpty_) text1_ = pendingTag_;
}

void MarkupTokenizer::deliverError() {
  kind_ = XmlEventKind::xmlError;
  state_ = State::Normal;
}

// The construct at the read position, whatever it is: whitespace and comments are delivered too.
void MarkupTokenizer::readConstruct() {
  kind_ = XmlEventKind::xmlError;
  text1_ = {};
  collect1_.clear();
  unsigned char c = at(pos_);
  if (c == '<') {
    unsigned char c1 = at(pos_ + 1);
    if (c1 == '/') return parseEndTag();
    if (c1 == '!') {
      if (pos_ + 9 <= end_ && std::memcmp(input_ + pos_, "<![CDATA[", 9) == 0) return parseCDATA();
      if (at(pos_ + 2) == '-' && at(pos_ + 3) == '-') return parseComment();
      return parseSpecial();
    }
    if (c1 == '?') return parsePI();
    return parseTag();
  }
  if (is(c, kSpace)) return parseWhitespace();
  if (pos_ >= end_) {
    kind_ = XmlEventKind::xmlEndOfInput;
    return;
  }
  if (c == '&') {
    parseEntity(collect1_, false);
    text1_ = collect1_.view();
    return;
  }
  parseCharData();
}

void MarkupTokenizer::handleLineBreak() {
  if (at(pos_) == '\r' && at(pos_ + 1) == '\n') ++pos_;
  ++pos_;
  ++line_;
  lineStart_ = pos_;
}

// A CR LF adds its LF byte, so a run that begins with it can stay a view of
// the input; a lone CR adds a LF that is not in the input.
void MarkupTokenizer::addLineBreak(Collector& out) {
  if (at(pos_) == '\r' && at(pos_ + 1) != '\n') {
    out.add('\n');
  } else {
    size_t lf = at(pos_) == '\r' ? pos_ + 1 : pos_;
    out.addInput(lf, lf + 1);
  }
  handleLineBreak();
}

void MarkupTokenizer::parseCharData() {
  for (;;) {
    const size_t run = pos_;
    size_t p = run;
    // A line feed stays as it is; only the count of lines changes.
    for (;;) {
      p = scanRun<kCharDataStops>(input_, p, end_);
      if (p == end_ || input_[p] != '\n') break;
      ++p;
      ++line_;
      lineStart_ = p;
    }
    pos_ = p;
    collect1_.addInput(run, p);
    if (at(p) != '\r') break;
    addLineBreak(collect1_);
  }
  finish(XmlEventKind::xmlText, collect1_, text1_);
}

void MarkupTokenizer::parseWhitespace() {
  for (;;) {
    const size_t run = pos_;
    size_t p = run;
    while (p < end_ && (input_[p] == ' ' || input_[p] == '\t'))
      ++p;
    pos_ = p;
    collect1_.addInput(run, p);
    if (!is(static_cast<char>(at(p)), kSpace)) break;
    addLineBreak(collect1_);
  }
  finish(XmlEventKind::xmlSpace, collect1_, text1_);
}

// Whitespace inside a tag: only moves pos and counts lines. Mostly there is
// none, which is checked in line.
inline void MarkupTokenizer::skipWhitespace() {
  if (pos_ < end_ && is(input_[pos_], kSpace)) skipWhitespaceRun();
}

void MarkupTokenizer::skipWhitespaceRun() {
  size_t p = pos_;
  for (; p < end_; ++p) {
    char b = input_[p];
    if (b == '\n' || (b == '\r' && (p + 1 == end_ || input_[p + 1] != '\n'))) {
      ++line_;
      lineStart_ = p + 1;
    } else if (b != ' ' && b != '\t' && b != '\r') {
      break;
    }
  }
  pos_ = p;
}

// Names are slices of the input: they are taken byte for byte.
bool MarkupTokenizer::parseName(size_t& begin) {
  begin = pos_;
  if (!is(static_cast<char>(at(pos_)), kNameStart)) {
    markError(XmlErrorKind::nameExpected);
    return false;
  }
  size_t p = pos_ + 1;
  while (p < end_ && is(input_[p], kNameByte))
    ++p;
  pos_ = p;
  return true;
}

void MarkupTokenizer::parseTag() {
  size_t lt = pos_++;
  size_t name;
  if (!parseName(name)) {
    // A lone less-than sign is text; nameExpected stays recorded.
    kind_ = XmlEventKind::xmlText;
    text1_ = std::string_view(input_ + lt, 1);
    return;
  }
  text1_ = std::string_view(input_ + name, pos_ - name);
  skipWhitespace();
  if (is(at(pos_), kNameStart)) {
    kind_ = XmlEventKind::xmlStartTagOpen;
    state_ = State::InTag;
    pendingTag_ = text1_;
    pendingTagEmpty_ = false;
    return;
  }
  kind_ = XmlEventKind::xmlStartTag;
  if (at(pos_) == '/') {
    ++pos_;
    if (at(pos_) == '>') {
      ++pos_;
      state_ = State::EmptyTagEnd;
      pendingTag_ = {};
      pendingTagEmpty_ = true;
      return;
    }
  }
  if (at(pos_) == '>') {
    ++pos_;
  } else {
    // The rest of the malformed tag is read as character data.
    markError(XmlErrorKind::gtExpected);
  }
}

void MarkupTokenizer::parseEndTag() {
  pos_ += 2;
  size_t name;
  parseName(name);
  text1_ = std::string_view(input_ + name, pos_ - name);
  skipWhitespace();
  if (at(pos_) == '>') {
    ++pos_;
  } else {
    markError(XmlErrorKind::gtExpected);
  }
  kind_ = XmlEventKind::xmlEndTag;
}

void MarkupTokenizer::parseAttribute() {
  kind_ = XmlEventKind::xmlAttribute;
  text1_ = text2_ = {};
  collect2_.clear();
  size_t name;
  if (!parseName(name)) {
    markError(XmlErrorKind::gtExpected);
    return;
  }
  text1_ = std::string_view(input_ + name, pos_ - name);
  size_t afterName = pos_;
  skipWhitespace();
  if (at(pos_) != '=') {
    // A name alone is an attribute with an empty value.
    if (at(pos_) != '>' && pos_ == afterName) markError(XmlErrorKind::equalsExpected);
    return;
  }
  ++pos_;
  skipWhitespace();
  unsigned char c = at(pos_);
  if (c == '"' || c == '\'') {
    parseQuotedValue();
  } else {
    parseUnquotedValue();
  }
  text2_ = collect2_.view();
  skipWhitespace();
}

// Inside quotes every whitespace run becomes one blank, and a run before the
// closing quote disappears. A run that is a single blank in the input is
// added as that input byte, so an ordinary value stays a view of the input.
void MarkupTokenizer::parseQuotedValue() {
  const unsigned char quote = at(pos_);
  const unsigned char otherQuote = quote == '"' ? '\'' : '"';
  ++pos_;
  bool pendingSpace = false;
  size_t spaceBegin = 0, spaceEnd = 0;
  auto addPendingSpace = [&] {
    if (!pendingSpace) return;
    pendingSpace = false;
    if (spaceEnd == spaceBegin + 1 && input_[spaceBegin] == ' ') {
      collect2_.addInput(spaceBegin, spaceEnd);
    } else {
      collect2_.add(' ');
    }
  };
  for (;;) {
    const size_t run = pos_;
    size_t p = run;
    for (;;) {
      p = scanRun<kQuotedValueStops>(input_, p, end_);
      if (p == end_) break;
      const auto b = static_cast<unsigned char>(input_[p]);
      // The other quote is an ordinary byte, and so is a single blank
      // between two bytes of this run (as in class="a b"): it stands for
      // itself.
      const bool lone = b == ' ' && p > run && p + 1 < end_ && !is(input_[p + 1], kSpace) &&
                        static_cast<unsigned char>(input_[p + 1]) != quote;
      if (b != otherQuote && !lone) break;
      ++p;
    }
    pos_ = p;
    if (pos_ > run) {
      addPendingSpace();
      collect2_.addInput(run, pos_);
    }
    if (pos_ >= end_) {
      markError(XmlErrorKind::quoteExpected);
      return;
    }
    unsigned char b = at(pos_);
    if (b == quote) {
      ++pos_;
      return;
    }
    if (b == '&') {
      addPendingSpace();
      parseEntity(collect2_, true);
      kind_ = XmlEventKind::xmlAttribute;
      continue;
    }
    if (!pendingSpace) spaceBegin = pos_;
    pendingSpace = true;
    if (b == ' ' || b == '\t') {
      ++pos_;
    } else {
      handleLineBreak();
    }
    spaceEnd = pos_;
  }
}

// A carriage return does not end an unquoted value: it is kept, uncounted.
void MarkupTokenizer::parseUnquotedValue() {
  size_t begin = pos_;
  for (;;) {
    const size_t run = pos_;
    pos_ = scan(input_, run, end_, kUnquotedEnd);
    collect2_.addInput(run, pos_);
    if (at(pos_) != '&') break;
    parseEntity(collect2_, true);
    kind_ = XmlEventKind::xmlAttribute;
  }
  if (pos_ == begin) markError(XmlErrorKind::valueExpected);
}

void MarkupTokenizer::parseEntity(Collector& out, bool inAttribute) {
  kind_ = XmlEventKind::xmlText;
  const size_t amp = pos_;
  unsigned char c = at(amp + 1);
  if (c == '#') {
    pos_ = amp + 2;
    uint64_t value = 0;
    bool tooLarge = false;
    if (at(pos_) == 'x') {
      // Every digit is read, but the value stops growing once it is out of
      // range: a wrapped one could name any code point, "A" included.
      ++pos_;
      for (int digit; (digit = hexDigitValue(static_cast<char>(at(pos_)))) >= 0; ++pos_) {
        if (!tooLarge) value = value * 16 + static_cast<uint64_t>(digit);
        tooLarge = tooLarge || value > static_cast<uint64_t>(INT32_MAX);
      }
    } else {
      for (unsigned char d; (d = at(pos_)) >= '0' && d <= '9'; ++pos_) {
        if (!tooLarge) value = value * 10 + (d - '0');
        tooLarge = tooLarge || value > static_cast<uint64_t>(INT32_MAX);
      }
    }
    // A code point beyond 32 bits has no meaning: it reads as U+FFFD.
    char bytes[kMaxUtf8Length];
    int32_t cp = tooLarge ? kReplacementCharacter : static_cast<int32_t>(static_cast<int64_t>(value));
    out.add(std::string_view(bytes, encodeUtf8(cp, bytes)));
  } else if (const BuiltinReference* builtin = findBuiltin({input_, end_}, amp + 1)) {
    pos_ = amp + 1 + builtin->name.size();
    out.add(builtin->text);
  } else {
    pos_ = amp + 1;
    size_t name;
    bool named = parseName(name);
    if (named && at(pos_) == ';') {
      std::string_view n(input_ + name, pos_ - name);
      if (!inAttribute) {
        kind_ = XmlEventKind::xmlReference;
        out.addInput(name, pos_);
      } else if (std::string_view decoded = entityToUtf8(n); !decoded.empty()) {
        out.add(decoded);
      } else {
        // Unknown names stay as written, so no byte of the value is lost.
        out.addInput(amp, pos_ + 1);
      }
    } else {
      // Not a reference: the ampersand and the name stay literal text.
      out.addInput(amp, pos_);
    }
  }
  if (at(pos_) == ';') {
    ++pos_;
  } else {
    // Noted for a later error event, but no error event of its own.
    errorKind_ = XmlErrorKind::semicolonExpected;
  }
}

// The text up to the first `close` `close` '>' (the "-->" of a comment, the
// "]]>" of a CDATA section), with its line breaks as addLineBreak makes them,
// into collect1_; the end of the input before it is the error `missingEnd`.
void MarkupTokenizer::collectUntilDoubled(char close, uint16_t stops, XmlErrorKind missingEnd) {
  for (;;) {
    const size_t run = pos_;
    pos_ = scan(input_, run, end_, stops);
    if (at(pos_) == close && at(pos_ + 1) == close && at(pos_ + 2) == '>') {
      collect1_.addInput(run, pos_);
      pos_ += 3;
      return;
    }
    if (at(pos_) == close) {
      collect1_.addInput(run, ++pos_);
      continue;
    }
    collect1_.addInput(run, pos_);
    if (pos_ >= end_) {
      markError(missingEnd);
      return;
    }
    addLineBreak(collect1_);
  }
}

void MarkupTokenizer::parseComment() {
  pos_ += 4;
  collectUntilDoubled('-', kCommentStop, XmlErrorKind::commentEndExpected);
  finish(XmlEventKind::xmlComment, collect1_, text1_);
}

void MarkupTokenizer::parseCDATA() {
  pos_ += 9;
  collectUntilDoubled(']', kCDataStop, XmlErrorKind::cdataEndExpected);
  finish(XmlEventKind::xmlCData, collect1_, text1_);
}

// A declaration ends at the greater-than sign that balances the less-than
// signs inside it.
void MarkupTokenizer::parseSpecial() {
  pos_ += 2;
  int64_t open = 0;
  for (;;) {
    const size_t run = pos_;
    for (;;) {
      pos_ = scan(input_, pos_, end_, kSpecialStop);
      char b = static_cast<char>(at(pos_));
      if (b == '<') {
        ++open;
      } else if (b == '>' && open > 0) {
        --open;
      } else {
        break;
      }
      ++pos_;
    }
    collect1_.addInput(run, pos_);
    if (at(pos_) == '>') {
      ++pos_;
      break;
    }
    if (pos_ >= end_) {
      markError(XmlErrorKind::gtExpected);
      break;
    }
    addLineBreak(collect1_);
  }
  finish(XmlEventKind::xmlDeclaration, collect1_, text1_);
}

void MarkupTokenizer::parsePI() {
  pos_ += 2;
  size_t name;
  parseName(name);
  text1_ = std::string_view(input_ + name, pos_ - name);
  collect2_.clear();
  for (;;) {
    const size_t run = pos_;
    pos_ = scan(input_, run, end_, kInstructionStop);
    if (at(pos_) == '?' && at(pos_ + 1) == '>') {
      collect2_.addInput(run, pos_);
      pos_ += 2;
      break;
    }
    if (at(pos_) == '?') {
      collect2_.addInput(run, ++pos_);
      continue;
    }
    collect2_.addInput(run, pos_);
    if (pos_ >= end_) {
      markError(XmlErrorKind::instructionEndExpected);
      break;
    }
    addLineBreak(collect2_);
  }
  kind_ = XmlEventKind::xmlInstruction;
  text2_ = collect2_.view();
}

std::string MarkupTokenizer::errorMsg() const {
  return errorMsg(errorMessages[static_cast<size_t>(errorKind_)]);
}

std::string MarkupTokenizer::errorMsg(std::string_view message) const {
  std::string out = fileName_;
  out += '(';
  out += std::to_string(getLine());
  out += ", ";
  out += std::to_string(getColumn());
  out += ") Error: ";
  out += message;
  return out;
}

}  // namespace scrap
