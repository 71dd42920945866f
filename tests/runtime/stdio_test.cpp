#include "runtime/stdio.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/failures.hpp"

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

// A stream without a descriptor whose writes fail with `code` after `room`
// bytes have gone through (the rest of a disk, say).
struct FailingCookie {
  size_t room;
  int code;
  std::string written;
};

FILE* failingStream(FailingCookie& cookie) {
  cookie_io_functions_t io = {};
  io.write = [](void* c, const char* bytes, size_t size) -> ssize_t {
    auto* failing = static_cast<FailingCookie*>(c);
    if (failing->written.size() + size > failing->room) {
      errno = failing->code;
      return -1;
    }
    failing->written.append(bytes, size);
    return static_cast<ssize_t>(size);
  };
  return fopencookie(&cookie, "w", io);
}

// A failed write raises IOError with the system's text, on a descriptor and
// through a stream's own buffer alike, and leaves the stream able to try the
// next line; only a reader that has gone is passed over in silence.
TEST(EchoBinSafe, AFailedWriteRaisesIOErrorUnlessTheReaderHasGone) {
  const std::string noSpace = "IOError: " + std::string(strerror(ENOSPC));
  {
    SCOPED_TRACE("a full device");
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(test::failureOf([&] { echoBinSafe(full, {"URL:"}); }), noSpace);
    // Lines too long for one copy go out in pieces, and fail the same way.
    EXPECT_EQ(test::failureOf([&] { echoBinSafe(full, {"big ", std::string(10000, 'x')}); }), noSpace);
    EXPECT_FALSE(ferror(full));
    fclose(full);
  }
  {
    SCOPED_TRACE("a stream without a descriptor");
    for (int code : {ENOSPC, EIO}) {
      FailingCookie cookie{10, code, {}};
      FILE* stream = failingStream(cookie);
      ASSERT_NE(stream, nullptr);
      EXPECT_EQ(test::failureOf([&] { echoBinSafe(stream, {"fits"}); }), "");
      EXPECT_EQ(test::failureOf([&] { echoBinSafe(stream, {"no room for this"}); }),
                "IOError: " + std::string(strerror(code)));
      // The next line is tried again, and goes through once there is room.
      cookie.room = 1000;
      EXPECT_EQ(test::failureOf([&] { echoBinSafe(stream, {"later"}); }), "");
      fclose(stream);
      EXPECT_EQ(cookie.written.substr(0, 5), "fits\n");
      EXPECT_TRUE(cookie.written.ends_with("later\n")) << cookie.written;
    }
  }
  {
    SCOPED_TRACE("a pipe whose reader has gone");
    // The program ignores SIGPIPE, so the write fails with EPIPE instead.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    FILE* out = fdopen(ends[1], "w");
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(test::failureOf([&] { echoBinSafe(out, {"line ", std::to_string(i)}); }), "");
    // The stream keeps the error, so later lines cost no system call.
    EXPECT_TRUE(ferror(out));
    fclose(out);
    sigaction(SIGPIPE, &previous, nullptr);
  }
}

}  // namespace
}  // namespace scrap
