// The line buffer in front of a descriptor, and the process's standard output.
#include "runtime/line_output.hpp"

#include <poll.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/signals.hpp"
#include "runtime/terminal_text.hpp"

namespace scrap {
namespace {

char standardRoom[64 * 1024];
constinit LineOutput standardLines(STDOUT_FILENO, standardRoom, sizeof standardRoom);

// A program that ends by returning from main or by exit() still writes its
// last lines; one that must know whether they went out flushes first.
struct FlushAtExit {
  ~FlushAtExit() { standardLines.flushQuietly(); }
} flushAtExit;

int writeAll(int fd, const char* bytes, size_t n) noexcept {
  iovec part = {const_cast<char*>(bytes), n};
  return writeFully(fd, &part, 1);
}

// The bytes with each control shown as `\xHH`: the runs between controls
// and the controls' visible forms, gathered into few writes.
int writeEscaped(int fd, const char* p, size_t n) noexcept {
  constexpr int kParts = 128;
  iovec parts[kParts];
  char shown[kParts / 2][4];
  int count = 0, shownCount = 0;
  const char* end = p + n;
  while (p != end) {
    const char* control = findTerminalControl(p, end);
    if (control != p) parts[count++] = {const_cast<char*>(p), static_cast<size_t>(control - p)};
    if (control == end) break;
    p = control + showTerminalControl(control, shown[shownCount]);
    parts[count++] = {shown[shownCount++], 4};
    if (count >= kParts - 1 || shownCount == kParts / 2) {
      if (int code = writeFully(fd, parts, count)) return code;
      count = shownCount = 0;
    }
  }
  return count > 0 ? writeFully(fd, parts, count) : 0;
}

}  // namespace

int writeFully(int fd, iovec* parts, int count) noexcept {
  while (count > 0 && parts->iov_len == 0) {
    ++parts;
    --count;
  }
  while (count > 0) {
    ssize_t written = count == 1 ? write(fd, parts->iov_base, parts->iov_len) : writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd ready = {fd, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    auto left = static_cast<size_t>(written);
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return 0;
}

LineOutput& standardOutput() noexcept {
  return standardLines;
}

LineOutput::~LineOutput() {
  if (data_.load() != initial_) delete[] data_.load();
}

int LineOutput::writeBytes(const char* bytes, size_t n) noexcept {
  return escape_ ? writeEscaped(fd_, bytes, n) : writeAll(fd_, bytes, n);
}

// Writes the complete lines and moves the open line to the front. A signal
// that would end the process meanwhile waits for the write to finish, so the
// output never ends inside a line the write had begun.
int LineOutput::writeComplete() noexcept {
  const size_t from = written_.load(std::memory_order_relaxed);
  const size_t to = complete_.load(std::memory_order_relaxed);
  if (from == to && to == 0) return 0;
  SignalHold hold;
  busy_.store(true);
  int code = 0;
  if (to > from && !readerGone_) {
    // What went to the stream by other means goes first.
    if (fd_ == STDOUT_FILENO && __fpending(stdout) > 0) fflush(stdout);
    code = writeBytes(data_.load(std::memory_order_relaxed) + from, to - from);
    if (code == EPIPE) {
      readerGone_ = true;
      code = 0;
    }
  }
  char* data = data_.load(std::memory_order_relaxed);
  if (end_ > to) memmove(data, data + to, end_ - to);
  end_ -= to;
  complete_.store(0, std::memory_order_relaxed);
  written_.store(0, std::memory_order_relaxed);
  // A line that needed more than the buffer gives its room back.
  if (data != initial_ && end_ <= initialSize_) {
    memcpy(initial_, data, end_);
    data_.store(initial_);
    capacity_ = initialSize_;
    delete[] data;
  }
  busy_.store(false);
  return code;
}

void LineOutput::fail(int code, CallSite site) {
  // What was buffered is lost with the write; the next line starts afresh.
  {
    SignalHold hold;
    busy_.store(true);
    complete_.store(0);
    written_.store(0);
    end_ = 0;
    busy_.store(false);
    endStreaming();
  }
  raise(IOError(osErrorMsg(code)), site);
}

void LineOutput::endStreaming() {
  if (!streaming_) return;
  streaming_ = false;
  releaseSignals();
}

void LineOutput::streamOpenLine(std::string_view more, CallSite site) {
  if (int code = writeComplete()) fail(code, site);
  if (failCode_) fail(failCode_, site);
  if (readerGone_) {
    end_ = 0;
    return;
  }
  // From the first piece on, a signal that could wait does, so the process
  // never ends inside this line.
  if (!streaming_) {
    holdSignals();
    streaming_ = true;
  }
  int code;
  {
    SignalHold hold;
    busy_.store(true);
    if (fd_ == STDOUT_FILENO && __fpending(stdout) > 0) fflush(stdout);
    char* data = data_.load(std::memory_order_relaxed);
    if (escape_) {
      code = writeBytes(data, end_);
      if (code == 0) code = writeBytes(more.data(), more.size());
    } else {
      iovec parts[2] = {{data, end_}, {const_cast<char*>(more.data()), more.size()}};
      code = writeFully(fd_, parts, 2);
    }
    end_ = 0;
    busy_.store(false);
  }
  if (code == EPIPE) {
    readerGone_ = true;
    code = 0;
  }
  if (code) fail(code, site);
}

void LineOutput::makeRoom(size_t n, CallSite site) {
  if (int code = writeComplete()) fail(code, site);
  if (end_ + n <= capacity_) return;
  // The open line alone is what fills the buffer: its start goes out.
  if (end_ > 0 && end_ + n > initialSize_) {
    streamOpenLine({}, site);
    if (end_ + n <= capacity_) return;
  }
  size_t capacity = std::max(capacity_ * 2, end_ + n);
  char* grown = new char[capacity];
  SignalHold hold;
  busy_.store(true);
  char* old = data_.load();
  memcpy(grown, old, end_);
  data_.store(grown);
  capacity_ = capacity;
  if (old != initial_) delete[] old;
  busy_.store(false);
}

char* LineOutput::reserve(size_t n, CallSite site) {
  if (capacity_ - end_ < n) makeRoom(n, site);
  return data_.load(std::memory_order_relaxed) + end_;
}

void LineOutput::append(std::string_view bytes, CallSite site) {
  if (bytes.empty()) return;
  // A piece that would take the open line past the buffer goes out with it.
  if (capacity_ - end_ < bytes.size() &&
      end_ - complete_.load(std::memory_order_relaxed) + bytes.size() > initialSize_)
    return streamOpenLine(bytes, site);
  memcpy(reserve(bytes.size(), site), bytes.data(), bytes.size());
  end_ += bytes.size();
}

void LineOutput::endLine(CallSite site) {
  if (failCode_) fail(failCode_, site);
  if (readerGone_) {
    // Nothing more goes out: the line is forgotten as it ends.
    end_ = complete_.load(std::memory_order_relaxed);
    endStreaming();
    return;
  }
  *reserve(1, site) = '\n';
  ++end_;
  // The line's bytes are in place before a signal handler may write them.
  complete_.store(end_, std::memory_order_release);
  if (flush_ == Flush::eachLine || end_ == capacity_ || streaming_)
    if (int code = writeComplete()) fail(code, site);
  endStreaming();
}

void LineOutput::writeLineSlowly(std::initializer_list<std::string_view> pieces, size_t total,
                                 CallSite site) {
  if (failCode_) fail(failCode_, site);
  if (readerGone_) return;
  const bool openLine = end_ != complete_.load(std::memory_order_relaxed);
  if (total > initialSize_ && !escape_ && !openLine && pieces.size() < 64) {
    if (int code = writeComplete()) fail(code, site);
    if (readerGone_) return;
    iovec parts[64];
    int count = 0;
    static const char kLineFeed = '\n';
    for (std::string_view piece : pieces)
      parts[count++] = {const_cast<char*>(piece.data()), piece.size()};
    parts[count++] = {const_cast<char*>(&kLineFeed), 1};
    int code;
    {
      SignalHold hold;
      busy_.store(true);
      if (fd_ == STDOUT_FILENO && __fpending(stdout) > 0) fflush(stdout);
      code = writeFully(fd_, parts, count);
      busy_.store(false);
    }
    if (code == EPIPE) {
      readerGone_ = true;
      return;
    }
    if (code) fail(code, site);
    return;
  }
  char* at = reserve(total, site);
  for (std::string_view piece : pieces)
    if (!piece.empty()) at = std::copy(piece.begin(), piece.end(), at);
  if (openLine || streaming_) {
    end_ += total - 1;
    return endLine(site);
  }
  // A line of its own, as endLine would end it: its room is reserved already.
  *at = '\n';
  end_ += total;
  complete_.store(end_, std::memory_order_release);
  if (flush_ == Flush::eachLine || end_ == capacity_)
    if (int code = writeComplete()) fail(code, site);
}

void LineOutput::writeLines(std::initializer_list<std::initializer_list<std::string_view>> lines,
                            CallSite site) {
  size_t total = 0;
  for (std::initializer_list<std::string_view> pieces : lines) {
    ++total;
    for (std::string_view piece : pieces)
      total += piece.size();
  }
  // Line by line when each line goes out alone, after an open line, and for
  // a group too long to take the buffer's room in one piece.
  if (flush_ == Flush::eachLine || end_ != complete_.load(std::memory_order_relaxed) || streaming_ ||
      total > initialSize_ / 2) {
    for (std::initializer_list<std::string_view> pieces : lines)
      writeLine(pieces, site);
    return;
  }
  if (failCode_) fail(failCode_, site);
  if (readerGone_) return;
  char* at = reserve(total, site);
  for (std::initializer_list<std::string_view> pieces : lines) {
    for (std::string_view piece : pieces)
      if (!piece.empty()) at = std::copy(piece.begin(), piece.end(), at);
    *at++ = '\n';
  }
  end_ += total;
  complete_.store(end_, std::memory_order_release);
  if (end_ == capacity_)
    if (int code = writeComplete()) fail(code, site);
}

void LineOutput::flush(CallSite site) {
  if (int code = writeComplete()) fail(code, site);
}

int LineOutput::flushQuietly() noexcept {
  // A line cut short by a failure while it went out in pieces stays as far
  // as it went: its tail is dropped, as an unfinished line always is.
  if (streaming_) {
    end_ = complete_.load(std::memory_order_relaxed);
    endStreaming();
  }
  return writeComplete();
}

void LineOutput::flushFromSignal() noexcept {
  if (busy_.load()) return;
  const size_t from = written_.load();
  const size_t to = complete_.load(std::memory_order_acquire);
  if (to <= from || readerGone_) return;
  writeBytes(data_.load() + from, to - from);
  written_.store(to);
}

}  // namespace scrap
