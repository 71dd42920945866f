// Link text normalization: white space runs folded as the pieces arrive.
#include "links/link_text.hpp"
#include "runtime/ascii.hpp"

#include <algorithm>

namespace scrap::links {
namespace {

// The longest start of `text` of at most `size` bytes that ends where a
// UTF-8 character ends.
std::string_view cutAtCharacter(std::string_view text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
    --size;
  return text.substr(0, size);
}

}  // namespace

void LinkText::append(std::string_view piece) {
  size_t at = 0;
  while (at < piece.size() && !full_) {
    if (isAsciiWhitespace(piece[at])) {
      spacePending_ = !text_.empty();
      while (at < piece.size() && isAsciiWhitespace(piece[at]))
        ++at;
      continue;
    }
    size_t end = at;
    while (end < piece.size() && !isAsciiWhitespace(piece[end]))
      ++end;
    size_t used = text_.size() + (spacePending_ ? 1 : 0);
    std::string_view word = piece.substr(at, end - at);
    std::string_view kept = cutAtCharacter(word, kMaxLinkText - std::min(used, kMaxLinkText));
    full_ = kept.size() < word.size();
    if (kept.empty()) break;
    if (spacePending_) text_ += ' ';
    spacePending_ = false;
    text_.append(kept);
    at = end;
  }
}

std::string normalizeLinkText(std::string_view text) {
  LinkText normalized;
  normalized.append(text);
  return normalized.take();
}

}  // namespace scrap::links
