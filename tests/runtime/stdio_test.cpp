#include "runtime/stdio.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace scrap {
namespace {

std::string contents(FILE* f) {
  std::string text;
  rewind(f);
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    text.append(buffer, n);
  return text;
}

// A stream on a file descriptor takes each line in one write of its own;
// lines of any length and any number of pieces arrive whole and in order,
// after what was written to the stream by other means.
TEST(EchoBinSafe, LinesOfEveryShapeArriveWholeAndInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"no pieces", {}},
      {"empty pieces", {"", "", ""}},
      {"short", {"found key [", "href", "] in : ", "<a />"}},
      {"one byte short of the line buffer", {std::string(4094, 'x')}},
      {"the line buffer exactly", {std::string(4095, 'y')}},
      {"one byte beyond", {std::string(4096, 'z')}},
      {"long, in pieces", {"head ", std::string(100000, 'w'), "", " tail"}},
      {"long, in more pieces than one write takes",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", std::string(5000, 'v')}},
      {"NUL and line feeds inside", {std::string("a\0b", 3), "\n", "c"}},
  };
  FILE* f = tmpfile();
  ASSERT_NE(f, nullptr);
  std::string expected;
  for (const Case& c : cases) {
    fputs("before|", f);
    expected += "before|";
    std::vector<std::string_view> views(c.pieces.begin(), c.pieces.end());
    switch (views.size()) {
      case 0:
        echoBinSafe(f, {});
        break;
      case 1:
        echoBinSafe(f, {views[0]});
        break;
      case 3:
        echoBinSafe(f, {views[0], views[1], views[2]});
        break;
      case 4:
        echoBinSafe(f, {views[0], views[1], views[2], views[3]});
        break;
      case 10:
        echoBinSafe(f, {views[0], views[1], views[2], views[3], views[4], views[5], views[6], views[7],
                        views[8], views[9]});
        break;
      default:
        FAIL() << c.what;
    }
    for (const std::string& p : c.pieces)
      expected += p;
    expected += '\n';
  }
  EXPECT_TRUE(contents(f) == expected);
  fclose(f);
}

// A standard output left non-blocking by the parent (a full pipe answers
// EAGAIN) still delivers every line, once the reader catches up.
TEST(EchoBinSafe, ANonBlockingPipeGetsEveryLineFromASlowReader) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  FILE* out = fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  std::string received;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buffer[4096];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  const std::string big(300000, 'b');
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    std::string small = "line " + std::to_string(i);
    echoBinSafe(out, {small});
    echoBinSafe(out, {"big ", big});
    expected += small + "\n" + "big " + big + "\n";
  }
  fclose(out);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

}  // namespace
}  // namespace scrap
