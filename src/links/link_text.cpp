// Link text normalization: white space runs folded as the pieces arrive.
#include "links/link_text.hpp"

namespace scrap::links {
namespace {

constexpr bool isAsciiWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

void LinkText::append(std::string_view piece) {
  size_t at = 0;
  while (at < piece.size()) {
    if (isAsciiWhitespace(piece[at])) {
      spacePending_ = !text_.empty();
      while (at < piece.size() && isAsciiWhitespace(piece[at]))
        ++at;
      continue;
    }
    size_t end = at;
    while (end < piece.size() && !isAsciiWhitespace(piece[end]))
      ++end;
    if (spacePending_) text_ += ' ';
    spacePending_ = false;
    text_.append(piece.substr(at, end - at));
    at = end;
  }
}

std::string normalizeLinkText(std::string_view text) {
  LinkText normalized;
  normalized.append(text);
  return normalized.take();
}

}  // namespace scrap::links
