// The one in-place line on standard error and its erasure before a report.
#include "runtime/status_line.hpp"

#include <unistd.h>

#include <atomic>
#include <cstring>

namespace scrap {
namespace {

// The process has one standard error, so one slot; an atomic pointer, since
// a signal handler reads it.
std::atomic<const char*> shownEraser{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

}  // namespace

void setStatusLineEraser(const char* eraser) noexcept {
  shownEraser.store(eraser);
}

void eraseStatusLine() noexcept {
  const char* eraser = shownEraser.exchange(nullptr);
  if (!eraser) return;
  ssize_t ignored = write(STDERR_FILENO, eraser, strlen(eraser));
  (void)ignored;
}

}  // namespace scrap
