// The progress meter of a download: one line on standard error, redrawn in
// place while the body arrives, with the bytes so far, the length and a
// percentage when the length is known, and the rate.
//
//   ProgressMeter meter(STDERR_FILENO);
//   attachProgressMeter(client, meter);
//   meter.start();
//   ... getContent(client, url) ...
//   meter.finish();
//
// Nothing is drawn during the first half second, so a quick download shows
// no meter at all, and the line is redrawn at most ten times a second. Each
// drawing is one write: a carriage return, the text, and an erase to the end
// of the line; `finish` erases the line ("\r\x1b[K") when one is shown, and
// so do the fatal-signal and out-of-memory reports (runtime/status_line.hpp).
// The program attaches a meter only when standard error is a terminal, so
// piped and recorded output never holds one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrap {

struct HttpClient;  // http/client.hpp

class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kQuietStart = std::chrono::milliseconds(500);
  static constexpr Clock::duration kRedrawInterval = std::chrono::milliseconds(100);
  static constexpr std::string_view kErase = "\r\x1b[K";

  explicit ProgressMeter(int fd) : fd_(fd) {}
  ~ProgressMeter() { finish(); }
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  // A download begins.
  void start(Clock::time_point now = Clock::now());
  // The body's length (0 when unknown) and the bytes of it read so far; a
  // smaller count than before is the body of the next response.
  void update(int64_t total, int64_t progress, Clock::time_point now = Clock::now());
  // Erases the line when one is shown.
  void finish();
  bool shown() const { return shown_; }

 private:
  struct Sample {
    Clock::time_point at;
    int64_t progress = 0;
  };
  void draw(const std::string& text);

  int fd_;
  bool shown_ = false;
  Clock::time_point start_{};
  Clock::time_point lastDraw_{};
  int64_t lastProgress_ = 0;
  // The rate is measured over the last one to two seconds: from `older_`,
  // which moves to `recent_` and `recent_` to now once a second.
  Sample older_{}, recent_{};
};

// The meter's text: "1.5 MiB / 10.0 MiB  15%  512.0 KiB/s", or without a
// known length "1.5 MiB  512.0 KiB/s".
std::string meterText(int64_t total, int64_t progress, double bytesPerSecond);

// "0 B" to "1023 B", then one decimal in KiB, MiB, GiB, TiB.
std::string readableBytes(double bytes);

// Whether the program shows a meter: not asked to be silent, and `fd`
// (standard error) is a terminal.
bool wantsProgressMeter(bool silent, int fd);

// Has the client report a body's progress to the meter often enough for it
// (ten times a second).
void attachProgressMeter(HttpClient& client, ProgressMeter& meter);

}  // namespace scrap
