// The output of pages that are read side by side, put back in the order of
// the list: page 0's lines, then page 1's, and so on, each page's report
// (on standard error) after its lines.
//
// The first page not finished yet (the head) writes straight through; a
// page behind it keeps its output until the head reaches it, up to a budget:
// past that, its writer waits, and with it the page's download, so that the
// memory held stays bounded whatever the pages hold.
//
//   OrderedOutput out(STDOUT_FILENO, STDERR_FILENO, 1 << 20);
//   out.write(page, "https://example.org/\n");   // from any thread
//   out.finish(page, "", "");                     // the page is done
//
// On a terminal, the control characters of the output are shown as \xHH
// (runtime/terminal_text.hpp). When the reader of standard output has gone (a closed pipe), nothing more
// is written and `closed` says so; the run is then expected to stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace scrap::pages {

class OrderedOutput {
 public:
  OrderedOutput(int outFd, int errFd, size_t pageBudget);

  // Page `page`'s next bytes of standard output. Pages are numbered from 0,
  // each from the time its download starts; a page behind the head waits
  // here while its kept output is over the budget.
  void write(size_t page, std::string_view bytes);
  // The page is done: its last `lines`, then `report` on standard error.
  void finish(size_t page, std::string_view lines, std::string report);
  // Writes a line of status (the meter) to standard error; it is erased
  // before the next output or report is written.
  void status(std::string_view line);
  // Erases the status line when one is shown.
  void clearStatus();

  bool closed() const;
  // Looks whether the reader of standard output has gone without waiting
  // for a write to fail: a run whose head page is silent writes nothing.
  // True when it has (closed() from then on).
  bool probeClosed();
  // Whether standard output failed other than by a closed pipe, and how.
  int writeError() const;

 private:
  struct Page {
    std::string kept;
    std::string report;
    bool done = false;
  };

  Page& slot(size_t page);
  // Writes, in order, everything the head and the finished pages after it
  // hold. The lock is held.
  void drain();
  void writeOut(std::string_view bytes);
  void writeErr(std::string_view bytes);
  void eraseStatus();

  const int outFd_, errFd_;
  const size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable advanced_;
  size_t head_ = 0;
  std::deque<Page> pages_;  // pages_[0] is the head
  // Read without the lock by every piece of every page.
  std::atomic<bool> closed_{false};
  std::atomic<int> error_{0};
  size_t waiting_ = 0;   // writers held back by the budget
  const bool terminal_;  // standard output is a terminal
  bool statusShown_ = false;
};

}  // namespace scrap::pages
