// One lock guards the slots and both descriptors, so the output of pages and
// the meter never interleave within a line.
#include "pages/ordered_output.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/terminal_text.hpp"

namespace scrap::pages {
namespace {

constexpr std::string_view kErase = "\r\x1b[K";

// Writes everything, going on after interruptions; the error number of a
// failed write, 0 when all was written.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

OrderedOutput::OrderedOutput(int outFd, int errFd, size_t pageBudget)
    : outFd_(outFd), errFd_(errFd), budget_(pageBudget), terminal_(isatty(outFd) == 1) {}

OrderedOutput::Page& OrderedOutput::slot(size_t page) {
  size_t index = page - head_;
  while (pages_.size() <= index)
    pages_.emplace_back();
  return pages_[index];
}

void OrderedOutput::write(size_t page, std::string_view bytes) {
  std::unique_lock lock(mutex_);
  if (closed_ || error_) return;
  if (page == head_) {
    writeOut(bytes);
    return;
  }
  // Behind the head: kept, and the writer held back while too much is kept.
  slot(page).kept.append(bytes);
  auto mayGoOn = [&] { return page == head_ || closed_ || error_ || slot(page).kept.size() <= budget_; };
  if (!mayGoOn()) {
    ++waiting_;
    advanced_.wait(lock, mayGoOn);
    --waiting_;
  }
  if (page == head_) drain();
}

void OrderedOutput::finish(size_t page, std::string_view lines, std::string report) {
  std::unique_lock lock(mutex_);
  Page& done = slot(page);
  if (!closed_ && !error_) done.kept.append(lines);
  done.report = std::move(report);
  done.done = true;
  if (page == head_) drain();
}

void OrderedOutput::drain() {
  while (!pages_.empty()) {
    Page& head = pages_.front();
    if (!head.kept.empty()) {
      writeOut(head.kept);
      head.kept.clear();
      head.kept.shrink_to_fit();
    }
    if (!head.done) break;
    if (!head.report.empty()) writeErr(head.report);
    pages_.pop_front();
    ++head_;
  }
  if (waiting_ > 0) advanced_.notify_all();
}

void OrderedOutput::writeOut(std::string_view bytes) {
  if (closed_ || error_ || bytes.empty()) return;
  eraseStatus();
  std::string shown;
  if (terminal_) {
    // A page's controls are shown, not obeyed, on a terminal.
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    for (const char* control; (control = findTerminalControl(p, end)) != end;) {
      char visible[4];
      shown.append(p, control);
      size_t length = showTerminalControl(control, visible);
      shown.append(visible, sizeof visible);
      p = control + length;
    }
    if (!shown.empty()) {
      shown.append(p, end);
      bytes = shown;
    }
  }
  int code = writeAll(outFd_, bytes);
  if (code == EPIPE) {
    closed_ = true;
    advanced_.notify_all();
  } else if (code != 0) {
    error_ = code;
    advanced_.notify_all();
  }
}

void OrderedOutput::writeErr(std::string_view bytes) {
  // Once nobody reads the output the run ends quietly.
  if (closed_) return;
  eraseStatus();
  writeAll(errFd_, bytes);
}

void OrderedOutput::eraseStatus() {
  if (!statusShown_) return;
  writeAll(errFd_, kErase);
  statusShown_ = false;
}

void OrderedOutput::status(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  std::string text(kErase.substr(0, 1));
  text += line;
  text += kErase.substr(1);
  writeAll(errFd_, text);
  statusShown_ = true;
}

void OrderedOutput::clearStatus() {
  std::lock_guard lock(mutex_);
  eraseStatus();
}

bool OrderedOutput::probeClosed() {
  std::lock_guard lock(mutex_);
  if (closed_) return true;
  // A pipe whose reading end is closed reports an error condition.
  pollfd out{.fd = outFd_, .events = POLLOUT, .revents = 0};
  if (poll(&out, 1, 0) == 1 && (out.revents & POLLERR)) {
    closed_ = true;
    advanced_.notify_all();
  }
  return closed_;
}

bool OrderedOutput::closed() const {
  return closed_;
}

int OrderedOutput::writeError() const {
  return error_;
}

}  // namespace scrap::pages
