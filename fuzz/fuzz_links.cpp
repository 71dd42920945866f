// Reads arbitrary bytes as a page in the links mode, whole and split at a
// point the input chooses, and checks that both give the same lines, each one
// line of valid UTF-8 and, with JSON records, one valid JSON object with
// nothing unescaped that a JavaScript reader takes for a line end. The first
// byte picks the records or plain URLs, the filters, the Content-Type's
// charset and the split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "links/page_links.hpp"
#include "runtime/errors.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The length of the valid UTF-8 sequence at `at`, or 0.
size_t utf8Length(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  uint32_t code = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// A JSON reader for exactly what a record may hold: an object of strings
// and nulls.
struct JsonReader {
  std::string_view text;
  size_t at = 0;

  bool literal(std::string_view word) {
    if (text.substr(at, word.size()) != word) return false;
    at += word.size();
    return true;
  }
  bool string() {
    if (!literal("\"")) return false;
    while (at < text.size()) {
      auto c = static_cast<unsigned char>(text[at]);
      if (c == '"') return ++at, true;
      if (c < 0x20 || c == 0x7F) return false;
      if (c == '\\') {
        if (++at >= text.size()) return false;
        char e = text[at++];
        if (e == 'u') {
          for (int i = 0; i < 4; ++i, ++at)
            if (at >= text.size() || !isxdigit(static_cast<unsigned char>(text[at]))) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        continue;
      }
      size_t length = utf8Length(text, at);
      if (length == 0) return false;
      // U+2028 and U+2029 end a line in JavaScript.
      if (length == 3 && text.substr(at, 2) == "\xE2\x80" &&
          (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
        return false;
      at += length;
    }
    return false;
  }
  bool object() {
    if (!literal("{")) return false;
    for (std::string_view key : {"url", "href", "text", "tag", "page"}) {
      if (key != "url" && !literal(",")) return false;
      if (!literal("\"" + std::string(key) + "\":")) return false;
      if (key == "url" && literal("null")) continue;
      if (!string()) return false;
    }
    return literal("}") && at == text.size();
  }
};

struct Run {
  std::vector<std::string> lines;
  bool failed = false;
};

Run run(std::string_view page, std::string_view contentType, scrap::links::ListOptions options,
        std::vector<size_t> splits) {
  Run result;
  try {
    scrap::links::PageLinks links("https://example.org/dir/page.html", contentType, options,
                                  [&](std::string_view line) { result.lines.emplace_back(line); });
    size_t at = 0;
    for (size_t split : splits) {
      links.feed(page.substr(at, split - at));
      at = split;
    }
    links.feed(page.substr(at));
    links.finish();
  } catch (const scrap::Exception&) {
    // A host that needs the IDNA library when it cannot be loaded.
    result.failed = true;
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kContentTypes[] = {
      "", "text/html; charset=windows-1252", "text/html; charset=shift_jis", "text/html; charset=utf-16le"};
  uint8_t choice = data[0];
  std::string_view page(reinterpret_cast<const char*>(data) + 1, size - 1);
  scrap::links::ListOptions options{
      .json = (choice & 1) != 0, .unique = (choice & 2) != 0, .sameHost = (choice & 4) != 0};
  std::string_view contentType = kContentTypes[(choice >> 3) & 3];
  Run whole = run(page, contentType, options, {});
  size_t split = page.empty() ? 0 : (choice >> 5) * page.size() / 8;
  Run halves = run(page, contentType, options, {split});
  check(whole.failed == halves.failed);
  if (whole.failed) return 0;
  check(whole.lines == halves.lines);
  for (const std::string& line : whole.lines) {
    check(line.find_first_of("\r\n") == std::string::npos);
    if (options.json) {
      JsonReader reader{line};
      check(reader.object());
    } else {
      for (size_t at = 0; at < line.size();) {
        size_t length = utf8Length(line, at);
        check(length > 0);
        at += length;
      }
    }
  }
  return 0;
}
