#include "search/markup_window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

void keep(MarkupWindow& w, size_t place, const std::string& text, const std::string& inner = "") {
  w.keep({place, text, inner, true, false});
}

// The text and the inner text held for a place, "-" when none is.
std::string held(MarkupWindow& w, size_t place) {
  const MarkupWindow::Held* h = w.find(place);
  return h ? std::string(h->text) + "|" + std::string(h->inner) : "-";
}

TEST(MarkupWindow, HoldsTextsFromTheSlicesFirstPlaceOn) {
  MarkupWindow w(1024);
  keep(w, 0, "zero", "0");
  keep(w, 2, "two");
  keep(w, 2, "again");  // a place already held
  keep(w, 1, "one");    // before the last held place
  EXPECT_EQ(held(w, 0), "zero|0");
  EXPECT_EQ(held(w, 1), "-");
  EXPECT_EQ(held(w, 2), "two|");
  EXPECT_EQ(held(w, 0), "zero|0");  // asked for again from the start
  w.dropBefore(1);
  EXPECT_EQ(held(w, 0), "-");
  EXPECT_EQ(held(w, 2), "two|");
  w.dropBefore(3);
  EXPECT_EQ(held(w, 2), "-");
  keep(w, 5, "five");
  EXPECT_EQ(held(w, 5), "five|");
  w.clear();
  EXPECT_EQ(held(w, 5), "-");
}

// Past the budget nothing more is held until earlier places are dropped;
// then the held texts move to the front and keep their bytes.
TEST(MarkupWindow, StaysWithinItsBudget) {
  MarkupWindow w(256);
  const std::string text(90, 'x');
  for (size_t place = 0; place < 4; ++place)
    keep(w, place, text + std::to_string(place), "i" + std::to_string(place) + std::string(9, 'i'));
  const std::string one = text + "1|i1" + std::string(9, 'i');
  EXPECT_EQ(held(w, 1), one);
  EXPECT_EQ(held(w, 2), "-");
  EXPECT_EQ(held(w, 3), "-");
  w.dropBefore(1);
  keep(w, 3, text + "3", "in");
  EXPECT_EQ(held(w, 1), one);
  EXPECT_EQ(held(w, 3), text + "3|in");
  keep(w, 4, std::string(200, 'y'), std::string(100, 'z'));  // longer than the budget
  EXPECT_EQ(held(w, 4), "-");
}

}  // namespace
}  // namespace scrap
