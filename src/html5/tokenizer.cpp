// The page tokenizer's states, one switch arm each, and the streaming around
// them (line-break normalization, bytes carried across chunk ends).
#include "html5/tokenizer.hpp"

#include <array>
#include <cstring>

#include "html5/named_references.hpp"
#include "html5/scan.hpp"
#include "runtime/errors.hpp"
#include "runtime/utf8.hpp"

namespace scrap::html5 {

namespace {

// Turns page bytes that arrive in chunks into calls on a sink: text, tags, comments and doctypes.
// `feed` normalizes line breaks, lets `run` read first the bytes carried over from the last chunk
// and then the new ones, and keeps what `run` left unread; `finish` runs once more with the end of
// the page in sight. The place in the markup lives in members (`state_`, `returnState_`, the name,
// attribute, comment and doctype buffers), so a chunk may end anywhere. Tags in plain form take a
// one-pass shortcut, the rest go through the states. The state is set before the sink is called,
// because the sink may switch it from inside `startTag`.
constexpr int kEndOfInput = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The most bytes a state looks ahead ("DOCTYPE", "[CDATA["), and the bytes a
// chunk lends to the carried ones so that such a state can decide.
constexpr size_t kMaxLookahead = 7;
constexpr size_t kBridgeBytes = 64;
// Up to this many attributes a tag's names are compared one by one; past it
// they go into a hash table, so that a tag of a million attributes is read
// in linear time.
constexpr size_t kLinearAttributes = 16;
// A state that waits leaves a strict prefix of a word it looks for, so at most 6 bytes are
// carried. With a full loan of 64 bytes behind them, that state can decide in one round of the
// loop in `feed`.
static_assert(kMaxLookahead < kBridgeBytes);

// CR is missing here because `preprocess` has turned it into a line feed before a state sees the
// bytes. These tests take an int, so `kEndOfInput` (-1) belongs to no class, and neither does a
// byte from 0x80 on when it comes as a negative char.
constexpr bool isWhitespace(int c) {
  return c == '\t' || c == '\n' || c == '\f' || c == ' ';
}
constexpr bool isUpper(int c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool isLower(int c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool isAlpha(int c) {
  return isUpper(c) || isLower(c);
}
constexpr bool isDigit(int c) {
  return c >= '0' && c <= '9';
}
constexpr bool isAlnum(int c) {
  return isAlpha(c) || isDigit(c);
}
constexpr char toLower(int c) {
  return static_cast<char>(isUpper(c) ? c + 32 : c);
}
// Gives -1 for whatever is not a hexadecimal digit, the end of input included, so a caller tests
// the sign: 'f' gives 15, 'g' gives -1.
constexpr int hexValue(int c) {
  return isDigit(c)               ? c - '0'
         : (c >= 'a' && c <= 'f') ? c - 'a' + 10
         : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                  : -1;
}

// Code points 0x80 to 0x9F of a numeric reference read as windows-1252, as
// pages written for it expect; 0 keeps the code point.
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Whether `text` starts with `word`, ASCII case ignored (`word` in upper case).
bool startsWithNoCase(const char* p, const char* end, std::string_view word) {
  // Compares the lengths first, so the loop does not read past `end` when fewer bytes than the
  // word are left.
  if (static_cast<size_t>(end - p) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (toLower(static_cast<unsigned char>(p[i])) != toLower(word[i])) return false;
  return true;
}

// Whether the bytes [p, end) could still grow into `word`.
bool mayBecome(const char* p, const char* end, std::string_view word, bool ignoreCase) {
  size_t n = static_cast<size_t>(end - p);
  // Once as many bytes as the word has are there, waiting cannot help: they either match or do
  // not, and the caller compares them in full. For "DOCTYPE", "doc" gives true, "dox" gives false,
  // and "doctype" gives false as well because it is already decidable.
  if (n >= word.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    int c = static_cast<unsigned char>(p[i]);
    if (ignoreCase ? toLower(c) != toLower(word[i]) : c != word[i]) return false;
  }
  return true;
}

}  // namespace

Tokenizer::Tokenizer(TokenSink& sink, TokenizerLimits limits) : sink_(sink), limits_(limits) {}

// Text, tags and comments completed by this chunk reach the sink before the call returns. An empty
// chunk, or one that comes after the end was delivered, is ignored.
void Tokenizer::feed(std::string_view chunk) {
  if (finished_ || chunk.empty()) return;
  chunk = preprocess(chunk);
  // Bytes left over from the last chunk are read with the first bytes of this
  // one until the state that waited for them has decided.
  while (!carry_.empty()) {
    // The whole chunk went into the carried bytes and the state still waits; they stay in `carry_`
    // for the next `feed` or for `finish`.
    if (chunk.empty()) return;
    size_t carried = carry_.size();
    // Lends the start of the chunk to the carried bytes by copying it behind them. With "DOC"
    // carried and the chunk "TYPE html>", `run` sees "DOCTYPE html>" in one piece.
    size_t lent = std::min(chunk.size(), kBridgeBytes);
    carry_.append(chunk.data(), lent);
    size_t used = run(carry_.data(), carry_.data() + carry_.size(), false);
    // The reading went past the carried bytes, so the rest can be read in place from the chunk.
    // With 3 bytes carried and 13 used, 10 came from the chunk and are taken off it; lent bytes
    // that were not used are read again from the chunk itself.
    if (used >= carried) {
      chunk.remove_prefix(used - carried);
      carry_.clear();
    } else {
      // Not even the carried bytes were used up, so the lent ones now belong to `carry_`. They
      // must leave the chunk, or they would be read twice.
      carry_.erase(0, used);
      chunk.remove_prefix(lent);
    }
  }
  size_t used = run(chunk.data(), chunk.data() + chunk.size(), false);
  // `chunk` views the caller's bytes or `normalized_`, and neither need outlive this call as they
  // are, so the unread tail is copied.
  carry_.assign(chunk.substr(used));
  checkTokenSize();
}

void Tokenizer::finish() {
  if (finished_) return;
  // With `atEnd` set no state waits: a partial "DOCTYPE" is decided as it stands, and `run`
  // returns through `emitEndOfFile`, which sets `finished_`. That makes a second call do nothing.
  run(carry_.data(), carry_.data() + carry_.size(), true);
  carry_.clear();
}

// Rewrites CR LF and single CR as LF, so that "a\r\nb\rc" becomes "a\nb\nc". The result is the
// chunk itself when it holds no CR, otherwise a view of `normalized_` that lasts until the next
// call that has to rewrite. The caller must not pass an empty chunk, since the first byte is
// looked at.
std::string_view Tokenizer::preprocess(std::string_view chunk) {
  // A CR LF pair split by the chunk end: the CR was read as LF already.
  if (skipLineFeed_ && chunk.front() == '\n') chunk.remove_prefix(1);
  // The flag concerns just the first byte of this chunk. It is dropped even when that byte was no
  // line feed, or a later chunk could lose one of its own.
  skipLineFeed_ = false;
  const char* cr = static_cast<const char*>(memchr(chunk.data(), '\r', chunk.size()));
  // The usual page has no CR in a chunk, and then nothing is copied.
  if (cr == nullptr) return chunk;
  normalized_.clear();
  const char* p = chunk.data();
  const char* end = p + chunk.size();
  while (cr != nullptr) {
    normalized_.append(p, static_cast<size_t>(cr - p));
    normalized_.push_back('\n');
    p = cr + 1;
    // Whether a line feed follows is not known yet. The break is delivered now and the flag tells
    // the next call to drop a leading line feed.
    if (p == end)
      skipLineFeed_ = true;
    else if (*p == '\n')
      ++p;
    cr = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>(end - p)));
  }
  normalized_.append(p, static_cast<size_t>(end - p));
  return normalized_;
}

// Called at the end of a chunk, not for each byte, so the buffers can grow past the limit by what
// one chunk adds. Text does not count: it goes to the sink as it is read and is not gathered here.
void Tokenizer::checkTokenSize() const {
  size_t size = tagName_.size() + attributeBytes_.size() + commentData_.size() + doctypeName_.size() +
                publicId_.size() + systemId_.size();
  if (size > limits_.maxTokenBytes)
    raise(ValueError("HTML token larger than " + std::to_string(limits_.maxTokenBytes) + " bytes"));
}

// Lets the states pass on the run before a stop byte without testing whether there was one; the
// sink gets no empty text from here.
[[gnu::always_inline]] inline void Tokenizer::emitText(std::string_view text) {
  if (!text.empty()) sink_.characters(text);
}

// Must run before the first byte of a tag name is appended, as the buffers still hold the previous
// tag. Setting `nameSlotsUsed_` to 0 marks the hash table as stale without clearing its slots;
// `findDuplicateInTable` refills it if this tag needs it.
[[gnu::always_inline]] inline void Tokenizer::newTag(bool endTag) {
  endTagToken_ = endTag;
  selfClosing_ = false;
  tagName_.clear();
  attributeBytes_.clear();
  attributeSpans_.clear();
  nameSlotsUsed_ = 0;
}

// Hands the gathered tag to the sink. An end tag loses its attributes and its self-closing mark
// here. For a start tag the spans are turned into views now, when `attributeBytes_` no longer
// grows; the views point into that buffer, which the next tag overwrites.
void Tokenizer::emitTag() {
  // Set before the sink is called: a `setState` from inside `startTag` must be the last word, for
  // instance the switch to rcdata after a title tag.
  state_ = State::data;
  if (endTagToken_) {
    sink_.endTag(tagName_);
    return;
  }
  attributeViews_.resize(attributeSpans_.size());
  const char* bytes = attributeBytes_.data();
  size_t kept = 0;
  for (const AttributeSpan& span : attributeSpans_) {
    // A repeated name was marked while reading, and the attribute that came first stays. For `a=1
    // b=2 a=3` the sink gets a=1 and b=2.
    if (span.duplicate) continue;
    attributeViews_[kept++] = {{bytes + span.nameBegin, span.nameLength},
                               {bytes + span.valueBegin, span.valueLength}};
  }
  sink_.startTag(StartTag{tagName_, {attributeViews_.data(), kept}, selfClosing_});
  // Only the text states after a start tag read its name again.
  if (state_ != State::data) lastStartTag_ = tagName_;
}

// Records offsets, not pointers, because `attributeBytes_` may move while it grows. The name
// starts at the buffer's end, and until `finishAttributeName` runs the value is empty.
[[gnu::always_inline]] inline void Tokenizer::newAttribute() {
  auto begin = static_cast<uint32_t>(attributeBytes_.size());
  attributeSpans_.push_back({begin, 0, begin, 0, false});
}

[[gnu::always_inline]] inline void Tokenizer::appendToName(char c) {
  attributeBytes_.push_back(c);
  ++attributeSpans_.back().nameLength;
}

[[gnu::always_inline]] inline void Tokenizer::appendToName(std::string_view text) {
  attributeBytes_.append(text);
  attributeSpans_.back().nameLength += static_cast<uint32_t>(text.size());
}

// Runs once for each name, after its last byte and before the first byte of its value. The value's
// bytes follow the name's directly in `attributeBytes_`, so its start is known only now: a name at
// 10 of length 4 puts the value at 14.
[[gnu::always_inline]] inline void Tokenizer::finishAttributeName() {
  AttributeSpan& current = attributeSpans_.back();
  current.valueBegin = current.nameBegin + current.nameLength;
  // Up to 16 spans the scan below is enough; from the 17th on the table takes over for the rest of
  // the tag.
  if (attributeSpans_.size() > kLinearAttributes) return findDuplicateInTable();
  const char* bytes = attributeBytes_.data();
  for (size_t i = 0; i + 1 < attributeSpans_.size(); ++i) {
    const AttributeSpan& earlier = attributeSpans_[i];
    // Comparing against kept names is enough, because a duplicate has the same bytes as an earlier
    // kept one.
    if (!earlier.duplicate && earlier.nameLength == current.nameLength &&
        memcmp(bytes + earlier.nameBegin, bytes + current.nameBegin, current.nameLength) == 0) {
      current.duplicate = true;
      return;
    }
  }
}

// The slot of the span's name, or the free slot where it would go.
size_t Tokenizer::nameSlotOf(size_t span) const {
  const AttributeSpan& key = attributeSpans_[span];
  const std::string_view name(attributeBytes_.data() + key.nameBegin, key.nameLength);
  // The table's size is a power of two (64, doubled as it grows), so the mask replaces a division.
  // The probing ends because `findDuplicateInTable` keeps at least half of the slots free.
  const size_t mask = nameSlots_.size() - 1;
  for (size_t slot = keyedHash(nameKey_, name) & mask;; slot = (slot + 1) & mask) {
    const uint32_t entry = nameSlots_[slot];
    // An entry is the span's index plus one, which leaves 0 to mean a free slot.
    if (entry == 0) return slot;
    const AttributeSpan& other = attributeSpans_[entry - 1];
    if (other.nameLength == key.nameLength &&
        memcmp(attributeBytes_.data() + other.nameBegin, name.data(), name.size()) == 0)
      return slot;
  }
}

// Looks up the newest attribute's name and either marks it as a duplicate or enters it. The 17th
// attribute of a tag finds the table stale and first enters the kept names of the 16 before it.
void Tokenizer::findDuplicateInTable() {
  const size_t current = attributeSpans_.size() - 1;
  // The key is drawn once, when a tag first needs the table, and then kept. The names in the table
  // must be looked up with the key they were entered with.
  if (!nameKeyDrawn_) {
    nameKey_ = randomHashKey();
    nameKeyDrawn_ = true;
  }
  // Holds the kept names of the first `spans` attributes.
  auto rehash = [&](size_t slots, size_t spans) {
    // Also wipes what an earlier tag left in the slots, whose indices would point at spans of this
    // tag.
    nameSlots_.assign(slots, 0);
    nameSlotsUsed_ = 0;
    for (size_t i = 0; i < spans; ++i) {
      if (attributeSpans_[i].duplicate) continue;
      nameSlots_[nameSlotOf(i)] = static_cast<uint32_t>(i + 1);
      ++nameSlotsUsed_;
    }
  };
  // `current` itself is left out, or the lookup that follows would find the name it is asking
  // about.
  if (nameSlotsUsed_ == 0) rehash(4 * kLinearAttributes, current);
  const size_t slot = nameSlotOf(current);
  if (nameSlots_[slot] != 0) {
    attributeSpans_[current].duplicate = true;
    return;
  }
  nameSlots_[slot] = static_cast<uint32_t>(current + 1);
  // At most half full, so that probes stay short.
  if (2 * ++nameSlotsUsed_ > nameSlots_.size()) rehash(2 * nameSlots_.size(), current + 1);
}

[[gnu::always_inline]] inline void Tokenizer::appendToValue(std::string_view text) {
  attributeBytes_.append(text);
  attributeSpans_.back().valueLength += static_cast<uint32_t>(text.size());
}

// Sends the result of a reference where the text around it goes: to the sink when `&` stood in
// data or rcdata, otherwise to the value of the newest attribute. `returnState_` must have been
// set when the `&` was read.
[[gnu::always_inline]] inline void Tokenizer::flushReference(std::string_view text) {
  if (returnState_ == State::data || returnState_ == State::rcdata)
    emitText(text);
  else
    appendToValue(text);
}

// Inside title, style or script, only the end tag of the element that was opened ends the text.
// `lastStartTag_` is set when the sink switched the state on a start tag; while it is empty no end
// tag fits.
bool Tokenizer::appropriateEndTag() const {
  return !lastStartTag_.empty() && tagName_ == lastStartTag_;
}

// The `has` flags keep a part that is absent apart from one that is present but empty, as in
// `PUBLIC ""`.
void Tokenizer::newDoctype() {
  doctypeName_.clear();
  publicId_.clear();
  systemId_.clear();
  hasDoctypeName_ = hasPublicId_ = hasSystemId_ = forceQuirks_ = false;
}

void Tokenizer::emitDoctype() {
  state_ = State::data;
  sink_.doctype(
      Doctype{doctypeName_, publicId_, systemId_, hasDoctypeName_, hasPublicId_, hasSystemId_, forceQuirks_});
}

void Tokenizer::emitComment() {
  state_ = State::data;
  sink_.comment(commentData_);
}

// Turns the collected number into UTF-8. 0, surrogates and values past 0x10FFFF give U+FFFD. A
// code in 0x80..0x9F goes through the table: `&#128;` is 0x80, slot 0, and becomes 0x20AC;
// `&#129;` finds 0 in slot 1 and stays 0x81.
void Tokenizer::emitNumericReference() {
  uint32_t code = characterReferenceCode_;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    flushReference(kReplacement);
    return;
  }
  if (code >= 0x80 && code <= 0x9F && kC1Replacements[code - 0x80] != 0) code = kC1Replacements[code - 0x80];
  char bytes[4];
  flushReference(std::string_view(bytes, utf8::encode(code, bytes)));
}

// Finds the longest name at the start of what was collected, delivers its text and then the bytes
// left over. For `&notit;` in text the candidate is "notit;", the match is "not", and "¬" and
// "it;" come out. When nothing matches, the `&` and the candidate are given back as they were.
void Tokenizer::decideNamedReference(int next) {
  // tempBuffer_ holds the letters and digits after "&", and the ";" that
  // ended them if one did; `next` is the byte after them, not yet read.
  std::string_view candidate = tempBuffer_;
  // The one reference most pages are full of, in every query string.
  if (candidate == "amp;") return flushReference("&");
  NamedReference match = longestNamedReference(candidate);
  if (match.length == 0) {
    flushReference("&");
    flushReference(candidate);
    return;
  }
  bool inAttribute = returnState_ != State::data && returnState_ != State::rcdata;
  // The byte after the match lies inside the candidate when the match is shorter than it;
  // otherwise it is the one the caller saw next.
  int after = match.length < candidate.size() ? static_cast<unsigned char>(candidate[match.length]) : next;
  // In an attribute value, a name without its ";" stays as written if "=", a letter or a digit
  // follows, so that query strings survive. `&notit;` in a value is kept whole because "i" follows
  // "not", while the same bytes in text are decoded.
  if (inAttribute && candidate[match.length - 1] != ';' && (after == '=' || isAlnum(after))) {
    flushReference("&");
    flushReference(candidate);
    return;
  }
  flushReference(match.text);
  flushReference(candidate.substr(match.length));
}

namespace {

// The bytes of the tag and attribute names that the one-pass reading takes.
enum : uint8_t { kPlainName = 1, kPlainAttributeName = 2 };
// Upper-case letters are left out on purpose: the one-pass reading hands over views of the chunk,
// so a name that would need lower-casing has to go through the states.
constexpr std::array<uint8_t, 256> kPlainBytes = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    if (isLower(c) || isDigit(c) || c == '-') table[c] |= kPlainName | kPlainAttributeName;
    if (c == '_' || c == ':' || c == '.') table[c] |= kPlainAttributeName;
  }
  return table;
}();
constexpr bool isPlainNameByte(char c) {
  return kPlainBytes[static_cast<unsigned char>(c)] & kPlainName;
}
constexpr bool isPlainAttributeNameByte(char c) {
  return kPlainBytes[static_cast<unsigned char>(c)] & kPlainAttributeName;
}
constexpr bool endsAttribute(char c) {
  return isWhitespace(c) || c == '>' || c == '/';
}

}  // namespace

