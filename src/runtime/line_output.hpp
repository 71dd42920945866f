// Report lines on their way to a descriptor: one buffer of whole lines that
// goes out as each line ends (for a terminal, or when asked) or in large
// blocks (a pipe, a file), and the flush a fatal signal makes before its
// report. The process's standard output is `standardOutput()`.
//
// A line is built at the end of the buffer, then ended; only ended lines are
// ever written, so a reader, a failure report or a signal never sees half a
// line. Callers may build a line in place rather than hand over pieces:
//
//   LineOutput& out = standardOutput();
//   out.append("found key [");          // copies bytes onto the open line
//   char* room = out.reserve(n);        // room for up to n more bytes...
//   size_t used = serializeInto(room);  // ...written in place...
//   out.commit(used);                   // ...of which `used` are kept
//   out.endLine();                      // the line feed: the line is complete
//   out.flush();                        // every complete line goes out now
//
// `reserve` keeps its room valid until the next call on the output. A line
// that outgrows the buffer while it is built goes out in pieces as it grows
// (after the lines before it), so a line of many megabytes costs no more
// than the buffer; SIGINT, SIGTERM and SIGHUP then wait until it ends. Only
// room reserved in one piece beyond the buffer grows it on the heap, for as
// long as the line is there. Each call that writes raises IOError with the system's text when a
// write fails ("No space left on device") and drops what was buffered; a
// reader that has gone (EPIPE) is no failure: that line and every later one
// are dropped without a system call (`readerGone()`).
//
// When controls are escaped (output to a terminal), the bytes a terminal
// would obey are written as `\xHH` (runtime/terminal_text.hpp).
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "runtime/errors.hpp"

namespace scrap {

class LineOutput {
 public:
  enum class Flush : uint8_t {
    eachLine,  // every line is written as it ends
    whenFull,  // lines go out when the buffer is full or on `flush`
  };

  // `room` (`size` bytes, living as long as the output) holds the lines.
  constexpr LineOutput(int fd, char* room, size_t size) noexcept
      : fd_(fd), initial_(room), initialSize_(size), data_(room), capacity_(size) {}
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  void setFlush(Flush flush) noexcept { flush_ = flush; }
  Flush flushMode() const noexcept { return flush_; }
  void setEscapeControls(bool escape) noexcept { escape_ = escape; }
  // Every later line fails with this errno, as writes to a descriptor that
  // was closed (EBADF) would.
  void failWritesWith(int code) noexcept { failCode_ = code; }
  bool readerGone() const noexcept { return readerGone_; }

  // Building the open line.
  void append(std::string_view bytes, CallSite site = {});
  char* reserve(size_t n, CallSite site = {});
  void commit(size_t n) noexcept { end_ += n; }
  // Ends the open line with a line feed.
  void endLine(CallSite site = {});

  // The pieces and a line feed as one line. A line longer than the buffer is
  // written straight from its pieces, after the lines before it.
  void writeLine(std::initializer_list<std::string_view> pieces, CallSite site = {}) {
    size_t total = 1;
    for (std::string_view piece : pieces)
      total += piece.size();
    // The common case, a line that fits the room of a buffer of blocks,
    // without a call: the rest is writeLineSlowly's.
    if (flush_ != Flush::whenFull || capacity_ - end_ <= total || failCode_ != 0 || readerGone_ ||
        streaming_ || end_ != complete_.load(std::memory_order_relaxed)) [[unlikely]]
      return writeLineSlowly(pieces, total, site);
    char* at = data_.load(std::memory_order_relaxed) + end_;
    for (std::string_view piece : pieces)
      if (!piece.empty()) {
        __builtin_memcpy(at, piece.data(), piece.size());
        at += piece.size();
      }
    *at = '\n';
    end_ += total;
    complete_.store(end_, std::memory_order_release);
  }
  // Several such lines, each as writeLine would write it: a group of short
  // lines is copied in one go when lines go out in blocks.
  void writeLines(std::initializer_list<std::initializer_list<std::string_view>> lines, CallSite site = {});

  // Writes every complete line now.
  void flush(CallSite site = {});
  // The same without raising: 0 or the errno of the failed write. For the
  // reports on standard error, which must follow the lines before them.
  int flushQuietly() noexcept;
  // For a signal handler and the reports that end the process at once: only
  // async-signal-safe calls, and nothing at all while the buffer is being
  // written or moved (the handler could not know how much of it went out).
  void flushFromSignal() noexcept;

 private:
  void writeLineSlowly(std::initializer_list<std::string_view> pieces, size_t total, CallSite site);
  int writeComplete() noexcept;
  int writeBytes(const char* bytes, size_t n) noexcept;
  void makeRoom(size_t n, CallSite site);
  // Writes the open line's start and then `more`, and keeps the line open.
  void streamOpenLine(std::string_view more, CallSite site);
  // Ends a line that went out in pieces: signals no longer wait for it.
  void endStreaming();
  [[noreturn]] void fail(int code, CallSite site);

  int fd_;
  char* const initial_;
  const size_t initialSize_;
  Flush flush_ = Flush::whenFull;
  bool escape_ = false;
  bool readerGone_ = false;
  bool streaming_ = false;  // the open line's start has gone out
  int failCode_ = 0;
  // What a signal handler reads: the buffer, the complete lines in it from
  // `written_` to `complete_`, and whether the buffer is being written or
  // moved. The open line runs from `complete_` to `end_`.
  std::atomic<char*> data_;
  std::atomic<size_t> written_{0};
  std::atomic<size_t> complete_{0};
  std::atomic<bool> busy_{false};
  size_t end_ = 0;
  size_t capacity_;
};

// The process's standard output. Lines go out in blocks until
// `setUpStandardOutput` (runtime/stdio.hpp) says otherwise.
LineOutput& standardOutput() noexcept;

// Writes the whole of `parts`, waiting when the descriptor was left
// non-blocking and its pipe is full, and retrying after a signal. Returns 0
// or the errno of the write that failed. Async-signal-safe.
int writeFully(int fd, iovec* parts, int count) noexcept;

}  // namespace scrap
