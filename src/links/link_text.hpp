// A link's text as people read it: the text pieces of the link in order,
// with every run of ASCII white space (space, tab, line feed, form feed,
// carriage return) made one space and none at either end. It keeps at most
// kMaxLinkText bytes, cut where a character ends, so that an `a` that is
// never closed does not gather the rest of a large page.
//
//   LinkText text;
//   text.append("  Read\n");
//   text.append("  more ");
//   text.view();  // "Read more"
#pragma once

#include <string>
#include <string_view>

namespace scrap::links {

inline constexpr size_t kMaxLinkText = 64 * 1024;

class LinkText {
 public:
  void append(std::string_view piece);
  void clear() {
    text_.clear();
    spacePending_ = false;
    full_ = false;
  }
  std::string_view view() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool spacePending_ = false;  // white space after the last visible character, written only if more follows
  bool full_ = false;          // kMaxLinkText reached: the rest is left out
};

// The whole normalization at once.
std::string normalizeLinkText(std::string_view text);

}  // namespace scrap::links