// Most tags are lower case, with quoted values free of references, and lie
// whole in the chunk: such a tag is read here in one pass and handed over as
// views of the chunk. Anything else (or a chunk end inside the tag) returns
// nullptr before any state changed, and the states read the tag from `p`.
const char* Tokenizer::readPlainStartTag(const char* p, const char* end) {
  const char* name = p;
  while (p != end && isPlainNameByte(*p))
    ++p;
  const std::string_view tagName(name, static_cast<size_t>(p - name));
  // Counts the live entries of `attributeViews_`. That vector keeps its length from earlier tags,
  // so entries past `count` are old ones.
  size_t count = 0;
  bool selfClosing = false;
  plainScratch_.clear();
  decodedValues_.clear();
  for (;;) {
    // The tag may go on in the next chunk. Nothing was sent and no state was changed yet, so the
    // states can read it again from its first letter.
    if (p == end) return nullptr;
    if (*p == '>') {
      ++p;
      break;
    }
    // A slash is taken here just as the end of the tag, "/>". A stray one, as in `<a / b>`, is
    // left to the states.
    if (*p == '/') {
      if (end - p < 2 || p[1] != '>') return nullptr;
      selfClosing = true;
      p += 2;
      break;
    }
    if (!isWhitespace(*p)) return nullptr;
    while (p != end && isWhitespace(*p))
      ++p;
    if (p == end) return nullptr;
    // Whitespace before the end of the tag: the tests at the top of the loop deal with it.
    if (*p == '>' || *p == '/') continue;
    const char* attributeName = p;
    while (p != end && isPlainAttributeNameByte(*p))
      ++p;
    if (p == attributeName || p == end) return nullptr;
    Attribute attribute{{attributeName, static_cast<size_t>(p - attributeName)}, {}};
    DecodedValue decoded{kNotDecoded, 0, 0};
    if (*p == '=') {
      ++p;
      // Unquoted values and blanks after "=" are left to the states.
      if (p == end || (*p != '"' && *p != '\'')) return nullptr;
      const char quote = *p++;
      const char* value = p;
      p = quote == '"' ? findAny<'"', '&', '\0'>(p, end) : findAny<'\'', '&', '\0'>(p, end);
      if (p != end && *p == '&') {
        // A value with "&amp;" (a query string) is decoded into scratch
        // bytes; any other reference is left to the states.
        const size_t scratchBegin = plainScratch_.size();
        for (;;) {
          plainScratch_.append(value, static_cast<size_t>(p - value));
          if (p == end || *p != '&') break;
          // Needs the five bytes of "&amp;" in this chunk; if they are cut off, the tag is given
          // up here as well.
          if (end - p < 5 || memcmp(p, "&amp;", 5) != 0) return nullptr;
          // For the value `?a=1&amp;b=2` the scratch gets "?a=1", "&" and "b=2", which makes
          // "?a=1&b=2". Values of the same tag lie one after another in `plainScratch_`.
          plainScratch_.push_back('&');
          value = p += 5;
          p = quote == '"' ? findAny<'"', '&', '\0'>(p, end) : findAny<'\'', '&', '\0'>(p, end);
        }
        // The search also stops at a 0 byte, which has to become U+FFFD; the states do that.
        if (p == end || *p != quote) return nullptr;
        // Pointed at once the scratch bytes stop moving.
        decoded = {count, scratchBegin, plainScratch_.size() - scratchBegin};
      } else {
        if (p == end || *p != quote) return nullptr;
        attribute.value = {value, static_cast<size_t>(p - value)};
      }
      ++p;
    }
    // Two attributes without a blank between them, as in `a="1"b="2"`, are left to the states.
    if (p == end || !endsAttribute(*p)) return nullptr;
    bool duplicate = false;
    for (size_t i = 0; i < count && !duplicate; ++i)
      duplicate = attributeViews_[i].name == attribute.name;
    // The first attribute of a name is kept. Bytes this one added to the scratch stay there
    // unused, and its `decoded` entry is not stored.
    if (duplicate) continue;
    // The states find the duplicates of a tag with many attributes in a table.
    if (count == kLinearAttributes) return nullptr;
    if (decoded.attribute != kNotDecoded) decodedValues_.push_back(decoded);
    if (count == attributeViews_.size()) attributeViews_.emplace_back();
    attributeViews_[count++] = attribute;
  }
  // Only now is `plainScratch_` at its final size; a view taken earlier could have been left
  // pointing at memory the string has given up.
  for (const DecodedValue& decoded : decodedValues_)
    attributeViews_[decoded.attribute].value = {plainScratch_.data() + decoded.begin, decoded.length};
  state_ = State::data;
  sink_.startTag(StartTag{tagName, {attributeViews_.data(), count}, selfClosing});
  // The name is a view of the chunk, so it is copied for the end tag comparison, which may come in
  // a later chunk. As in `emitTag`, this is needed just when the sink switched to one of the text
  // states.
  if (state_ != State::data) lastStartTag_.assign(tagName);
  return p;
}

