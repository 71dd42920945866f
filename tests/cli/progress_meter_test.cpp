// The progress meter: its text, when it draws and erases (on a pipe standing
// for the terminal, with the clock given by the test), and when the program
// wants one.
#include "cli/progress_meter.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace scrap {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressMeter::Clock;

// Checks the meter from its text up to its drawing: first the pure formatting of sizes and lines,
// then what a ProgressMeter writes to a pipe, then the choice of whether to have one. The pipe
// tests pass made-up times counted from t0, so no test sleeps. Each call to written() drains the
// pipe, so an expectation covers just the output since the previous call.
TEST(ProgressText, BytesInReadableUnits) {
  struct Case {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1023.9, "1023.9 KiB"},
      {1024 * 1023.96, "1.0 MiB"},  // not "1024.0 KiB"
      {10.25 * 1024 * 1024, "10.2 MiB"},
      {3.0 * 1024 * 1024 * 1024, "3.0 GiB"},
      {5000.0 * 1024 * 1024 * 1024 * 1024, "5000.0 TiB"},
  };
  // The unit is chosen after rounding: 1023.96 KiB would print as 1024.0, so it moves up to 1.0
  // MiB, while 1023.9 stays. 10.25 is an exact tie and gives 10.2. TiB is kept even past 1024 of
  // them.
  for (const Case& c : cases)
    EXPECT_EQ(readableBytes(c.bytes), c.text) << c.bytes;
}

// A total of 0 stands for an unknown length and drops both the total and the percentage.
// Percentages are cut, not rounded: 2 of 3 is 66%.
TEST(ProgressText, LengthAndPercentOnlyWhenTheLengthIsKnown) {
  struct Case {
    int64_t total, progress;
    double rate;
    const char* text;
  } cases[] = {
      {0, 1536, 512, "1.5 KiB  512 B/s"},
      {10240, 1024, 2048, "1.0 KiB / 10.0 KiB  10%  2.0 KiB/s"},
      {3, 2, 0, "2 B / 3 B  66%  0 B/s"},
      {10, 10, 1, "10 B / 10 B  100%  1 B/s"},
      // A server that sends more than it announced stops at 100%.
      {10, 25, 1, "25 B / 10 B  100%  1 B/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(meterText(c.total, c.progress, c.rate), c.text);
}

class MeterOnPipe : public ::testing::Test {
 protected:
  // O_NONBLOCK lets written() end: the write end stays open here, so a blocking read of the empty
  // pipe would wait forever instead of returning -1.
  void SetUp() override { ASSERT_EQ(pipe2(fds_, O_NONBLOCK | O_CLOEXEC), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  // What the meter wrote since the last call.
  std::string written() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST_F(MeterOnPipe, QuietForHalfASecondThenAtMostTenTimesASecondThenErased) {
  const Clock::time_point t0 = Clock::now();
  ProgressMeter meter(fd());
  meter.start(t0);
  meter.update(4096, 100, t0 + 100ms);
  meter.update(4096, 200, t0 + 499ms);
  EXPECT_EQ(written(), "");
  EXPECT_FALSE(meter.shown());
  // The first draw comes at exactly 500 ms: 1024 bytes in half a second is 2.0 KiB/s, and 1024 of
  // 4096 is 25%.
  meter.update(4096, 1024, t0 + 500ms);
  EXPECT_EQ(written(), "\r1.0 KiB / 4.0 KiB  25%  2.0 KiB/s\x1b[K");
  EXPECT_TRUE(meter.shown());
  meter.update(4096, 1100, t0 + 550ms);
  meter.update(4096, 1200, t0 + 599ms);
  EXPECT_EQ(written(), "");
  // Due again 100 ms after the draw at 500 ms, which is why the update at 599 ms stayed silent.
  meter.update(4096, 2048, t0 + 600ms);
  EXPECT_TRUE(written().starts_with("\r2.0 KiB / 4.0 KiB  50%  "));
  meter.finish();
  EXPECT_EQ(written(), "\r\x1b[K");
  EXPECT_FALSE(meter.shown());
  // With the line already erased, a second finish must write nothing.
  meter.finish();
  EXPECT_EQ(written(), "");
}

TEST_F(MeterOnPipe, ADownloadThatEndsQuicklyShowsAndErasesNothing) {
  const Clock::time_point t0 = Clock::now();
  {
    // The inner block destroys the meter before the pipe is read, so the check covers the
    // destructor as well as finish().
    ProgressMeter meter(fd());
    meter.start(t0);
    meter.update(0, 1 << 20, t0 + 300ms);
    meter.finish();
  }
  EXPECT_EQ(written(), "");
}

TEST_F(MeterOnPipe, AMeterThatGoesAwayErasesItsLine) {
  const Clock::time_point t0 = Clock::now();
  {
    ProgressMeter meter(fd());
    meter.start(t0);
    meter.update(0, 10, t0 + 600ms);
  }
  // 10 bytes in 0.6 s is 16.67 B/s, cut to 16. The second "\r\x1b[K" comes from the destructor, as
  // finish() is not called.
  EXPECT_EQ(written(), "\r10 B  16 B/s\x1b[K\r\x1b[K");
}

TEST_F(MeterOnPipe, TheRateIsThatOfTheLastSecondOrTwo) {
  const Clock::time_point t0 = Clock::now();
  ProgressMeter meter(fd());
  meter.start(t0);
  // 100 KiB/s for three seconds, then nothing for one and a half.
  for (int tenth = 1; tenth <= 30; ++tenth)
    meter.update(0, tenth * 10240, t0 + tenth * 100ms);
  std::string lines = written();
  EXPECT_TRUE(lines.ends_with("\r300.0 KiB  100.0 KiB/s\x1b[K")) << lines;
  // The same 307200 bytes as at 3 s, so nothing arrived in the window. An average since the start
  // would still show about 66.7 KiB/s.
  meter.update(0, 300 * 1024, t0 + 4500ms);
  lines = written();
  EXPECT_TRUE(lines.ends_with("\r300.0 KiB  0 B/s\x1b[K")) << lines;
  // The next response's body starts from 0 again.
  meter.update(0, 1024, t0 + 5000ms);
  lines = written();
  EXPECT_TRUE(lines.starts_with("\r1.0 KiB  ")) << lines;
}

TEST(ProgressMeterWanted, OnlyOnATerminalAndNotWhenSilent) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // A pipe is not a terminal, so the answer is no even when not silent.
  EXPECT_FALSE(wantsProgressMeter(false, fds[1]));
  close(fds[0]);
  close(fds[1]);
  // A pseudo-terminal gives the test a real terminal wherever it runs. grantpt and unlockpt must
  // come before the other side is opened, and O_NOCTTY keeps it from becoming the process's
  // controlling terminal.
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(wantsProgressMeter(false, terminal));
  EXPECT_FALSE(wantsProgressMeter(true, terminal));
  close(terminal);
  close(master);
}

}  // namespace
}  // namespace scrap
