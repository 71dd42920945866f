// The markup tokenizer: page text in, one markup event at a time out.
//
// It is lenient: malformed markup never stops it. It records an error,
// completes the event it was reading as well as it can, delivers an `xmlError`
// event right after it, and reads on until `xmlEndOfInput`. It knows no HTML:
// no tag list, no void elements, no raw-text elements. Of the named character
// references it decodes only amp, lt, gt, apos and quot; numeric references
// are decoded to UTF-8, other names in character data come out as
// `xmlReference` events for the caller to look up.
//
// Whitespace runs are delivered, comments collected, attribute values may
// stand without quotes, and attributes without a value are accepted.
//
// The input is read in place and ends at its first 0 byte. `rawData` and
// `rawData2` are views that stay valid until the next call of `next`: into
// the input when the text is an unchanged slice of it, into a buffer of the
// tokenizer when bytes had to be changed (line breaks, references, blanks
// folded in attribute values).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrap {

enum class XmlEventKind : uint8_t {
  xmlError,          // an error was recorded while reading the previous construct
  xmlEndOfInput,     // the end of input (its first 0 byte)
  xmlText,           // character data, or the decoded text of a character reference
  xmlSpace,          // a run of whitespace between other constructs
  xmlComment,        // <!-- rawData -->
  xmlInstruction,    // <?rawData rawData2?>
  xmlStartTag,       // <rawData> or <rawData/>, without attributes
  xmlEndTag,         // </rawData>, or the end of an empty-element tag
  xmlStartTagOpen,   // <rawData followed by attributes
  xmlAttribute,      // rawData = rawData2 inside a start tag
  xmlStartTagClose,  // the > (or />) that ends a start tag with attributes
  xmlCData,          // <![CDATA[ rawData ]]>
  xmlReference,      // &rawData; with a name other than the five built-in ones
  xmlDeclaration,    // <! rawData > that is neither a comment nor CDATA
};

enum class XmlErrorKind : uint8_t {
  noError,
  cdataEndExpected,
  nameExpected,
  semicolonExpected,
  instructionEndExpected,
  gtExpected,
  equalsExpected,
  quoteExpected,
  commentEndExpected,
  valueExpected,
};

// The message of each error kind, indexed by its value.
inline constexpr std::array<std::string_view, 10> errorMessages = {
    "no error",     "']]>' expected", "name expected",          "';' expected",   "'?>' expected",
    "'>' expected", "'=' expected",   "'\"' or \"'\" expected", "'-->' expected", "attribute value expected",
};

class MarkupTokenizer {
 public:
  // Opens the tokenizer on `input`, which must outlive it; `fileName` names
  // the input in error messages. No event is current yet (`kind` reads
  // `xmlError`) until the first `next`.
  MarkupTokenizer(std::string_view input, std::string_view fileName);

  MarkupTokenizer(const MarkupTokenizer&) = delete;
  MarkupTokenizer& operator=(const MarkupTokenizer&) = delete;

  // Advances to the next event; after `xmlEndOfInput` it stays there.
  void next();

  XmlEventKind kind() const { return kind_; }
  XmlErrorKind errorKind() const { return errorKind_; }
  // The first text of the current event: a name, a text, a value's attribute name.
  std::string_view rawData() const { return text1_; }
  // The second text: an attribute's value, an instruction's rest.
  std::string_view rawData2() const { return text2_; }

  // The reading position, a byte offset into the input.
  int64_t position() const { return static_cast<int64_t>(pos_); }
  int64_t getLine() const { return line_; }
  int64_t getColumn() const { return static_cast<int64_t>(pos_ - lineStart_); }

  // "fileName(line, column) Error: message" for the error of the current
  // `xmlError` event, at the current reading position.
  std::string errorMsg() const;
  // The same layout with `message` in place of the error kind's message.
  std::string errorMsg(std::string_view message) const;

  // Ends the use of the input.
  void close() {}

 private:
  enum class State : uint8_t {
    Start,         // opened, no event read yet
    Normal,        // between constructs
    InTag,         // inside a start tag: attributes or its end come next
    EmptyTagEnd,   // an empty-element tag was read: its end event is due
    ErrorPending,  // an error was recorded: the xmlError event is due
  };

  // A text being collected for `text1` or `text2`. While every byte added is
  // the input byte that stands next in line, the text is a view of the input;
  // the first byte that differs moves it into the buffer.
  class Collector {
   public:
    Collector(const char* input, std::string& buffer) : input_(input), buffer_(buffer) {}
    void clear() {
      begin_ = end_ = 0;
      copied_ = false;
    }
    // Adds the input bytes from..to.
    void addInput(size_t from, size_t to) {
      if (!copied_) {
        if (begin_ == end_) {
          begin_ = from, end_ = to;
          return;
        }
        if (from == end_) {
          end_ = to;
          return;
        }
      }
      appendInput(from, to);
    }
    // Adds bytes that are not (or not in place) in the input.
    void add(std::string_view bytes) {
      if (!copied_) copy();
      buffer_.append(bytes);
    }
    void add(char byte) {
      if (!copied_) copy();
      buffer_.push_back(byte);
    }
    std::string_view view() const {
      return copied_ ? std::string_view(buffer_) : std::string_view(input_ + begin_, end_ - begin_);
    }

   private:
    void copy() {
      buffer_.assign(input_ + begin_, end_ - begin_);
      copied_ = true;
    }
    // The input bytes from..to do not follow the view: the text moves to
    // the buffer, off the common path.
    [[gnu::noinline]] void appendInput(size_t from, size_t to) {
      if (!copied_) copy();
      buffer_.append(input_ + from, to - from);
    }
    const char* input_;
    std::string& buffer_;
    size_t begin_ = 0, end_ = 0;
    bool copied_ = false;
  };

  // The byte at `p`; 0 at and past the end of input.
  unsigned char at(size_t p) const { return p < end_ ? static_cast<unsigned char>(input_[p]) : 0; }

  void readFirst();
  void readConstruct();
  void readInTag();
  void endEmptyTag();
  void deliverError();

  void parseCharData();
  void parseWhitespace();
  void skipWhitespace();
  void skipWhitespaceRun();
  void parseTag();
  void parseEndTag();
  void parseAttribute();
  void parseQuotedValue();
  void parseUnquotedValue();
  void parseEntity(Collector& out, bool inAttribute);
  void parseComment();
  void parseCDATA();
  void collectUntilDoubled(char close, uint16_t stops, XmlErrorKind missingEnd);
  void parseSpecial();
  void parsePI();
  bool parseName(size_t& begin);
  // Steps over the line break at pos (CR, CR LF or LF) and counts it.
  void handleLineBreak();
  // The same, adding the line break to `out` as one line feed.
  void addLineBreak(Collector& out);
  void markError(XmlErrorKind kind) {
    errorKind_ = kind;
    state_ = State::ErrorPending;
  }
  void finish(XmlEventKind kind, Collector& c, std::string_view& text) {
    kind_ = kind;
    text = c.view();
  }

  const char* input_;
  size_t end_;  // the first 0 byte, or the input's length
  size_t pos_ = 0;
  int64_t line_ = 1;
  size_t lineStart_ = 0;
  XmlEventKind kind_ = XmlEventKind::xmlError;
  XmlErrorKind errorKind_ = XmlErrorKind::noError;
  State state_ = State::Start;
  std::string_view text1_, text2_;
  std::string_view pendingTag_;  // a view of the input: names are never changed
  bool pendingTagEmpty_ = true;
  std::string fileName_;
  std::string buffer1_, buffer2_;
  Collector collect1_, collect2_;
};

}  // namespace scrap
