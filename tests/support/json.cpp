// The JSON reader of the suites: a recursive descent over the text.
#include "support/json.hpp"
#include "runtime/utf8.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace scrap::test {

JsonValue JsonValue::ofBool(bool value) {
  JsonValue v;
  v.kind_ = Kind::boolean;
  v.boolean_ = value;
  return v;
}

JsonValue JsonValue::ofNumber(double value) {
  JsonValue v;
  v.kind_ = Kind::number;
  v.number_ = value;
  return v;
}

JsonValue JsonValue::ofString(std::string value) {
  JsonValue v;
  v.kind_ = Kind::string;
  v.string_ = std::move(value);
  return v;
}

JsonValue JsonValue::ofArray(std::vector<JsonValue> items) {
  JsonValue v;
  v.kind_ = Kind::array;
  v.items_ = std::move(items);
  return v;
}

JsonValue JsonValue::ofObject(std::vector<std::pair<std::string, JsonValue>> members) {
  JsonValue v;
  v.kind_ = Kind::object;
  v.members_ = std::move(members);
  return v;
}

namespace {

void expectKind(JsonValue::Kind actual, JsonValue::Kind wanted) {
  if (actual != wanted) throw std::runtime_error("JSON value of another kind");
}

}  // namespace

bool JsonValue::boolean() const {
  expectKind(kind_, Kind::boolean);
  return boolean_;
}

double JsonValue::number() const {
  expectKind(kind_, Kind::number);
  return number_;
}

const std::string& JsonValue::string() const {
  expectKind(kind_, Kind::string);
  return string_;
}

const std::vector<JsonValue>& JsonValue::array() const {
  expectKind(kind_, Kind::array);
  return items_;
}

const std::vector<std::pair<std::string, JsonValue>>& JsonValue::members() const {
  expectKind(kind_, Kind::object);
  return members_;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : members()) {
    if (name == key) return &value;
  }
  return nullptr;
}

const JsonValue& JsonValue::operator[](std::string_view key) const {
  const JsonValue* value = find(key);
  if (value == nullptr) throw std::runtime_error("JSON object without member " + std::string(key));
  return *value;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  JsonValue document() {
    JsonValue value = parseValue();
    skipBlanks();
    if (pos_ != text_.size()) fail("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fail(const char* what) const {
    throw std::runtime_error(std::string("bad JSON at offset ") + std::to_string(pos_) + ": " + what);
  }

  void skipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  char peek() {
    skipBlanks();
    if (pos_ >= text_.size()) fail("unexpected end");
    return text_[pos_];
  }

  void expectWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) fail("unknown word");
    pos_ += word.size();
  }

  JsonValue parseValue() {
    switch (peek()) {
      case '{':
        return parseObject();
      case '[':
        return parseArray();
      case '"':
        return JsonValue::ofString(parseString());
      case 't':
        expectWord("true");
        return JsonValue::ofBool(true);
      case 'f':
        expectWord("false");
        return JsonValue::ofBool(false);
      case 'n':
        expectWord("null");
        return JsonValue();
      default:
        return parseNumber();
    }
  }

  JsonValue parseObject() {
    ++pos_;
    std::vector<std::pair<std::string, JsonValue>> members;
    if (peek() == '}') {
      ++pos_;
      return JsonValue::ofObject(std::move(members));
    }
    for (;;) {
      if (peek() != '"') fail("member name expected");
      std::string name = parseString();
      if (peek() != ':') fail("':' expected");
      ++pos_;
      members.emplace_back(std::move(name), parseValue());
      char next = peek();
      ++pos_;
      if (next == '}') return JsonValue::ofObject(std::move(members));
      if (next != ',') fail("',' or '}' expected");
    }
  }

  JsonValue parseArray() {
    ++pos_;
    std::vector<JsonValue> items;
    if (peek() == ']') {
      ++pos_;
      return JsonValue::ofArray(std::move(items));
    }
    for (;;) {
      items.push_back(parseValue());
      char next = peek();
      ++pos_;
      if (next == ']') return JsonValue::ofArray(std::move(items));
      if (next != ',') fail("',' or ']' expected");
    }
  }

  JsonValue parseNumber() {
    size_t start = pos_;
    while (pos_ < text_.size() &&
           std::string_view("+-0123456789.eE").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (start == pos_) fail("value expected");
    std::string digits(text_.substr(start, pos_ - start));
    char* end = nullptr;
    double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size()) fail("malformed number");
    return JsonValue::ofNumber(value);
  }

  unsigned hex4() {
    if (pos_ + 4 > text_.size()) fail("short \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        fail("bad hex digit");
      }
    }
    return value;
  }

  std::string parseString() {
    ++pos_;
    std::string out;
    for (;;) {
      if (pos_ >= text_.size()) fail("unterminated string");
      char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) fail("unterminated escape");
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          // A high surrogate followed by a low one is one code point; any
          // other surrogate stays as it was written.
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            size_t saved = pos_;
            pos_ += 2;
            unsigned low = hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = saved;
            }
          }
          utf8::append(out, cp);
          break;
        }
        default:
          fail("unknown escape");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

JsonValue parseJson(std::string_view text) {
  return Reader(text).document();
}

std::optional<std::string> readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace scrap::test
