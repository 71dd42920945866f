#include "search/markup_window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

std::string held(MarkupWindow& w, size_t place) {
  const std::string_view* text = w.find(place);
  return text ? std::string(*text) : "-";
}

TEST(MarkupWindow, HoldsTextsFromTheSlicesFirstPlaceOn) {
  MarkupWindow w(1024);
  w.keep(0, "zero");
  w.keep(2, "two");
  w.keep(2, "again");  // a place already held
  w.keep(1, "one");    // before the last held place
  EXPECT_EQ(held(w, 0), "zero");
  EXPECT_EQ(held(w, 1), "-");
  EXPECT_EQ(held(w, 2), "two");
  EXPECT_EQ(held(w, 0), "zero");  // asked for again from the start
  w.dropBefore(1);
  EXPECT_EQ(held(w, 0), "-");
  EXPECT_EQ(held(w, 2), "two");
  w.dropBefore(3);
  EXPECT_EQ(held(w, 2), "-");
  w.keep(5, "five");
  EXPECT_EQ(held(w, 5), "five");
  w.clear();
  EXPECT_EQ(held(w, 5), "-");
}

// Past the budget nothing more is held until earlier places are dropped;
// then the held texts move to the front and keep their bytes.
TEST(MarkupWindow, StaysWithinItsBudget) {
  MarkupWindow w(256);
  const std::string text(100, 'x');
  for (size_t place = 0; place < 4; ++place)
    w.keep(place, text + std::to_string(place));
  EXPECT_EQ(held(w, 1), text + "1");
  EXPECT_EQ(held(w, 2), "-");
  EXPECT_EQ(held(w, 3), "-");
  w.dropBefore(1);
  w.keep(3, text + "3");
  EXPECT_EQ(held(w, 1), text + "1");
  EXPECT_EQ(held(w, 3), text + "3");
  w.keep(4, std::string(300, 'y'));  // longer than the budget
  EXPECT_EQ(held(w, 4), "-");
}

}  // namespace
}  // namespace scrap
