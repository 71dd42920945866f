// The download meter: its text, when it is drawn, and its hook on the client.
#include "progress_meter.hpp"

#include <unistd.h>

#include <cstdio>

#include "http/client.hpp"
#include "runtime/status_line.hpp"

namespace scrap {

void ProgressMeter::start(Clock::time_point now) {
  start_ = now;
  lastProgress_ = 0;
  older_ = recent_ = Sample{now, 0};
}

void ProgressMeter::update(int64_t total, int64_t progress, Clock::time_point now) {
  if (progress < lastProgress_) older_ = recent_ = Sample{now, 0};  // the next response's body
  lastProgress_ = progress;
  // Runs before the early returns below, so the rate has its history even while nothing is drawn.
  // With steady updates, a drawing at 1.9 s measures from the start, and one at 2.0 s from the
  // sample taken at 1.0 s.
  if (now - recent_.at >= std::chrono::seconds(1)) {
    older_ = recent_;
    recent_ = Sample{now, progress};
  }
  if (now - start_ < kQuietStart) return;
  if (shown_ && now - lastDraw_ < kRedrawInterval) return;
  double seconds = std::chrono::duration<double>(now - older_.at).count();
  // No time has passed right after a reset, when `older_` was taken at `now`; the rate is then 0
  // instead of a division by zero.
  double rate = seconds > 0 ? static_cast<double>(progress - older_.progress) / seconds : 0;
  lastDraw_ = now;
  draw(meterText(total, progress, rate));
}

void ProgressMeter::draw(const std::string& text) {
  // Registered before it is drawn: a report that comes in between erases
  // an empty line, which does no harm.
  if (fd_ == STDERR_FILENO) setStatusLineEraser(kErase.data());
  shown_ = true;
  std::string line = "\r" + text + "\x1b[K";
  ssize_t ignored = write(fd_, line.data(), line.size());
  (void)ignored;
}

void ProgressMeter::finish() {
  // Makes a repeated call harmless: the destructor calls this again after an explicit `finish`.
  if (!shown_) return;
  shown_ = false;
  ssize_t ignored = write(fd_, kErase.data(), kErase.size());
  (void)ignored;
  if (fd_ == STDERR_FILENO) setStatusLineEraser(nullptr);
}

std::string readableBytes(double bytes) {
  if (bytes < 1024) return std::to_string(static_cast<int64_t>(bytes < 0 ? 0 : bytes)) + " B";
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  bytes /= 1024;
  // 1023.96 KiB would print as "1024.0 KiB": that is the next unit already.
  while (bytes >= 1023.95 && unit + 1 < 4) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string meterText(int64_t total, int64_t progress, double bytesPerSecond) {
  std::string text = readableBytes(static_cast<double>(progress));
  if (total > 0) {
    // Integer division rounds down, so 999 of 1000 bytes give 99%, and 100% appears only once the
    // whole length is read.
    int64_t percent = progress >= total ? 100 : progress * 100 / total;
    text += " / " + readableBytes(static_cast<double>(total)) + "  " + std::to_string(percent) + "%";
  }
  return text + "  " + readableBytes(bytesPerSecond) + "/s";
}

bool wantsProgressMeter(bool silent, int fd) {
  return !silent && isatty(fd) == 1;
}

void attachProgressMeter(HttpClient& client, ProgressMeter& meter) {
  client.progress.interval = ProgressMeter::kRedrawInterval;
  // The callback keeps a reference, so the meter must outlive every request that may still report
  // progress.
  client.progress.onProgressChanged = [&meter](int64_t total, int64_t progress, int64_t) {
    meter.update(total, progress);
  };
}

}  // namespace scrap
