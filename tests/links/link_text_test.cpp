// The bound on a link's text, which keeps an `a` that is never closed from
// gathering a whole page.
#include "links/link_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap::links {
namespace {

TEST(LinkText, IsCutWhereACharacterEndsPastTheBound) {
  // "é" is two bytes: the bound falls inside one of them.
  std::string word;
  while (word.size() < kMaxLinkText + 10)
    word += "\xC3\xA9";
  for (std::string_view first : {std::string_view(""), std::string_view("x ")}) {
    LinkText text;
    text.append(first);
    text.append(word.substr(0, 1001));  // a piece that ends inside a character
    text.append(word.substr(1001));
    text.append(" and more");
    ASSERT_LE(text.view().size(), kMaxLinkText);
    EXPECT_GE(text.view().size(), kMaxLinkText - 1);
    EXPECT_EQ(text.view().back(), '\xA9');
    EXPECT_EQ(text.view().substr(0, first.size()), first);
  }
  // Words after the bound are not joined on, and no space is left at the end.
  LinkText text;
  text.append(std::string(kMaxLinkText - 1, 'a'));
  text.append(" bc d");
  EXPECT_EQ(text.view(), std::string(kMaxLinkText - 1, 'a'));
}

}  // namespace
}  // namespace scrap::links