// Takes a lower-case name followed at once by ">", as in "</div>". "</DIV>", "</div >" and a name
// cut by the chunk end return nullptr with no state changed.
const char* Tokenizer::readPlainEndTag(const char* p, const char* end) {
  const char* name = p;
  while (p != end && isPlainNameByte(*p))
    ++p;
  if (p == end || *p != '>') return nullptr;
  state_ = State::data;
  sink_.endTag({name, static_cast<size_t>(p - name)});
  return p + 1;
}

// The last event of a page. `finished_` is set first, so that `feed` and `finish` do nothing from
// here on.
size_t Tokenizer::emitEndOfFile(const char* begin, const char* p) {
  finished_ = true;
  sink_.endOfFile();
  return static_cast<size_t>(p - begin);
}

// Each arm reads the byte at p as `c` (kEndOfInput at the end of the page),
// consumes it with ++p or leaves it for the next state ("reconsume"). At the
// end of a chunk the loop returns the bytes consumed and waits for more.
size_t Tokenizer::run(const char* begin, const char* end, bool atEnd) {
  const char* p = begin;
  // Bytes before `p` are settled and will not be seen again; those from `p` on come back at the
  // start of the next run. A state may wait only where its members hold what it has read so far.
  auto wait = [&] { return static_cast<size_t>(p - begin); };
  int c;
// The usual paths through a tag go from state to state directly: `GO` sets
// the state and jumps to its arm past the dispatch, reading the next byte.
#define GO(next)          \
  do {                    \
    state_ = State::next; \
    goto enter_##next;    \
  } while (0)
// The label stands before the `case`, so a `GO` repeats the end-of-chunk test and loads `c`, while
// the dispatch, which has done both, enters at the `case`. An arm reached by `GO` needs an `ENTRY`
// directly above it.
#define ENTRY(name)                                            \
  enter_##name : if (p == end && !atEnd) return wait();        \
  c = p == end ? kEndOfInput : static_cast<unsigned char>(*p); \
  [[fallthrough]]
// A sink may switch the state from inside startTag; when it did not, the
// text after the tag is read at once.
#define EMIT_TAG()                              \
  do {                                          \
    emitTag();                                  \
    if (state_ == State::data) goto enter_data; \
  } while (0)
  for (;;) {
    if (p == end && !atEnd) return wait();
    // At the end of the page `c` is -1 and there is no byte at `p`. An arm must rule that out
    // before it does ++p or reads *p.
    c = p == end ? kEndOfInput : static_cast<unsigned char>(*p);
    switch (state_) {
      ENTRY(data);
      case State::data: {
        // A 0 byte does not stop the run here, unlike in rcdata and rawtext, and reaches the sink
        // as it is. One stretch of text may arrive in several calls, cut at chunk ends, references
        // and stray "<".
        const char* stop = findAny<'<', '&'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        returnState_ = State::data;
        if (*p++ == '<') GO(tagOpen);
        GO(characterReference);
      }
      // Like data, but a "<" matters only if it starts the end tag of the open element; other
      // markup comes out as text.
      case State::rcdata: {
        const char* stop = findAny<'<', '&', '\0'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        if (*p == '\0') {
          emitText(kReplacement);
        } else if (*p == '&') {
          returnState_ = State::rcdata;
          state_ = State::characterReference;
        } else {
          state_ = State::rcdataLessThanSign;
        }
        ++p;
        break;
      }
      // Here `&` is no stop: references are not decoded in these texts.
      case State::rawtext:
      case State::scriptData: {
        const char* stop = findAny<'<', '\0'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        if (*p == '\0')
          emitText(kReplacement);
        else
          state_ = state_ == State::rawtext ? State::rawtextLessThanSign : State::scriptDataLessThanSign;
        ++p;
        break;
      }
      // No byte leads out of this state, so the rest of the page is text unless `setState` is
      // called.
      case State::plaintext: {
        const char* stop = findAny<'\0'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        emitText(kReplacement);
        ++p;
        break;
      }
        ENTRY(tagOpen);
      case State::tagOpen:
        if (c == '!') {
          state_ = State::markupDeclarationOpen;
          ++p;
        } else if (c == '/') {
          ++p;
          GO(endTagOpen);
        } else if (isAlpha(c)) {
          // Tries the whole tag in one pass. If that gives nullptr, `p` still stands on the first
          // letter and the name is read by the `tagName` arm.
          if (const char* after = isLower(c) ? readPlainStartTag(p, end) : nullptr) {
            p = after;
            if (state_ == State::data) goto enter_data;
            break;
          }
          newTag(false);
          GO(tagName);
        } else if (c == '?') {
          // The "?" is not consumed and becomes part of the comment: `<?xml?>` is delivered as the
          // comment "?xml?".
          commentData_.clear();
          state_ = State::bogusComment;
        } else {
          // A "<" that starts no markup is text, and the byte after it is read again in data: in
          // "a < b" the blank is not lost.
          emitText("<");
          state_ = State::data;
        }
        break;
        ENTRY(endTagOpen);
      case State::endTagOpen:
        if (isAlpha(c)) {
          if (const char* after = isLower(c) ? readPlainEndTag(p, end) : nullptr) {
            p = after;
            if (state_ == State::data) goto enter_data;
            break;
          }
          newTag(true);
          GO(tagName);
        } else if (c == '>') {
          // "</>" gives no event.
          state_ = State::data;
          ++p;
        } else if (c == kEndOfInput) {
          emitText("</");
          return emitEndOfFile(begin, p);
        } else {
          // "</" before another byte opens a comment that starts with that byte: "</ x>" gives the
          // comment " x".
          commentData_.clear();
          state_ = State::bogusComment;
        }
        break;
        ENTRY(tagName);
      case State::tagName: {
        // The usual name is a run of lower-case letters and digits.
        const char* q = p;
        while (q != end && (isLower(*q) || isDigit(*q) || *q == '-'))
          ++q;
        tagName_.append(p, static_cast<size_t>(q - p));
        p = q;
        // A page that ends inside a tag drops the tag: the end of file is delivered without it.
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        const int b = static_cast<unsigned char>(*p);
        ++p;
        if (isWhitespace(b))
          GO(beforeAttributeName);
        else if (b == '/')
          state_ = State::selfClosingStartTag;
        else if (b == '>')
          EMIT_TAG();
        else if (b == '\0')
          tagName_.append(kReplacement);
        else
          tagName_.push_back(toLower(b));
        break;
      }
      case State::rcdataLessThanSign:
      case State::rawtextLessThanSign:
        if (c == '/') {
          // Collects the letters after "</" as they were written, so that they can be given back
          // as text if this is not the end tag looked for.
          tempBuffer_.clear();
          state_ = state_ == State::rcdataLessThanSign ? State::rcdataEndTagOpen : State::rawtextEndTagOpen;
          ++p;
        } else {
          emitText("<");
          state_ = state_ == State::rcdataLessThanSign ? State::rcdata : State::rawtext;
        }
        break;
      case State::rcdataEndTagOpen:
      case State::rawtextEndTagOpen:
      case State::scriptDataEndTagOpen:
      case State::scriptDataEscapedEndTagOpen: {
        const State text = state_ == State::rcdataEndTagOpen       ? State::rcdata
                           : state_ == State::rawtextEndTagOpen    ? State::rawtext
                           : state_ == State::scriptDataEndTagOpen ? State::scriptData
                                                                   : State::scriptDataEscaped;
        // The letter is not consumed; the end tag name state reads it again and stores it.
        if (isAlpha(c)) {
          newTag(true);
          state_ = text == State::rcdata       ? State::rcdataEndTagName
                   : text == State::rawtext    ? State::rawtextEndTagName
                   : text == State::scriptData ? State::scriptDataEndTagName
                                               : State::scriptDataEscapedEndTagName;
        } else {
          emitText("</");
          state_ = text;
        }
        break;
      }
      case State::rcdataEndTagName:
      case State::rawtextEndTagName:
      case State::scriptDataEndTagName:
      case State::scriptDataEscapedEndTagName: {
        if (isAlpha(c)) {
          tagName_.push_back(toLower(c));
          tempBuffer_.push_back(static_cast<char>(c));
          ++p;
          break;
        }
        // In a title, "</TITLE>" matches since `tagName_` is in lower case. "</b>" does not: "</"
        // and "b" go out as text, and rcdata reads the ">".
        if ((isWhitespace(c) || c == '/' || c == '>') && appropriateEndTag()) {
          ++p;
          if (c == '>')
            EMIT_TAG();
          else
            state_ = c == '/' ? State::selfClosingStartTag : State::beforeAttributeName;
          break;
        }
        emitText("</");
        emitText(tempBuffer_);
        state_ = state_ == State::rcdataEndTagName       ? State::rcdata
                 : state_ == State::rawtextEndTagName    ? State::rawtext
                 : state_ == State::scriptDataEndTagName ? State::scriptData
                                                         : State::scriptDataEscaped;
        break;
      }
      case State::scriptDataLessThanSign:
        if (c == '/') {
          tempBuffer_.clear();
          state_ = State::scriptDataEndTagOpen;
          ++p;
        } else if (c == '!') {
          // These bytes are script text whatever follows, so they are sent at once and the next
          // states need not remember them.
          emitText("<!");
          state_ = State::scriptDataEscapeStart;
          ++p;
        } else {
          emitText("<");
          state_ = State::scriptData;
        }
        break;
      // Two dashes after "<!" lead into the escaped text. The second goes to the dash-dash state
      // and not to the plain one, so "<!-->" leaves the escaped text again at its ">".
      case State::scriptDataEscapeStart:
      case State::scriptDataEscapeStartDash:
        if (c == '-') {
          emitText("-");
          state_ = state_ == State::scriptDataEscapeStart ? State::scriptDataEscapeStartDash
                                                          : State::scriptDataEscapedDashDash;
          ++p;
        } else {
          state_ = State::scriptData;
        }
        break;
      // Script text after "<!--". "</script>" still ends the script here, but "<script" leads on
      // to the double-escaped states, where "</script>" only leads back to this one. So in
      // `<!--<script></script>--></script>` the last tag ends the element.
      case State::scriptDataEscaped: {
        const char* stop = findAny<'-', '<', '\0'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        if (*p == '-') {
          emitText("-");
          state_ = State::scriptDataEscapedDash;
        } else if (*p == '<') {
          state_ = State::scriptDataEscapedLessThanSign;
        } else {
          emitText(kReplacement);
        }
        ++p;
        break;
      }
      case State::scriptDataEscapedDash:
      case State::scriptDataEscapedDashDash:
        // Tested before ++p, which would step past the end of the page.
        if (c == kEndOfInput) return emitEndOfFile(begin, p);
        ++p;
        if (c == '-') {
          emitText("-");
          state_ = State::scriptDataEscapedDashDash;
        } else if (c == '<') {
          state_ = State::scriptDataEscapedLessThanSign;
        } else if (c == '>' && state_ == State::scriptDataEscapedDashDash) {
          emitText(">");
          state_ = State::scriptData;
        } else {
          // `p` is already past the byte, so the view of one byte starts at `p - 1`.
          emitText(c == '\0' ? kReplacement : std::string_view(p - 1, 1));
          state_ = State::scriptDataEscaped;
        }
        break;
      case State::scriptDataEscapedLessThanSign:
        if (c == '/') {
          tempBuffer_.clear();
          state_ = State::scriptDataEscapedEndTagOpen;
          ++p;
        } else if (isAlpha(c)) {
          tempBuffer_.clear();
          // The letter stays unread. The next state sends it as text and at the same time collects
          // it in `tempBuffer_`, which has to be empty for that.
          emitText("<");
          state_ = State::scriptDataDoubleEscapeStart;
        } else {
          emitText("<");
          state_ = State::scriptDataEscaped;
        }
        break;
      // Serves both the start and the end of the inner script. The name is collected in lower case
      // while its bytes go out unchanged as text.
      case State::scriptDataDoubleEscapeStart:
      case State::scriptDataDoubleEscapeEnd: {
        const bool starting = state_ == State::scriptDataDoubleEscapeStart;
        if (isWhitespace(c) || c == '/' || c == '>') {
          bool script = tempBuffer_ == "script";
          // Four cases in one comparison: "script" at the start enters the double-escaped text and
          // at the end leaves it; another name stays in the escaped text at the start and in the
          // double-escaped text at the end.
          state_ = script == starting ? State::scriptDataDoubleEscaped : State::scriptDataEscaped;
          emitText({p, 1});
          ++p;
        } else if (isAlpha(c)) {
          tempBuffer_.push_back(toLower(c));
          emitText({p, 1});
          ++p;
        } else {
          state_ = starting ? State::scriptDataEscaped : State::scriptDataDoubleEscaped;
        }
        break;
      }
      case State::scriptDataDoubleEscaped: {
        const char* stop = findAny<'-', '<', '\0'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        if (*p == '-') {
          emitText("-");
          state_ = State::scriptDataDoubleEscapedDash;
        } else if (*p == '<') {
          emitText("<");
          state_ = State::scriptDataDoubleEscapedLessThanSign;
        } else {
          emitText(kReplacement);
        }
        ++p;
        break;
      }
      case State::scriptDataDoubleEscapedDash:
      case State::scriptDataDoubleEscapedDashDash:
        if (c == kEndOfInput) return emitEndOfFile(begin, p);
        ++p;
        if (c == '-') {
          emitText("-");
          state_ = State::scriptDataDoubleEscapedDashDash;
        } else if (c == '<') {
          emitText("<");
          state_ = State::scriptDataDoubleEscapedLessThanSign;
        } else if (c == '>' && state_ == State::scriptDataDoubleEscapedDashDash) {
          emitText(">");
          state_ = State::scriptData;
        } else {
          emitText(c == '\0' ? kReplacement : std::string_view(p - 1, 1));
          state_ = State::scriptDataDoubleEscaped;
        }
        break;
      // The "<" went out when it was read, so unlike in the escaped state nothing has to be given
      // back here.
      case State::scriptDataDoubleEscapedLessThanSign:
        if (c == '/') {
          tempBuffer_.clear();
          emitText("/");
          state_ = State::scriptDataDoubleEscapeEnd;
          ++p;
        } else {
          state_ = State::scriptDataDoubleEscaped;
        }
        break;
        ENTRY(beforeAttributeName);
      case State::beforeAttributeName:
        if (isWhitespace(c)) {
          ++p;
        } else if (c == '/' || c == '>' || c == kEndOfInput) {
          // The byte is not consumed: `afterAttributeName` knows how to end the tag, and it
          // handles the end of the page too.
          state_ = State::afterAttributeName;
        } else {
          newAttribute();
          // An "=" where a name should start belongs to the name: `<a =x>` has an attribute called
          // "=x". Without this step the name would end up empty.
          if (c == '=') {
            appendToName('=');
            ++p;
          }
          GO(attributeName);
        }
        break;
        ENTRY(attributeName);
      case State::attributeName: {
        const char* q = p;
        while (q != end && (isLower(*q) || *q == '-' || isDigit(*q) || *q == ':' || *q == '_'))
          ++q;
        appendToName({p, static_cast<size_t>(q - p)});
        p = q;
        // Leaves the switch, and the loop's own test then waits. The name read so far is already
        // in the buffer, so the next chunk goes on with it.
        if (p == end && !atEnd) break;
        const int b = p == end ? kEndOfInput : static_cast<unsigned char>(*p);
        // The byte is left for the next state. The name has to be finished first, as that sets
        // where its value starts and whether it is a duplicate.
        if (isWhitespace(b) || b == '/' || b == '>' || b == kEndOfInput) {
          finishAttributeName();
          GO(afterAttributeName);
        } else if (b == '=') {
          finishAttributeName();
          ++p;
          GO(beforeAttributeValue);
        } else {
          if (b == '\0')
            appendToName(kReplacement);
          else
            appendToName(toLower(b));
          ++p;
        }
        break;
      }
        ENTRY(afterAttributeName);
      case State::afterAttributeName:
        if (isWhitespace(c)) {
          ++p;
        } else if (c == '/') {
          state_ = State::selfClosingStartTag;
          ++p;
        } else if (c == '=') {
          // Blanks may stand before the "=": in `a = 1` the value still goes to the attribute last
          // named.
          ++p;
          GO(beforeAttributeValue);
        } else if (c == '>') {
          ++p;
          EMIT_TAG();
        } else if (c == kEndOfInput) {
          return emitEndOfFile(begin, p);
        } else {
          newAttribute();
          GO(attributeName);
        }
        break;
        ENTRY(beforeAttributeValue);
      case State::beforeAttributeValue:
        if (isWhitespace(c)) {
          ++p;
        } else if (c == '"') {
          ++p;
          GO(attributeValueDoubleQuoted);
        } else if (c == '\'') {
          state_ = State::attributeValueSingleQuoted;
          ++p;
        } else if (c == '>') {
          // `<a b=>` ends the tag and leaves b with an empty value.
          ++p;
          EMIT_TAG();
        } else {
          state_ = State::attributeValueUnquoted;
        }
        break;
        ENTRY(attributeValueDoubleQuoted);
      case State::attributeValueDoubleQuoted:
      case State::attributeValueSingleQuoted: {
        const bool doubleQuoted = state_ == State::attributeValueDoubleQuoted;
        const char* stop = doubleQuoted ? findAny<'"', '&', '\0'>(p, end) : findAny<'\'', '&', '\0'>(p, end);
        appendToValue({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        if (*p == '&') {
          // Remembers which quote is open, so that after the reference the value goes on to the
          // matching one.
          returnState_ = state_;
          ++p;
          GO(characterReference);
        } else if (*p == '\0') {
          appendToValue(kReplacement);
        } else {
          ++p;
          GO(afterAttributeValueQuoted);
        }
        ++p;
        break;
      }
      // A slash has no special meaning here: `<a href=/x/>` gives the value "/x/" and a tag that
      // is not self-closing.
      case State::attributeValueUnquoted:
        if (c == kEndOfInput) return emitEndOfFile(begin, p);
        ++p;
        if (isWhitespace(c)) {
          state_ = State::beforeAttributeName;
        } else if (c == '&') {
          returnState_ = State::attributeValueUnquoted;
          state_ = State::characterReference;
        } else if (c == '>') {
          EMIT_TAG();
        } else if (c == '\0') {
          appendToValue(kReplacement);
        } else {
          appendToValue({p - 1, 1});
        }
        break;
        ENTRY(afterAttributeValueQuoted);
      case State::afterAttributeValueQuoted:
        if (isWhitespace(c)) {
          ++p;
          GO(beforeAttributeName);
        } else if (c == '/') {
          state_ = State::selfClosingStartTag;
          ++p;
        } else if (c == '>') {
          ++p;
          EMIT_TAG();
        } else if (c == kEndOfInput) {
          return emitEndOfFile(begin, p);
        } else {
          // No blank after the closing quote: the byte is read again as the start of the next
          // attribute.
          state_ = State::beforeAttributeName;
        }
        break;
      case State::selfClosingStartTag:
        if (c == '>') {
          selfClosing_ = true;
          ++p;
          EMIT_TAG();
        } else if (c == kEndOfInput) {
          return emitEndOfFile(begin, p);
        } else {
          // A slash without ">" after it is dropped, and the attributes go on: `<a / b>` has the
          // attribute b.
          state_ = State::beforeAttributeName;
        }
        break;
      case State::bogusComment: {
        const char* stop = findAny<'>', '\0'>(p, end);
        commentData_.append(p, static_cast<size_t>(stop - p));
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          emitComment();
          return emitEndOfFile(begin, p);
        }
        ++p;
        // `p` has moved past the stop byte, hence `p - 1`. A 0 byte is replaced and the comment
        // goes on.
        if (*(p - 1) == '>')
          emitComment();
        else
          commentData_.append(kReplacement);
        break;
      }
      case State::markupDeclarationOpen:
        // The bytes so far may be the start of one of the three words, so they stay unread until
        // more come. After "<!" a "D" at the chunk end waits, while "Dx" is decided at once as a
        // comment. At the end of the page there is nothing to wait for.
        if (!atEnd && (mayBecome(p, end, "--", false) || mayBecome(p, end, "DOCTYPE", true) ||
                       mayBecome(p, end, "[CDATA[", false)))
          return wait();
        commentData_.clear();
        if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
          p += 2;
          state_ = State::commentStart;
        } else if (startsWithNoCase(p, end, "DOCTYPE")) {
          p += 7;
          state_ = State::doctype;
        } else if (end - p >= 7 && memcmp(p, "[CDATA[", 7) == 0) {
          p += 7;
          // Depends on where the page stands: `PageTokenizer` allows it while the innermost open
          // element is foreign. Otherwise `<![CDATA[x]]>` is delivered as the comment
          // "[CDATA[x]]".
          if (cdataAllowed_) {
            state_ = State::cdataSection;
          } else {
            commentData_ = "[CDATA[";
            state_ = State::bogusComment;
          }
        } else {
          state_ = State::bogusComment;
        }
        break;
      // "<!-->" and "<!--->" are complete, empty comments; this state and the next exist for them.
      case State::commentStart:
        if (c == '-') {
          state_ = State::commentStartDash;
          ++p;
        } else if (c == '>') {
          ++p;
          emitComment();
        } else {
          state_ = State::comment;
        }
        break;
      case State::commentStartDash:
        if (c == '-') {
          state_ = State::commentEnd;
          ++p;
        } else if (c == '>') {
          ++p;
          emitComment();
        } else if (c == kEndOfInput) {
          emitComment();
          return emitEndOfFile(begin, p);
        } else {
          commentData_.push_back('-');
          state_ = State::comment;
        }
        break;
      case State::comment: {
        const char* stop = findAny<'<', '-', '\0'>(p, end);
        commentData_.append(p, static_cast<size_t>(stop - p));
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          emitComment();
          return emitEndOfFile(begin, p);
        }
        if (*p == '<') {
          // The "<" is stored at once. It is followed further because the dashes of an inner
          // "<!--" may also end the comment: `<!--a<!-->` is the comment "a<!".
          commentData_.push_back('<');
          state_ = State::commentLessThanSign;
        } else if (*p == '-') {
          state_ = State::commentEndDash;
        } else {
          commentData_.append(kReplacement);
        }
        ++p;
        break;
      }
      case State::commentLessThanSign:
        if (c == '!') {
          commentData_.push_back('!');
          state_ = State::commentLessThanSignBang;
          ++p;
        } else if (c == '<') {
          commentData_.push_back('<');
          ++p;
        } else {
          state_ = State::comment;
        }
        break;
      case State::commentLessThanSignBang:
        if (c == '-') {
          state_ = State::commentLessThanSignBangDash;
          ++p;
        } else {
          state_ = State::comment;
        }
        break;
      case State::commentLessThanSignBangDash:
        if (c == '-') {
          state_ = State::commentLessThanSignBangDashDash;
          ++p;
        } else {
          // One dash is read but not stored yet, which is just what `commentEndDash` expects; it
          // adds the dash if the comment goes on.
          state_ = State::commentEndDash;
        }
        break;
      case State::commentLessThanSignBangDashDash:
        state_ = State::commentEnd;
        break;
      // Dashes that may belong to the closing "-->" are held back in the state: one here, two in
      // `commentEnd`, and "--!" in `commentEndBang`. They are stored when the comment turns out to
      // go on, and dropped when it or the page ends.
      case State::commentEndDash:
        if (c == '-') {
          state_ = State::commentEnd;
          ++p;
        } else if (c == kEndOfInput) {
          emitComment();
          return emitEndOfFile(begin, p);
        } else {
          commentData_.push_back('-');
          state_ = State::comment;
        }
        break;
      case State::commentEnd:
        if (c == '>') {
          ++p;
          emitComment();
        } else if (c == '!') {
          state_ = State::commentEndBang;
          ++p;
        } else if (c == '-') {
          // With a third dash the oldest is known to be content and two stay held back, so
          // `<!--a--->` gives "a-".
          commentData_.push_back('-');
          ++p;
        } else if (c == kEndOfInput) {
          emitComment();
          return emitEndOfFile(begin, p);
        } else {
          commentData_.append("--");
          state_ = State::comment;
        }
        break;
      case State::commentEndBang:
        if (c == '-') {
          // "--!" was content after all, and the new dash is the first of a possible end again.
          commentData_.append("--!");
          state_ = State::commentEndDash;
          ++p;
        } else if (c == '>') {
          ++p;
          emitComment();
        } else if (c == kEndOfInput) {
          emitComment();
          return emitEndOfFile(begin, p);
        } else {
          commentData_.append("--!");
          state_ = State::comment;
        }
        break;
      case State::doctype:
        if (isWhitespace(c)) {
          state_ = State::beforeDoctypeName;
          ++p;
        } else if (c == kEndOfInput) {
          newDoctype();
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          state_ = State::beforeDoctypeName;
        }
        break;
      case State::beforeDoctypeName:
        if (isWhitespace(c)) {
          ++p;
          break;
        }
        // Reached once per doctype, after the blanks, so that nothing of an earlier doctype is
        // left when the name starts.
        newDoctype();
        if (c == '>') {
          forceQuirks_ = true;
          ++p;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          hasDoctypeName_ = true;
          if (c == '\0')
            doctypeName_.append(kReplacement);
          else
            doctypeName_.push_back(toLower(c));
          state_ = State::doctypeName;
          ++p;
        }
        break;
      case State::doctypeName:
        if (isWhitespace(c)) {
          state_ = State::afterDoctypeName;
          ++p;
        } else if (c == '>') {
          ++p;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          if (c == '\0')
            doctypeName_.append(kReplacement);
          else
            doctypeName_.push_back(toLower(c));
          ++p;
        }
        break;
      case State::afterDoctypeName:
        if (isWhitespace(c)) {
          ++p;
        } else if (c == '>') {
          ++p;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else if (!atEnd && (mayBecome(p, end, "PUBLIC", true) || mayBecome(p, end, "SYSTEM", true))) {
          return wait();
        } else if (startsWithNoCase(p, end, "PUBLIC")) {
          p += 6;
          state_ = State::afterDoctypePublicKeyword;
        } else if (startsWithNoCase(p, end, "SYSTEM")) {
          p += 6;
          state_ = State::afterDoctypeSystemKeyword;
        } else {
          forceQuirks_ = true;
          state_ = State::bogusDoctype;
        }
        break;
      case State::afterDoctypePublicKeyword:
      case State::beforeDoctypePublicIdentifier:
      case State::afterDoctypeSystemKeyword:
      case State::beforeDoctypeSystemIdentifier: {
        // Four states share this arm. They differ in which identifier comes next and in whether a
        // blank was seen since the keyword; a quote directly after the keyword is accepted too.
        const bool isPublic =
            state_ == State::afterDoctypePublicKeyword || state_ == State::beforeDoctypePublicIdentifier;
        const bool afterKeyword =
            state_ == State::afterDoctypePublicKeyword || state_ == State::afterDoctypeSystemKeyword;
        if (isWhitespace(c)) {
          ++p;
          if (afterKeyword)
            state_ = isPublic ? State::beforeDoctypePublicIdentifier : State::beforeDoctypeSystemIdentifier;
        } else if (c == '"' || c == '\'') {
          ++p;
          if (isPublic) {
            hasPublicId_ = true;
            publicId_.clear();
            state_ = c == '"' ? State::doctypePublicIdentifierDoubleQuoted
                              : State::doctypePublicIdentifierSingleQuoted;
          } else {
            hasSystemId_ = true;
            systemId_.clear();
            state_ = c == '"' ? State::doctypeSystemIdentifierDoubleQuoted
                              : State::doctypeSystemIdentifierSingleQuoted;
          }
        } else if (c == '>') {
          ++p;
          forceQuirks_ = true;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          forceQuirks_ = true;
          state_ = State::bogusDoctype;
        }
        break;
      }
      case State::doctypePublicIdentifierDoubleQuoted:
      case State::doctypePublicIdentifierSingleQuoted:
      case State::doctypeSystemIdentifierDoubleQuoted:
      case State::doctypeSystemIdentifierSingleQuoted: {
        const bool isPublic = state_ == State::doctypePublicIdentifierDoubleQuoted ||
                              state_ == State::doctypePublicIdentifierSingleQuoted;
        const char quote = state_ == State::doctypePublicIdentifierDoubleQuoted ||
                                   state_ == State::doctypeSystemIdentifierDoubleQuoted
                               ? '"'
                               : '\'';
        std::string& identifier = isPublic ? publicId_ : systemId_;
        if (c == quote) {
          ++p;
          state_ = isPublic ? State::afterDoctypePublicIdentifier : State::afterDoctypeSystemIdentifier;
        } else if (c == '\0') {
          ++p;
          identifier.append(kReplacement);
        } else if (c == '>') {
          ++p;
          forceQuirks_ = true;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          // Identifiers keep their case, unlike the doctype's name.
          identifier.push_back(static_cast<char>(c));
          ++p;
        }
        break;
      }
      case State::afterDoctypePublicIdentifier:
      case State::betweenDoctypePublicAndSystemIdentifiers:
        if (isWhitespace(c)) {
          ++p;
          state_ = State::betweenDoctypePublicAndSystemIdentifiers;
        } else if (c == '>') {
          ++p;
          emitDoctype();
        } else if (c == '"' || c == '\'') {
          ++p;
          hasSystemId_ = true;
          systemId_.clear();
          state_ = c == '"' ? State::doctypeSystemIdentifierDoubleQuoted
                            : State::doctypeSystemIdentifierSingleQuoted;
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          forceQuirks_ = true;
          state_ = State::bogusDoctype;
        }
        break;
      case State::afterDoctypeSystemIdentifier:
        if (isWhitespace(c)) {
          ++p;
        } else if (c == '>') {
          ++p;
          emitDoctype();
        } else if (c == kEndOfInput) {
          forceQuirks_ = true;
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          // Bytes after a complete system identifier are skipped without setting `forceQuirks_`,
          // unlike the other ways into `bogusDoctype`.
          state_ = State::bogusDoctype;
        }
        break;
      // Skips to ">" and delivers what was gathered before; `forceQuirks_` keeps the value it had
      // on the way in.
      case State::bogusDoctype:
        if (c == '>') {
          ++p;
          emitDoctype();
        } else if (c == kEndOfInput) {
          emitDoctype();
          return emitEndOfFile(begin, p);
        } else {
          ++p;
        }
        break;
      case State::cdataSection: {
        const char* stop = findAny<']'>(p, end);
        emitText({p, static_cast<size_t>(stop - p)});
        p = stop;
        if (p == end) {
          if (!atEnd) return wait();
          return emitEndOfFile(begin, p);
        }
        state_ = State::cdataSectionBracket;
        ++p;
        break;
      }
      // Brackets that may belong to "]]>" are held back: one here, two in `cdataSectionEnd`. They
      // go out as text when the section turns out to go on.
      case State::cdataSectionBracket:
        if (c == ']') {
          state_ = State::cdataSectionEnd;
          ++p;
        } else {
          emitText("]");
          state_ = State::cdataSection;
        }
        break;
      case State::cdataSectionEnd:
        if (c == ']') {
          // With a third bracket the oldest is text and two stay held back, so "a]]]>" delivers
          // "a" and "]".
          emitText("]");
          ++p;
        } else if (c == '>') {
          state_ = State::data;
          ++p;
        } else {
          emitText("]]");
          state_ = State::cdataSection;
        }
        break;
        ENTRY(characterReference);
      case State::characterReference:
        tempBuffer_.clear();
        // The letter or digit is left for the next state to collect. An "&" before another byte is
        // plain text, as in "a & b".
        if (isAlnum(c)) {
          state_ = State::namedCharacterReference;
        } else if (c == '#') {
          state_ = State::numericCharacterReference;
          ++p;
        } else {
          flushReference("&");
          state_ = returnState_;
        }
        break;
      case State::namedCharacterReference: {
        // Letters and digits up to one more than the longest name: no name
        // can reach past them.
        const char* q = p;
        // A name cut by a chunk end goes on in `tempBuffer_`, so its bytes count towards the
        // limit. The loop stops at 33 collected bytes, one more than the longest name.
        while (q != end && isAlnum(*q) &&
               tempBuffer_.size() + static_cast<size_t>(q - p) <= kMaxReferenceNameLength)
          ++q;
        tempBuffer_.append(p, static_cast<size_t>(q - p));
        p = q;
        if (p == end && !atEnd) return wait();
        if (tempBuffer_.size() > kMaxReferenceNameLength) {
          // More bytes than the longest name has means that a match is shorter than the candidate.
          // The byte after it is then found inside the candidate, and the next one need not be
          // passed.
          decideNamedReference(kEndOfInput);
        } else {
          const int b = p == end ? kEndOfInput : static_cast<unsigned char>(*p);
          if (b == ';') {
            tempBuffer_.push_back(';');
            ++p;
          }
          // With the ";" in the candidate, the byte after it does not matter to the decision.
          // Otherwise the unread byte is passed, as it may keep a name in an attribute value from
          // being decoded.
          decideNamedReference(b == ';' ? kEndOfInput : b);
        }
        state_ = returnState_;
        break;
      }
      case State::ambiguousAmpersand:
        // Reached only through `setState`: the letters and digits after a
        // reference that named nothing are read by the return state as they are.
        state_ = returnState_;
        break;
      case State::numericCharacterReference:
        characterReferenceCode_ = 0;
        if (c == 'x' || c == 'X') {
          // Kept in the case it was written in, to be given back if no digit follows.
          tempBuffer_.push_back(static_cast<char>(c));
          state_ = State::hexadecimalCharacterReferenceStart;
          ++p;
        } else {
          state_ = State::decimalCharacterReferenceStart;
        }
        break;
      case State::hexadecimalCharacterReferenceStart:
      case State::decimalCharacterReferenceStart: {
        const bool hex = state_ == State::hexadecimalCharacterReferenceStart;
        // A digit is left for the next state. Without one the bytes read come back unchanged:
        // "&#Xg" gives "&#" and "X", and the return state reads the "g".
        if (hex ? hexValue(c) >= 0 : isDigit(c)) {
          state_ = hex ? State::hexadecimalCharacterReference : State::decimalCharacterReference;
        } else {
          flushReference("&#");
          flushReference(tempBuffer_);
          state_ = returnState_;
        }
        break;
      }
      case State::hexadecimalCharacterReference:
      case State::decimalCharacterReference: {
        const bool hex = state_ == State::hexadecimalCharacterReference;
        const int digit = hex ? hexValue(c) : isDigit(c) ? c - '0' : -1;
        if (digit >= 0) {
          // Past the last code point the value stays there: the digits after
          // it cannot bring it back.
          uint32_t code = characterReferenceCode_ * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
          // The cap also keeps the product in range: 0x110000 * 16 + 15 fits 32 bits.
          // `emitNumericReference` turns the capped value into U+FFFD.
          characterReferenceCode_ = code > 0x10FFFF ? 0x110000 : code;
          ++p;
        } else {
          // The ";" is optional, and another byte is left for the return state: "&#65B" in text
          // gives "A" and then "B".
          if (c == ';') ++p;
          state_ = State::numericCharacterReferenceEnd;
        }
        break;
      }
      case State::numericCharacterReferenceEnd:
        emitNumericReference();
        state_ = returnState_;
        break;
    }
  }
}

#undef GO
#undef ENTRY
#undef EMIT_TAG

}  // namespace scrap::html5
