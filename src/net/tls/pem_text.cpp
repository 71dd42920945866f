// The scans of PEM armor: BEGIN and END lines and the base64 body between them.
#include "net/tls/pem_text.hpp"

#include <array>

namespace scrap {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END ";
constexpr std::string_view kDashes = "-----";

constexpr std::array<bool, 256> kBase64Line = [] {
  std::array<bool, 256> table{};
  for (unsigned char c = 'A'; c <= 'Z'; ++c)
    table[c] = true;
  for (unsigned char c = 'a'; c <= 'z'; ++c)
    table[c] = true;
  for (unsigned char c = '0'; c <= '9'; ++c)
    table[c] = true;
  for (unsigned char c : {'+', '/', '='})
    table[c] = true;
  return table;
}();

// Adds a line of a block's body to the count of its base64 characters;
// false for a line that is empty or holds anything else, or for data after
// the padding that ends it.
bool addBase64Line(std::string_view line, size_t& count, size_t& padding) {
  if (line.empty()) return false;
  for (char c : line) {
    if (!kBase64Line[static_cast<unsigned char>(c)]) return false;
    if (c == '=')
      ++padding;
    else if (padding > 0)
      return false;
  }
  count += line.size();
  return true;
}

}  // namespace

bool pemArmorIsSound(std::string_view text) {
  bool inside = false, sawBlock = false;
  std::string_view name;
  size_t count = 0, padding = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!inside) {
      if (!line.starts_with(kBegin)) continue;
      line.remove_prefix(kBegin.size());
      if (!line.ends_with(kDashes) || line.size() == kDashes.size()) return false;
      name = line.substr(0, line.size() - kDashes.size());
      inside = sawBlock = true;
      count = padding = 0;
    } else if (line.starts_with(kEnd)) {
      line.remove_prefix(kEnd.size());
      if (!line.starts_with(name) || line.substr(name.size()) != kDashes) return false;
      // Whole groups of four, at most two of them padding.
      if (count == 0 || count % 4 != 0 || padding > 2) return false;
      inside = false;
    } else if (!addBase64Line(line, count, padding)) {
      return false;
    }
  }
  return sawBlock && !inside;
}

bool pemHasCertificateBlock(std::string_view text) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line == "-----BEGIN CERTIFICATE-----" || line == "-----BEGIN X509 CERTIFICATE-----" ||
        line == "-----BEGIN TRUSTED CERTIFICATE-----")
      return true;
  }
  return false;
}

}  // namespace scrap
