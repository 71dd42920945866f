// A small JSON reader for the conformance data the suites load from disk
// (tokenizer and URL test files). Strings come back as UTF-8; a lone
// surrogate escape (\uD800) is kept as its three-byte form so that tests
// about invalid input can still see it.
//
//   JsonValue doc = parseJson(readFile(path));
//   for (const JsonValue& test : doc["tests"].array()) ...
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scrap::test {

class JsonValue {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  JsonValue() = default;
  static JsonValue ofBool(bool value);
  static JsonValue ofNumber(double value);
  static JsonValue ofString(std::string value);
  static JsonValue ofArray(std::vector<JsonValue> items);
  // Members keep the order they were written in.
  static JsonValue ofObject(std::vector<std::pair<std::string, JsonValue>> members);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::null; }
  bool isString() const { return kind_ == Kind::string; }
  bool isArray() const { return kind_ == Kind::array; }
  bool isObject() const { return kind_ == Kind::object; }

  // Each accessor throws std::runtime_error when the value is of another kind.
  bool boolean() const;
  double number() const;
  const std::string& string() const;
  const std::vector<JsonValue>& array() const;
  const std::vector<std::pair<std::string, JsonValue>>& members() const;

  // The member's value, or nullptr when the object has no such member.
  const JsonValue* find(std::string_view key) const;
  // The member's value; throws when it is missing.
  const JsonValue& operator[](std::string_view key) const;

 private:
  Kind kind_ = Kind::null;
  bool boolean_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;
  std::vector<std::pair<std::string, JsonValue>> members_;
};

// Parses one JSON text; throws std::runtime_error with the offset on bad input.
JsonValue parseJson(std::string_view text);

// The whole file, or nullopt when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);

}  // namespace scrap::test
