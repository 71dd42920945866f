// A link's text as people read it: the text pieces of the link in order,
// with every run of ASCII white space (space, tab, line feed, form feed,
// carriage return) made one space and none at either end.
//
//   LinkText text;
//   text.append("  Read\n");
//   text.append("  more ");
//   text.view();  // "Read more"
#pragma once

#include <string>
#include <string_view>

namespace scrap::links {

class LinkText {
 public:
  void append(std::string_view piece);
  std::string_view view() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  bool spacePending_ = false;  // white space after the last visible character, written only if more follows
};

// The whole normalization at once.
std::string normalizeLinkText(std::string_view text);

}  // namespace scrap::links
